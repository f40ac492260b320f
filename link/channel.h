// The channel record: all state of one open port, shared by the caller's thread and the two
// link threads of a serial channel.
//
// Hand-over rules (no locks on the request path):
//   caller -> send thread: the caller fills txBuffer/txLength, publishes it through txState
//     (kTxQueued) and signals sendEvent; the send thread claims it (kTxTaken), copies the frame
//     into its own buffer and releases txState (kTxFree).
//   send thread -> caller: the link threads fill rxBuffer, then store answerState with release
//     order and wake its waiters; the caller loads answerState with acquire order before it reads
//     rxBuffer. Link threads write rxBuffer only while a request awaits its answer.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "link/brevon.h"
#include "platform/event.h"
#include "platform/serial_port.h"

namespace brevon {

constexpr int kTableSlots = 64;
constexpr int kMaxReaders = 32;
constexpr int kMaxCommand = 1024;       // the size check of every request
constexpr int kMaxPacketPayload = 255;  // the packet's length field is one byte
constexpr int kMaxDlePayload = 257;     // [b0][n][n bytes], n <= 255
// The largest DLE frame: sequence, 257 payload bytes and the check, every byte doubled, then DLE ETX.
constexpr int kTxBufferSize = 2 * (1 + kMaxDlePayload + 1) + 2;
constexpr int kRxBufferSize = 512;
// Unstuffed DLE answer: [sequence][status][n][n bytes][check]; the largest n is 255.
constexpr int kMaxDleAnswer = 255 + 4;

enum TxState : int32_t { kTxFree = 0, kTxQueued = 1, kTxTaken = 2 };

struct CommThreadState {
  std::atomic<bool> running{false};
  std::atomic<int32_t> ended{0};
  platform::SerialPort port;
  std::thread thread;
};

struct SendThreadState {
  std::atomic<bool> running{false};
  std::atomic<int32_t> ended{0};
  std::thread thread;
  // The send thread's own copy of the queued frame, and its receive scratch space.
  uint8_t frame[kTxBufferSize] = {};
  int frameLength = 0;
  uint8_t frameSequence = 0;  // the sequence byte the frame carries
  uint32_t request = 0;       // requestCount of the frame being worked on
  uint8_t scratch[kRxBufferSize] = {};
};

struct ChannelRecord {
  std::atomic<int32_t> answerState{0};
  std::atomic<int32_t> sendPending{0};
  int32_t txLength = 0;
  uint8_t txSequence = 0;  // the sequence byte framed into txBuffer (handed over with it)
  std::atomic<uint8_t> sequence{0};
  std::atomic<uint8_t> currentAddress{0};
  std::atomic<int32_t> resyncState{1};
  std::atomic<int32_t> awaitingAnswer{0};
  int32_t pollAnswerWait = 0;
  int32_t pollTxWait = 0;
  int32_t byteTimeUs = 0;
  int32_t port = 0;
  int32_t refCount = 0;
  platform::EventGroup events;  // lets the send thread wait for input or a request at once
  platform::Event txEmptyEvent{false, &events};
  platform::Event rxEvent{false, &events};
  platform::Event sendEvent{false, &events};
  std::unique_ptr<CommThreadState> comm;
  std::unique_ptr<SendThreadState> sender;
  uint8_t txBuffer[kTxBufferSize] = {};
  std::atomic<int32_t> txState{kTxFree};
  // Counts queued requests: a link thread settles an answer only for the request it took.
  std::atomic<uint32_t> requestCount{0};
  uint8_t rxBuffer[kRxBufferSize] = {};
  uint8_t pollPacket[6] = {};
  uint8_t subChannelInUse[kMaxReaders] = {};
  std::atomic<uint8_t> traceLevel{0};
  uint32_t traceWindowMessage = 0;
  DLG_REGISTRATION traceRegistration{};  // the window's description, its title kept up to date
  std::atomic<DIALOG*> traceWindow{nullptr};
  std::mutex traceMutex;  // one trace text at a time; the window lives while a text is written
  int32_t asynchronous = 0;
  bool singleChannel = false;  // opened by the single-channel open (slot 1)
  int32_t modeFlags = 0;
  std::atomic<int32_t> busy{0};
  std::atomic<uint32_t> deadline{0};

  bool DleMode() const { return (modeFlags & 2) != 0; }
  bool HasPort() const { return comm != nullptr; }
};

// Settles the outstanding request: stores `state` (1 answer, -1 gave up) with release order and
// wakes a caller blocked on it.
inline void SettleAnswer(ChannelRecord* record, int32_t state) {
  record->answerState.store(state, std::memory_order_release);
  platform::WakeWaiters(record->answerState);
}

}  // namespace brevon
