// DLE mode, reader side.
//
// Reader 0:  host STX -> reader DLE; host sends the stuffed block [seq][payload][BCC] DLE ETX; the
//            reader answers a bad block with NAK, a good one with DLE and then STX; on the host's
//            DLE it sends the stuffed answer [seq+1][status][M][data][BCC] DLE ETX and reads the
//            host's DLE (taken) or NAK (sent again from STX on, at most 3 more times).
// Reader a:  host DLE 0xA0+a and the stuffed block at once; the reader answers a good block with
//            ACK, then 0xA0 (unstuffed marker) and the stuffed answer, and reads the host's ACK or
//            NAK (no resend: the host does not retry the reception).
// The answer carries the request's sequence number plus one.
//
// Answers leave one at a time, in the order they are ready; one that is ready while another
// exchange is on the line (a late answer, Fault::kLateAnswer) waits until the line is free, or
// until the host's new frame has been taken with DLE / ACK.
#pragma once
#include <deque>
#include <optional>
#include <vector>

#include "sim/line_output.h"
#include "sim/reader_bank.h"

namespace sim {

class DleWire {
 public:
  static constexpr std::chrono::milliseconds kInterByteTimeout{100};
  // Reader 0's frame starts only after the host has read the DLE of the opening.
  static constexpr std::chrono::milliseconds kFirstFrameByteTimeout{500};
  // How long the reader waits for the host's DLE after STX, and for its DLE/ACK/NAK after an answer.
  static constexpr std::chrono::milliseconds kHandshakeTimeout{1000};
  static constexpr size_t kMaxBlock = 1100;  // a longer block is refused like a bad one
  static constexpr int kMaxResends = 3;
  static constexpr size_t kOversizeData = 300;

  DleWire(ReaderBank& bank, LineOutput& output) : bank_(bank), output_(output) {}

  bool Active() const { return state_ != State::kIdle; }
  // STX or DLE seen on an idle line.
  void Start(uint8_t byte, LineClock::time_point now);
  FeedResult Feed(uint8_t byte, LineClock::time_point now);
  std::optional<LineClock::time_point> NextEvent() const;
  void OnTime(LineClock::time_point now);

 private:
  enum class State { kIdle, kAwaitAddress, kFrame, kAnswerHeld, kAwaitHostDle, kAwaitHostAck };

  // One answer and how the faults shape its transmission.
  struct Answer {
    int address = 0;
    bool addressed = false;
    std::vector<uint8_t> block;  // unstuffed, BCC included
    int garbageBytes = 0;
    std::chrono::milliseconds byteGap{0};  // kTrickle
    bool stall = false;
  };
  // An answer waiting for the line: a late one until it is due, or one that is ready behind it.
  struct QueuedAnswer {
    Answer answer;
    LineClock::time_point due;
  };

  void BeginFrame(int address, bool addressed, bool answering, LineClock::time_point deadline);
  void FeedFrame(uint8_t byte, LineClock::time_point now);
  void EndFrame(LineClock::time_point now);
  void Queue(Answer answer, LineClock::time_point due);
  bool QueuedAnswerDue(LineClock::time_point now) const { return !queued_.empty() && now >= queued_.front().due; }
  // Starts sending the oldest queued answer that is due, when the line is free.
  void StartQueuedAnswer(LineClock::time_point now);
  void ReleaseAnswer(LineClock::time_point now);
  // Sends the answer frame and waits for the host's verdict (a stalled answer: sends half and
  // finishes).
  void TransmitAnswerFrame(LineClock::time_point now);
  void Finish();
  void Send(std::initializer_list<uint8_t> bytes, LineClock::time_point now) {
    output_.Send(std::vector<uint8_t>(bytes), std::chrono::milliseconds::zero(), now);
  }

  ReaderBank& bank_;
  PacedOutput output_;
  State state_ = State::kIdle;
  LineClock::time_point deadline_{};
  int address_ = 0;  // the reader of the exchange on the line
  bool addressed_ = false;
  bool answering_ = false;  // false: the frame is read to its end and dropped
  std::vector<uint8_t> block_;
  bool afterDle_ = false;
  bool broken_ = false;  // bad escape or overlong block
  Answer answer_;        // the answer of the exchange on the line
  int resends_ = 0;
  std::deque<QueuedAnswer> queued_;  // by due time
  uint32_t junkSeed_ = 0x9E3779B9u;
};

}  // namespace sim
