/*
 * Serial line I/O of a channel through record->comm->port. Writes use a time-out scaled to the
 * byte count, reads are bounded per character and in total, and DrainOutput waits on the output
 * queue against a Deadline. ReportSerialError writes pending line errors to the trace and purges
 * the port. The watcher thread turns port events into the record's rxEvent and, once running
 * clears, closes the port and signals ended.
 */
#include <cstdio>

#include "link/channel.h"
#include "link/link_threads.h"
#include "link/trace.h"

namespace brevon {

// Read time-outs of the line: 4 ms between characters, 1 ms per character plus 4 ms in all.
constexpr int kReadIntervalMs = 4;
// LinkRead's total is count plus this, so 10 bytes wait at most 14 ms.
constexpr int kReadTotalConstantMs = 4;

static int WriteTimeoutMs(const ChannelRecord* record, int count) {
  // byteTimeUs is per byte in microseconds; 64-bit math keeps the product from overflowing.
  // Example: 100 bytes at 1042 µs gives 104 + 25 = 129 ms.
  return static_cast<int>(static_cast<int64_t>(count) * record->settings.timing.byteTimeUs / 1000) + 25;
}

int LinkWrite(ChannelRecord* record, const uint8_t* bytes, int count, const char* tag) {
  int written = record->comm->port->Write(bytes, count, WriteTimeoutMs(record, count));
  // The dump shows every byte asked for, even when fewer were written.
  TraceBytes(record, tag, bytes, count);
  // Only a write of zero bytes reports errors; a partial write does not.
  if (written == 0) ReportSerialError(record, "WriteCommD");
  return written;
}

int WriteUntraced(ChannelRecord* record, const uint8_t* bytes, int count) {
  return record->comm->port->Write(bytes, count, WriteTimeoutMs(record, count));
}

int LinkRead(ChannelRecord* record, uint8_t* buffer, int count) {
  if (count <= 0) return 0;
  return record->comm->port->Read(buffer, count, count + kReadTotalConstantMs, kReadIntervalMs);
}

int LinkReadWithin(ChannelRecord* record, uint8_t* buffer, int count, int waitMs) {
  if (count <= 0) return 0;
  // waitMs replaces the count-based total; the 4 ms gap between characters still ends the read.
  return record->comm->port->Read(buffer, count, waitMs, kReadIntervalMs);
}

bool DrainOutput(ChannelRecord* record, int maxMs) {
  platform::Line& port = *record->comm->port;
  const Deadline deadline(maxMs);
  for (;;) {
    int queued = port.OutputQueued();
    if (queued <= 0) return true;
    if (deadline.Passed()) return false;
    // The estimated time to send what is queued, plus 1 so the pause is never 0, capped by the
    // deadline. Example: 20 bytes at 1000 µs pauses 21 ms.
    int lineMs = static_cast<int>(static_cast<int64_t>(queued) * record->settings.timing.byteTimeUs / 1000) + 1;
    port.Pause(deadline.Left(lineMs));
  }
}

Deadline::Deadline(int ms) : end_(platform::TickCount() + static_cast<uint32_t>(ms)) {}

bool Deadline::Passed() const { return platform::TicksUntil(end_, platform::TickCount()) == 0; }

int Deadline::Left(int cap) const {
  int left = platform::TicksUntil(end_, platform::TickCount());
  return left < cap ? left : cap;
}

void ReportSerialError(ChannelRecord* record, const char* text) {
  platform::Line& port = *record->comm->port;
  uint32_t flags = port.TakeErrorFlags();
  // Without pending flags nothing is traced and the port is not purged.
  if (flags == 0) return;
  // Line errors (overrun, parity, framing, break, full queues) are the line's weather; anything
  // else means the device itself failed.
  constexpr uint32_t kLineErrors = platform::kErrorReceiveOverflow | platform::kErrorOverrun |
                                   platform::kErrorParity | platform::kErrorFraming | platform::kErrorBreak |
                                   platform::kErrorTransmitFull;
  const char* prefix = (flags & kLineErrors) ? "" : "FATAL ";
  TraceF(record, "ERRO %s[%04X] na serial executando %s", prefix, flags, text);
  // Flags raised while tracing and purging are taken here, so they do not show up in the next
  // report.
  port.TakeErrorFlags();
  if (port.Purge() != 0) Trace(record, "NAO FOI POSSIVEL FAZER O PORGE APOS O ERRO");
  port.TakeErrorFlags();
}

void WatcherThread(ChannelRecord* record) {
  CommThreadState* comm = record->comm.get();
  // Only arrivals: the send thread measures the drain of its own writes.
  comm->port->SetEventMask(platform::kEventReceived);
  while (comm->running.load(std::memory_order_acquire)) {
    int events = comm->port->WaitEvent(record->settings.timing.byteTimeUs);
    // running is checked again after each wait, so a stop ends the loop after at most one more
    // wait without signalling.
    if (!comm->running.load(std::memory_order_acquire)) break;
    // A hang-up also sets rxEvent, so a thread waiting on it wakes then too.
    if (events & (platform::kEventReceived | platform::kEventHangUp)) record->rxEvent.Set();
  }
  int rc = comm->port->Close();
  if (rc == 0)
    Trace(record, "CloseComm_Ok");
  else
    TraceF(record, "CommWatchProc: falha na CloseComm (%d)", rc);
  // ended is set only after Close, so a thread woken on it finds the port already closed.
  comm->ended.store(1, std::memory_order_release);
  platform::WakeWaiters(comm->ended);
}

}  // namespace brevon
