// The channel record: all state of one open port, shared by the caller's thread and the two
// link threads of a serial channel. It is grouped by who owns what:
//   settings   fixed at the first open, read by everyone
//   readers    the reader addresses registered on the port (open/close, under the table lock)
//   request    the one outstanding request and its hand-over between caller and send thread
//   wire       the protocol state the send thread keeps between requests
//   trace      the trace level and window
//   lifetime   callers inside an export, so a close never frees a record in use
//
// Hand-over rules (no locks on the request path):
//   caller -> send thread: the caller fills txBuffer/txLength, publishes it through txState
//     (kQueued) and signals sendEvent; the send thread claims it (kTaken), copies the frame into
//     its own buffer and releases txState (kFree).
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
#include "link/framing.h"
#include "platform/event.h"
#include "platform/line.h"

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

enum class WireMode { kPacket, kDle };

// Where the queued frame is: free for the caller to fill, queued for the send thread, or being
// copied by it.
enum TxState : int32_t { kTxFree = 0, kTxQueued = 1, kTxTaken = 2 };

// The outstanding request's answer as the link settled it.
enum AnswerState : int32_t { kAnswerGaveUp = -1, kAnswerPending = 0, kAnswerReady = 1 };

// Packet mode: whether the line is known to be in step with the channel's sequence.
enum ResyncState : int32_t { kResyncing = -1, kInStep = 0, kAfterFailure = 1 };

// Packet mode: the answer awaited on the line. A failed resynchronisation lowers kJustSent to
// kAfterResync; the receiver settles it to kNotAwaited.
enum AwaitState : int32_t { kNotAwaited = 0, kAfterResync = 1, kJustSent = 2 };

struct CommThreadState {
  std::atomic<bool> running{false};
  std::atomic<int32_t> ended{0};
  std::unique_ptr<platform::Line> port;  // the serial port; a memory line in the receivers' tests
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
  // DLE mode: bytes taken from the line in one read and handed to the receivers one at a time
  // (the protocol reads byte by byte; the line is read in pieces).
  uint8_t inbox[kRxBufferSize] = {};
  int inboxHead = 0;
  int inboxTail = 0;
};

struct ChannelSettings {
  int32_t port = 0;
  bool asynchronous = false;
  bool singleChannel = false;  // opened by ICC_StartCom
  WireMode mode = WireMode::kPacket;
  LineTiming timing{};
};

// Registered reader addresses. Changed only by opens and closes, under the table lock.
struct ReaderRegistry {
  uint8_t inUse[kMaxReaders] = {};
  int32_t count = 0;
};

struct RequestSlot {
  std::atomic<int32_t> busy{0};  // taken with one compare-and-swap; the loser gets BREVON_E_BUSY
  std::atomic<uint32_t> deadline{0};
  std::atomic<int32_t> txState{kTxFree};
  uint8_t txBuffer[kTxBufferSize] = {};
  int32_t txLength = 0;
  uint8_t txSequence = 0;  // the sequence byte framed into txBuffer (handed over with it)
  // Counts queued requests: a link thread settles an answer only for the request it took.
  std::atomic<uint32_t> requestCount{0};
  std::atomic<int32_t> answerState{kAnswerPending};
  // The requestCount of the request the last settle was meant for, stored before answerState. A
  // settle of a request its caller gave up can land after the next one was queued; the caller
  // recognises it by this stamp and keeps waiting.
  std::atomic<uint32_t> settledFor{0};
  uint8_t rxBuffer[kRxBufferSize] = {};
  std::atomic<int32_t> sendPending{0};
};

struct WireState {
  std::atomic<uint8_t> sequence{0};
  std::atomic<uint8_t> currentAddress{0};
  std::atomic<int32_t> resyncState{kAfterFailure};
  std::atomic<int32_t> awaitingAnswer{kNotAwaited};
  uint8_t pollPacket[6] = {};
};

struct TraceState {
  std::atomic<uint8_t> level{0};
  // Opt-in ($BREVON_TRACE_DETAIL when the window opens): each line starts with the time of day,
  // and packet-mode answers are dumped as they arrive.
  std::atomic<bool> detail{false};
  uint32_t windowMessage = 0;
  DLG_REGISTRATION registration{};  // the window's description, its title kept up to date
  std::atomic<DIALOG*> window{nullptr};
  std::mutex mutex;  // one trace text at a time; the window lives while a text is written
};

struct ChannelRecord {
  ChannelSettings settings;
  ReaderRegistry readers;
  RequestSlot request;
  WireState wire;
  TraceState trace;
  platform::EventGroup events;  // lets the send thread wait for input or a request at once
  platform::Event rxEvent{false, &events};
  platform::Event sendEvent{false, &events};
  std::unique_ptr<CommThreadState> comm;
  std::unique_ptr<SendThreadState> sender;
  // Callers inside an export that use this record; the last close waits for them to leave.
  std::atomic<int32_t> users{0};
  // Set by the last close: waiters leave with BREVON_E_NO_CHANNEL, no new caller finds the record.
  std::atomic<bool> closing{false};

  bool DleMode() const { return settings.mode == WireMode::kDle; }
  bool HasPort() const { return comm != nullptr; }
};

// Settles request number `request`: stamps it, stores `state` with release order and wakes a
// caller blocked on it.
inline void SettleAnswer(ChannelRecord* record, uint32_t request, AnswerState state) {
  record->request.settledFor.store(request, std::memory_order_release);
  record->request.answerState.store(state, std::memory_order_release);
  platform::WakeWaiters(record->request.answerState);
}

}  // namespace brevon
