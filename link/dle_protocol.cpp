// DLE mode: STX/DLE/ACK/NAK handshakes, DLE stuffing, an XOR block check, four attempts per
// request, and readers addressed on a shared line by DLE 0xA0+address.
#include <cstring>

#include "link/channel.h"
#include "link/framing.h"
#include "link/link_threads.h"
#include "link/request_handoff.h"
#include "link/trace.h"
#include "platform/clock.h"

namespace brevon {
namespace {

constexpr int kAttempts = 4;
constexpr int kHandshakeWaitMs = 200;
constexpr int kMaxStxReads = 2000;
constexpr int kMaxReceives = 3;
constexpr int kMaxAckReads = 100;
constexpr int kFirstByteReads = 100;
constexpr int kNextByteReads = 400;
// Raw frame bytes kept: the marker of an addressed reader and the largest answer.
constexpr int kMaxFrameData = kMaxDleAnswer + 1;

int ReadByte(ChannelRecord* record, uint8_t* byte) { return LinkRead(record, byte, 1); }

bool WriteByte(ChannelRecord* record, uint8_t byte, const char* tag) { return LinkWrite(record, &byte, 1, tag) == 1; }

// Reads one stuffed answer frame up to DLE ETX and checks it. On success the answer, from its
// sequence byte through its check byte, lies in the thread's scratch buffer and its length is
// returned. Failures (purging the line): -4 silence, -3 bad escape or no address marker, -2 bad
// check or an answer that is not [sequence][status][n][n bytes][check], -5 longer than an answer.
int ReadAnswerFrame(ChannelRecord* record, int address) {
  uint8_t data[kMaxFrameData];
  int count = 0, empty = 0, emptyLimit = kFirstByteReads, result = 0;
  bool escape = false, overflow = false;
  for (;;) {
    uint8_t b;
    if (ReadByte(record, &b) != 1) {
      if (++empty > emptyLimit) {
        result = -4;
        break;
      }
      platform::SleepMs(1);
      continue;
    }
    empty = 0;
    emptyLimit = kNextByteReads;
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
    record->comm->port.Purge();
    return result;
  }
  std::memcpy(record->sender->scratch, answer, static_cast<size_t>(length));
  return length;
}

// Takes the answer of the request in flight. The reader answers a frame with its sequence byte plus
// one, the value ICC_GetResponse compares: the sequence is set from the frame, not counted on, so
// an answer that comes after its caller gave up can never shift the sequence under a request that
// was framed meanwhile (its answer would look out of sequence although the reader executed it).
// Answers nobody waits for any more neither move the sequence nor are published.
void Accept(ChannelRecord* record, int length) {
  SendThreadState* sender = record->sender.get();
  if (record->requestCount.load(std::memory_order_relaxed) != sender->request) return;
  record->sequence.store(static_cast<uint8_t>(sender->frameSequence + 1), std::memory_order_relaxed);
  PublishAnswer(record, length);
}

void SendToReaderZero(ChannelRecord* record) {
  SendThreadState* sender = record->sender.get();
  for (int attempt = 1; attempt <= kAttempts && sender->running.load(std::memory_order_acquire); ++attempt) {
    if (attempt >= 3) platform::SleepMs(10);
    record->rxEvent.Reset();
    record->txEmptyEvent.Reset();
    if (!WriteByte(record, kStx, "SendThread<0>")) {
      Trace(record, "<ERR_WRITECOMD>");
      platform::SleepMs(10);
      continue;
    }
    TraceStep(record, "<STX_SENT>");
    record->rxEvent.Wait(kHandshakeWaitMs);
    uint8_t b = 0;
    if (ReadByte(record, &b) != 1 || b != kDle) continue;
    record->rxEvent.Reset();
    TraceStep(record, "<DLE_REC>");
    record->rxEvent.Reset();
    record->txEmptyEvent.Reset();
    LinkWrite(record, sender->frame, sender->frameLength, "SendThread<1.1>");
    record->rxEvent.Wait(kHandshakeWaitMs);
    if (ReadByte(record, &b) != 1) continue;
    if (b == kNak) {
      Trace(record, "<NO_DLE?>");
      platform::SleepMs(10);
      continue;
    }
    TraceStep(record, "DLE_REC<1>");
    for (int receive = 0; receive < kMaxReceives; ++receive) {
      bool stx = false;
      for (int reads = 0; reads < kMaxStxReads && !stx; ++reads) {
        int n = ReadByte(record, &b);
        if (n == 1 && b == kStx)
          stx = true;
        else if (n != 1)
          platform::SleepMs(1);
      }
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
  for (int attempt = 1; attempt <= kAttempts && sender->running.load(std::memory_order_acquire); ++attempt) {
    if (attempt >= 2) platform::SleepMs(20);
    record->rxEvent.Reset();
    record->txEmptyEvent.Reset();
    if (LinkWrite(record, opening, 2, "SendThread<0>") == 0) {
      Trace(record, "<ERR_WRITECOMD>");
      platform::SleepMs(10);
      continue;
    }
    record->rxEvent.Reset();
    record->txEmptyEvent.Reset();
    LinkWrite(record, sender->frame, sender->frameLength, "SendThread<1.1>");
    bool ack = false;
    for (int reads = 0; reads < kMaxAckReads && !ack; ++reads) {
      uint8_t b = 0;
      ack = ReadByte(record, &b) == 1 && b == kAck;
      if (!ack) platform::SleepMs(1);
    }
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
    record->sendPending.store(1, std::memory_order_relaxed);
    int address = record->currentAddress.load(std::memory_order_relaxed);
    if (address == 0)
      SendToReaderZero(record);
    else
      SendToAddressedReader(record, address);
    Trace(record, "EndSendThread");
    SettleFailure(record);
    record->sendPending.store(0, std::memory_order_relaxed);
  }
  sender->ended.store(1, std::memory_order_release);
  platform::WakeWaiters(sender->ended);
}

}  // namespace brevon
