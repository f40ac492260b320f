// Packet mode: 0x80-headed packets on an even-parity line, idle polling of the last addressed
// reader, and a receiver that repairs answers whose first bytes were lost.
#include <atomic>
#include <cstring>

#include "link/channel.h"
#include "link/channel_table.h"
#include "link/framing.h"
#include "link/link_threads.h"
#include "link/receivers.h"
#include "link/request_handoff.h"
#include "link/trace.h"
#include "platform/clock.h"

namespace brevon {
namespace {

constexpr int kHeaderSize = 5;
constexpr int kFlushSize = 200;
// Silence that ends a packet: the reader's 24 empty reads of a header (each up to 5 + 4 ms, then
// a 2 ms pause), as elapsed time.
constexpr int kSilenceMs = 24 * (kHeaderSize + 4 + 2);
// A packet's whole reception may take twice the time of its largest size on the line, plus the
// silence: a reader that trickles or promises bytes it never sends cannot hold the line longer.
int PacketTimeLimitMs(const ChannelRecord* record) {
  return (kHeaderSize + kMaxPacketPayload) * record->settings.timing.byteTimeUs * 2 / 1000 + kSilenceMs;
}

void SendPoll(ChannelRecord* record, uint8_t destination) {
  BuildPollPacket(destination, Link().pcId.load(std::memory_order_relaxed), record->wire.pollPacket);
  WriteUntraced(record, record->wire.pollPacket, sizeof record->wire.pollPacket);
  DrainOutput(record, record->settings.timing.pollTxWait);
}

// Repairs a complete five-byte header at `packet`. Returns the bytes to add to the count (the
// restored header bytes, or minus the bytes shifted out) and sets `expected` to what is still to
// be read; `header` stays true when more header bytes are needed. Returns INT32_MIN when no
// packet can be found in the header: the line must be flushed.
int RepairHeader(ChannelRecord* record, uint8_t* packet, int* expected, bool* header) {
  uint8_t sequence = record->wire.sequence.load(std::memory_order_relaxed);
  *header = false;
  if (packet[0] == kPacketStart || packet[1] == kAnswerMarker) {
    *expected = packet[4];
    return 0;
  }
  if (packet[0] == kAnswerMarker) {
    Trace(record, "PERDEU 80H");
    std::memmove(packet + 1, packet, kHeaderSize);
    packet[0] = kPacketStart;
    *expected = packet[4] - 1;
    return 1;
  }
  if (packet[1] == sequence) {
    Trace(record, "PERDEU 80H,7FH");
    std::memmove(packet + 2, packet, kHeaderSize);
    packet[0] = kPacketStart;
    packet[1] = kAnswerMarker;
    *expected = packet[4] - 2;
    return 2;
  }
  for (int j = 1; j <= 3; ++j) {
    if (packet[j] == kPacketStart && packet[j + 1] == kAnswerMarker) {
      Trace(record, "PKT_SHIFTED");
      std::memmove(packet, packet + j, static_cast<size_t>(kHeaderSize - j));
      *header = true;
      *expected = j;
      return -j;
    }
  }
  return INT32_MIN;
}

}  // namespace

void ReceivePacket(ChannelRecord* record, std::atomic<int32_t>& resync, int firstWaitMs) {
  uint8_t* packet = record->sender->scratch;
  const std::atomic<bool>& running = record->sender->running;
  for (;;) {
    int expected = kHeaderSize, total = 0;
    bool header = true, first = true, lastGaveData = false;
    const Deadline whole(firstWaitMs + PacketTimeLimitMs(record));
    Deadline silence(kSilenceMs);
    while (expected > 0 && running.load(std::memory_order_acquire)) {
      if (silence.Passed() || whole.Passed()) break;
      int n;
      if (first) {
        // The answer's first bytes, read straight from the line as they come.
        const Deadline firstBytes(firstWaitMs);
        do {
          n = LinkReadWithin(record, packet, expected, firstBytes.Left(kRunningCheckMs));
        } while (n == 0 && !firstBytes.Passed() && running.load(std::memory_order_acquire));
        if (n <= 0) return;
        silence = Deadline(kSilenceMs);
      } else {
        // The documented wait of a read (its count plus 4 ms), cut short to look at `running`.
        int wait = whole.Left(expected + 4 < kRunningCheckMs ? expected + 4 : kRunningCheckMs);
        n = LinkReadWithin(record, packet + total, expected, wait);
      }
      if (n < 0) break;  // the line failed: what came so far is all there is
      first = false;
      lastGaveData = n > 0;
      if (n > 0) {
        expected -= n;
        silence = Deadline(kSilenceMs);
        int count = n;
        if (header && expected <= 0) {
          int repaired = RepairHeader(record, packet, &expected, &header);
          if (repaired == INT32_MIN) {
            record->comm->port->Pause(50);
            Trace(record, "PKT_DISCARDED");
            uint8_t flush[kFlushSize];
            LinkRead(record, flush, kFlushSize);
            total = 0;
            header = true;
            expected = kHeaderSize;
            break;
          }
          // Shifted bytes were counted by `total` before; keep `total` + `count` equal to what
          // the buffer now holds.
          count += repaired;
          if (repaired < 0) {
            total = 0;
            count = kHeaderSize + repaired;
          }
        }
        total += count;
      }
      // The read itself waits for the next bytes; pause only when the line gave nothing.
      if (expected > 0 && !lastGaveData) record->comm->port->Pause(2);
    }
    record->rxEvent.Reset();
    TraceReceived(record, packet, total);

    if (record->wire.awaitingAnswer.load(std::memory_order_acquire) == kNotAwaited) {
      if (lastGaveData) Trace(record, "Evento_Assincrono");
      resync.store(kInStep, std::memory_order_relaxed);
      return;
    }
    bool complete = expected == 0;
    if (complete && total >= 4 && packet[3] != record->wire.sequence.load(std::memory_order_relaxed)) {
      Trace(record, "PKT_OUT_OF_SEQUENCE");
      if (resync.load(std::memory_order_relaxed) > kInStep) {
        resync.store(kResyncing, std::memory_order_relaxed);
        SendPoll(record, 0);
        continue;
      }
      // The answer of a request its caller gave up (its sequence was retired). The awaited answer
      // may follow right behind it: the line's input event fired once for both, so read on now
      // (a read that finds nothing returns at once).
      resync.store(kInStep, std::memory_order_relaxed);
      continue;
    }
    resync.store(kInStep, std::memory_order_relaxed);
    record->wire.awaitingAnswer.store(kNotAwaited, std::memory_order_release);
    if (complete && !header && total > kHeaderSize)
      PublishAnswer(record, total);
    else
      SettleFailure(record);
    return;
  }
}

void PacketSendThread(ChannelRecord* record) {
  SendThreadState* sender = record->sender.get();
  uint8_t lastDestination = 0;
  while (sender->running.load(std::memory_order_acquire)) {
    // Idle: poll the last addressed reader and listen. A request cuts every idle wait short, so
    // it never waits for an idle step to end.
    bool request = false;
    if (lastDestination != 0) {
      Trace(record, "SendPollPkt");
      SendPoll(record, lastDestination);
      int woke = platform::Event::WaitAny(record->rxEvent, record->sendEvent, record->settings.timing.pollAnswerWait);
      if (woke == 0) {
        ReceivePacket(record, record->wire.resyncState, 0);
        request = record->sendEvent.Wait(20);
      } else {
        request = woke == 1;
      }
    }
    if (!request) {
      // Listen for input, and for a request, which ends the idle step at once (so the 1 ms wait
      // for a request that opens each idle round is part of this wait). Reader 0 is never polled:
      // nothing happens on a quiet line until input or a request arrives.
      int woke = platform::Event::WaitAny(record->rxEvent, record->sendEvent, lastDestination != 0 ? 11 : -1);
      if (woke == 0) {
        ReceivePacket(record, record->wire.resyncState, 0);
        int32_t awaiting = record->wire.awaitingAnswer.load(std::memory_order_acquire);
        if (record->wire.resyncState.load(std::memory_order_relaxed) == kResyncing && awaiting == kJustSent)
          record->wire.awaitingAnswer.store(kAfterResync, std::memory_order_release);
      }
      if (woke != 1) continue;
    }
    if (!sender->running.load(std::memory_order_acquire)) break;
    if (!TakeRequest(record)) continue;
    // This thread reads the answer itself: the watcher need not announce it.
    record->comm->port->WatchArrivals(false);
    lastDestination = sender->frame[1];
    record->request.sendPending.store(1, std::memory_order_relaxed);
    record->wire.awaitingAnswer.store(kJustSent, std::memory_order_release);
    if (sender->frameLength == 0) {
      Trace(record, "bOutSize==0??");
      record->request.sendPending.store(0, std::memory_order_relaxed);
      record->comm->port->WatchArrivals(true);
      continue;
    }
    record->rxEvent.Reset();
    LinkWrite(record, sender->frame, sender->frameLength, "");
    int drainWait = record->settings.timing.byteTimeUs * sender->frameLength / 100 + 100;
    if (DrainOutput(record, drainWait)) {
      // The answer is read straight from the line by this thread, without a hand-over through the
      // watcher; an answer that takes longer is picked up by the idle loop.
      std::atomic<int32_t> resync{kInStep};
      ReceivePacket(record, resync, lastDestination != 0 ? record->settings.timing.pollAnswerWait : 200);
    } else {
      Trace(record, "TO_SEND");
    }
    record->request.sendPending.store(0, std::memory_order_relaxed);
    record->comm->port->WatchArrivals(true);
  }
  sender->ended.store(1, std::memory_order_release);
  platform::WakeWaiters(sender->ended);
}

}  // namespace brevon
