// The request exports: queue a command, wait for or collect its answer, ask a channel's state,
// and drive the port's modem lines.
#include <cstring>

#include "link/brevon.h"
#include "link/channel.h"
#include "link/channel_table.h"
#include "link/framing.h"
#include "link/request_handoff.h"
#include "link/trace.h"
#include "platform/clock.h"

using namespace brevon;

namespace {

bool DeadlinePassed(const ChannelRecord* record) {
  return platform::TickPassed(record->deadline.load(std::memory_order_relaxed), platform::TickCount());
}

// Builds the frame of the mode into txBuffer. False when the payload does not fit the frame.
bool BuildFrame(ChannelRecord* record, int handle, const uint8_t* payload, int n) {
  if (record->DleMode()) {
    if (!IsDlePayload(payload, n)) return false;
    record->txSequence = record->sequence.load(std::memory_order_relaxed);
    record->txLength = BuildDleFrame(record->txSequence, payload, n, record->txBuffer);
  } else {
    if (n > kMaxPacketPayload) return false;
    record->txLength = BuildPacketFrame(static_cast<uint8_t>(HandleAddress(handle)),
                                        Link().pcId.load(std::memory_order_relaxed),
                                        record->sequence.load(std::memory_order_relaxed), payload, n, record->txBuffer);
  }
  return true;
}

// Hands the settled answer in rxBuffer to the caller. DLE mode: [status][n][n bytes], returns
// n + 2. Packet mode: the packet's data when its sequence is the request's (returns its length and
// advances the sequence), else -3.
int TakeAnswer(ChannelRecord* record, uint8_t* out) {
  record->resyncState.store(0, std::memory_order_relaxed);
  const uint8_t* rx = record->rxBuffer;
  if (record->DleMode()) {
    int n = rx[2];
    std::memcpy(out, rx + 1, static_cast<size_t>(n) + 2);
    return n + 2;
  }
  if (rx[3] != record->sequence.load(std::memory_order_relaxed)) return -3;
  int n = rx[4];
  std::memcpy(out, rx + 5, static_cast<size_t>(n));
  record->sequence.fetch_add(1, std::memory_order_relaxed);
  return n;
}

}  // namespace

extern "C" {

int ICC_Transmit(int handle, uint8_t *data, int *length, int timeoutMs) {
  ChannelRecord* record = FindChannel(handle);
  Trace(record, "ICC_TRANSMIT");
  if (!record) return -5;
  if (record->busy.load(std::memory_order_acquire)) {
    Trace(record, "<BUSY>");
    return -4;
  }
  if (!RegisterCheck(record, handle)) return -5;
  if (!data || !length) return -8;
  if (*length > kMaxCommand) {
    Trace(record, "SIZE > 1024 na ICC_TRANSMIT");
    return -7;
  }
  if (*length <= 0) {
    Trace(record, "SIZE <=0 na ICC_TRANSMIT");
    return -8;
  }
  if (!record->HasPort()) return -1;
  int n = *length;
  // The frame is built before anything changes, so a refusal leaves the channel as it was.
  ReclaimTxBuffer(record);
  if (!BuildFrame(record, handle, data, n)) {
    Trace(record, "SIZE > FRAME na ICC_TRANSMIT");
    return -7;
  }
  *length = 0;
  uint32_t start = platform::TickCount();
  record->deadline.store(start + static_cast<uint32_t>(timeoutMs), std::memory_order_relaxed);
  record->awaitingAnswer.store(0, std::memory_order_relaxed);
  record->busy.store(1, std::memory_order_release);
  QueueRequest(record);

  if (record->asynchronous) {
    record->deadline.store(platform::TickCount() + static_cast<uint32_t>(timeoutMs), std::memory_order_relaxed);
    return 0;
  }
  // Wait for the link to settle the answer state: woken the moment it changes.
  int32_t state;
  while ((state = record->answerState.load(std::memory_order_acquire)) == 0) {
    int elapsed = static_cast<int>(platform::TickCount() - start);
    if (elapsed > timeoutMs) {
      record->busy.store(0, std::memory_order_release);
      record->resyncState.store(1, std::memory_order_relaxed);
      record->awaitingAnswer.store(0, std::memory_order_relaxed);
      return -1;
    }
    platform::WaitWhileEqual(record->answerState, 0, timeoutMs - elapsed + 1);
  }
  record->awaitingAnswer.store(0, std::memory_order_relaxed);
  record->busy.store(0, std::memory_order_release);
  if (state < 0) {
    Trace(record, "DATA_FAIL");
    record->resyncState.store(1, std::memory_order_relaxed);
    return -2;
  }
  Trace(record, "DATA_OK");
  if (record->DleMode()) {
    if (record->rxBuffer[1] != 0) Trace(record, "ERRO ***************");
    int answered = TakeAnswer(record, data);
    *length = answered;
    return answered;
  }
  int answered = TakeAnswer(record, data);
  if (answered < 0) return answered;
  *length = answered;
  return 0;
}

int ICC_GetResponse(int handle, uint8_t *buffer) {
  ChannelRecord* record = FindChannel(handle);
  if (!record) return -5;
  if (!record->asynchronous) return -6;
  int32_t state = record->answerState.load(std::memory_order_acquire);
  if (state > 0) {
    if (!RegisterCheck(record, handle)) return -5;
    if (!buffer) return -8;
    int result;
    if (record->DleMode() && record->rxBuffer[0] != record->sequence.load(std::memory_order_relaxed)) {
      // An answer for another request: it is dropped, so the channel does not stay busy forever.
      result = -2;
    } else {
      result = TakeAnswer(record, buffer);
    }
    record->resyncState.store(0, std::memory_order_relaxed);
    record->answerState.store(0, std::memory_order_relaxed);
    record->busy.store(0, std::memory_order_release);
    return result;
  }
  if (DeadlinePassed(record)) {
    record->answerState.store(0, std::memory_order_relaxed);
    record->busy.store(0, std::memory_order_release);
    return -1;
  }
  return state < 0 ? -3 : 0;
}

int ICC_GetChannelStatus(int handle) {
  ChannelRecord* record = FindChannel(handle);
  if (!record) return -1;
  bool busy = record->busy.load(std::memory_order_acquire) != 0;
  int32_t state = record->answerState.load(std::memory_order_acquire);
  if (busy && state == 0 && DeadlinePassed(record)) {
    record->busy.store(0, std::memory_order_release);
    record->awaitingAnswer.store(0, std::memory_order_relaxed);
    return 8;
  }
  // The answer state is read before the awaited flag: the receiver lowers the flag first.
  int awaiting = record->awaitingAnswer.load(std::memory_order_acquire) != 0;
  return (busy ? 1 : 0) | (state != 0 ? 2 : 0) | (awaiting ? 4 : 0);
}

int ICC_GetChannelProto(int handle) {
  ChannelRecord* record = FindChannel(handle);
  if (!record) return -1;
  return record->asynchronous ? 1 : 0;
}

int ICC_SetBits(int handle, int function) {
  ChannelRecord* record = FindChannel(handle);
  if (!record || !record->HasPort()) return -1;
  if (int err = record->comm->port.SetFunction(function)) TraceF(record, "ICC_SetBits: erro=%ld", static_cast<long>(err));
  return 1;
}

int ICC_GetBits(int handle) {
  ChannelRecord* record = FindChannel(handle);
  if (!record || !record->HasPort()) return 0;
  int bits = 0;
  if (int err = record->comm->port.ModemStatus(&bits)) {
    TraceF(record, "ICC_GetBits: erro=%ld", static_cast<long>(err));
    return 0;
  }
  TraceF(record, "ICC_GetBits: rc=%08X", bits);
  return bits;
}

}  // extern "C"
