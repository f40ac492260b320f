// DLE mode: STX/DLE/ACK/NAK handshakes, DLE stuffing, an XOR block check, four attempts per
// request, and readers addressed on a shared line by DLE 0xA0+address.
#include <cstring>

#include "link/channel.h"
#include "link/framing.h"
#include "link/link_threads.h"
#include "link/receivers.h"
#include "link/request_handoff.h"
#include "link/trace.h"
#include "platform/clock.h"

namespace brevon {
namespace {

constexpr int kAttempts = 4;
constexpr int kHandshakeWaitMs = 200;
constexpr int kMaxReceives = 3;
// The reader's waits, as elapsed time: each was a number of one-byte reads (up to 5 ms each)
// with a 1 ms pause after every empty one.
constexpr int kEmptyReadMs = 6;
constexpr int kStxWaitMs = 2000 * kEmptyReadMs;     // for the answer's STX
constexpr int kAckWaitMs = 100 * kEmptyReadMs;      // for an addressed reader's ACK
constexpr int kFirstByteMs = 100 * kEmptyReadMs;    // for an answer frame's first byte
constexpr int kNextByteMs = 400 * kEmptyReadMs;     // between the bytes of an answer frame
// Raw frame bytes kept: the marker of an addressed reader and the largest answer.
constexpr int kMaxFrameData = kMaxDleAnswer + 1;
// Raw bytes an answer frame may take on the line: every kept byte doubled, DLE ETX, and a few
// bytes of slack. A reader that sends more is not sending a frame.
constexpr int kMaxFrameRaw = 2 * kMaxFrameData + 8;

bool Running(const ChannelRecord* record) { return record->sender->running.load(std::memory_order_acquire); }

// Reads one byte, waiting until `deadline` at most; looks at the thread's `running` flag between
// short waits. 1 when a byte came, 0 when the deadline passed or the channel is closing, -1 when
// the read failed outright.
int ReadByteBefore(ChannelRecord* record, uint8_t* byte, const Deadline& deadline) {
  SendThreadState* sender = record->sender.get();
  if (sender->inboxHead < sender->inboxTail) {
    *byte = sender->inbox[sender->inboxHead++];
    return 1;
  }
  while (Running(record) && !deadline.Passed()) {
    // Whatever the line holds once the first byte came, without waiting for more.
    int n = record->comm->port->Read(sender->inbox, sizeof sender->inbox, deadline.Left(kRunningCheckMs), 0);
    if (n < 0) return n;
    if (n > 0) {
      sender->inboxHead = 1;
      sender->inboxTail = n;
      *byte = sender->inbox[0];
      return 1;
    }
  }
  return 0;
}

// Discards what the line and the inbox hold.
void PurgeLine(ChannelRecord* record) {
  record->sender->inboxHead = record->sender->inboxTail = 0;
  record->comm->port->Purge();
}

bool WriteByte(ChannelRecord* record, uint8_t byte, const char* tag) { return LinkWrite(record, &byte, 1, tag) == 1; }

}  // namespace

int ReadAnswerFrame(ChannelRecord* record, int address) {
  uint8_t data[kMaxFrameData];
  int count = 0, raw = 0, result = 0;
  bool escape = false, overflow = false;
  // The whole frame may take its longest size at twice the line's time, on top of the waits.
  const Deadline whole(kFirstByteMs + kNextByteMs +
                       kMaxFrameRaw * 2 * record->settings.timing.byteTimeUs / 1000);
  Deadline next(kFirstByteMs);
  for (;;) {
    uint8_t b;
    if (ReadByteBefore(record, &b, next) != 1 || whole.Passed()) {
      result = -4;
      break;
    }
    if (++raw > kMaxFrameRaw) {
      result = -5;
      break;
    }
    next = Deadline(kNextByteMs);
    if (escape) {
      escape = false;
      if (b == kEtx) break;
      if (b != kDle) {
        Trace(record, "MifareReadAnswer: ESPERAVA ETX");
        result = -3;
        break;
      }
    } else if (b == kDle) {
      escape = true;
      continue;
    }
    if (count < kMaxFrameData)
      data[count++] = b;
    else
      overflow = true;
  }
  const uint8_t* answer = data;
  int length = count;
  if (result == 0 && overflow) result = -5;
  if (result == 0 && address != 0) {
    const void* marker = std::memchr(data, kAddressBase, static_cast<size_t>(count));
    if (!marker) {
      result = -3;
    } else {
      answer = static_cast<const uint8_t*>(marker) + 1;
      length = count - static_cast<int>(answer - data);
      if (BlockCheck(answer, length) != 0) {
        Trace(record, "MifareReadAnswer: BCC ERROR");
        result = -2;
      }
    }
  } else if (result == 0 && BlockCheck(answer, length) != 0) {
    result = -2;
  }
  // The caller copies n + 2 bytes from the answer: it must hold exactly what its length byte says.
  if (result == 0 && (length < 4 || answer[2] + 4 != length)) result = -2;
  if (result != 0) {
    PurgeLine(record);
    return result;
  }
  std::memcpy(record->sender->scratch, answer, static_cast<size_t>(length));
  return length;
}

namespace {

// Takes the answer of the request in flight. The reader answers a frame with its sequence byte plus
// one, the value ICC_GetResponse compares: the sequence is set from the frame, not counted on, so
// an answer that comes after its caller gave up can never shift the sequence under a request that
// was framed meanwhile (its answer would look out of sequence although the reader executed it).
// Answers nobody waits for any more neither move the sequence nor are published.
void Accept(ChannelRecord* record, int length) {
  SendThreadState* sender = record->sender.get();
  if (record->request.requestCount.load(std::memory_order_relaxed) != sender->request) return;
  record->wire.sequence.store(static_cast<uint8_t>(sender->frameSequence + 1), std::memory_order_relaxed);
  PublishAnswer(record, length);
}

void SendToReaderZero(ChannelRecord* record) {
  SendThreadState* sender = record->sender.get();
  for (int attempt = 1; attempt <= kAttempts && Running(record); ++attempt) {
    if (attempt >= 3) platform::SleepMs(10);
    record->rxEvent.Reset();
    if (!WriteByte(record, kStx, "SendThread<0>")) {
      Trace(record, "<ERR_WRITECOMD>");
      platform::SleepMs(10);
      continue;
    }
    TraceStep(record, "<STX_SENT>");
    uint8_t b = 0;
    if (ReadByteBefore(record, &b, Deadline(kHandshakeWaitMs)) != 1 || b != kDle) continue;
    record->rxEvent.Reset();
    TraceStep(record, "<DLE_REC>");
    record->rxEvent.Reset();
    LinkWrite(record, sender->frame, sender->frameLength, "SendThread<1.1>");
    if (ReadByteBefore(record, &b, Deadline(kHandshakeWaitMs)) != 1) continue;
    if (b == kNak) {
      Trace(record, "<NO_DLE?>");
      platform::SleepMs(10);
      continue;
    }
    TraceStep(record, "DLE_REC<1>");
    for (int receive = 0; receive < kMaxReceives; ++receive) {
      bool stx = false;
      const Deadline stxDeadline(kStxWaitMs);
      while (!stx && ReadByteBefore(record, &b, stxDeadline) == 1) stx = b == kStx;
      if (!stx) {
        Trace(record, "TO_RX_STX");
        break;
      }
      TraceStep(record, "STX_REC<1>");
      WriteByte(record, kDle, "ReceiveThread<1>");
      TraceStep(record, "DLE_SENT<1>");
      int length = ReadAnswerFrame(record, 0);
      if (length > 0) {
        TraceStep(record, "DLE_SENT<2>");
        WriteByte(record, kDle, "ReceiveThread<2>");
        Accept(record, length);
        break;
      }
      TraceStep(record, "NAK_SENT<1>");
      WriteByte(record, kNak, "ReceiveThread<3>");
      Trace(record, "<RX_ERROR NAK_SENT>");
    }
    return;
  }
}

void SendToAddressedReader(ChannelRecord* record, int address) {
  SendThreadState* sender = record->sender.get();
  const uint8_t opening[2] = {kDle, static_cast<uint8_t>(kAddressBase + address)};
  for (int attempt = 1; attempt <= kAttempts && Running(record); ++attempt) {
    if (attempt >= 2) platform::SleepMs(20);
    record->rxEvent.Reset();
    if (LinkWrite(record, opening, 2, "SendThread<0>") == 0) {
      Trace(record, "<ERR_WRITECOMD>");
      platform::SleepMs(10);
      continue;
    }
    record->rxEvent.Reset();
    LinkWrite(record, sender->frame, sender->frameLength, "SendThread<1.1>");
    bool ack = false;
    const Deadline ackDeadline(kAckWaitMs);
    uint8_t b = 0;
    while (!ack && ReadByteBefore(record, &b, ackDeadline) == 1) ack = b == kAck;
    if (!ack) continue;
    TraceStep(record, "ACK_REC<1>");
    int length = ReadAnswerFrame(record, address);
    if (length > 0) {
      TraceStep(record, "ACK_SENT<1>");
      WriteByte(record, kAck, "ReceiveThread<2>");
      Accept(record, length);
    } else {
      TraceStep(record, "NAK_SENT<1>");
      WriteByte(record, kNak, "ReceiveThread<3>");
      Trace(record, "<RX_ERROR NAK_SENT>");
    }
    return;
  }
}

}  // namespace

void DleSendThread(ChannelRecord* record) {
  SendThreadState* sender = record->sender.get();
  for (;;) {
    record->sendEvent.Wait(-1);
    if (!sender->running.load(std::memory_order_acquire)) break;
    if (!TakeRequest(record)) continue;
    // This thread reads the answer itself: the watcher need not announce it.
    record->comm->port->WatchArrivals(false);
    record->request.sendPending.store(1, std::memory_order_relaxed);
    int address = record->wire.currentAddress.load(std::memory_order_relaxed);
    if (address == 0)
      SendToReaderZero(record);
    else
      SendToAddressedReader(record, address);
    Trace(record, "EndSendThread");
    SettleFailure(record);
    record->request.sendPending.store(0, std::memory_order_relaxed);
    record->comm->port->WatchArrivals(true);
  }
  sender->ended.store(1, std::memory_order_release);
  platform::WakeWaiters(sender->ended);
}

}  // namespace brevon
