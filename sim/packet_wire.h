// Packet mode, reader side: command packets 80 dest pcId seq n payload are answered
// 80 7F <reader address> seq n' answer by the reader at dest. Poll packets (payload 02, sequence 0)
// fetch an answer that a reader holds back; without one the reader stays silent.
#pragma once
#include <array>
#include <deque>
#include <optional>
#include <vector>

#include "sim/line_output.h"
#include "sim/reader_bank.h"

namespace sim {

class PacketWire {
 public:
  // A packet whose next byte does not come within this time is dropped.
  static constexpr std::chrono::milliseconds kInterByteTimeout{100};

  PacketWire(ReaderBank& bank, LineOutput& output) : bank_(bank), output_(output) {}

  bool Active() const { return receiving_; }
  // The 0x80 that opens a packet.
  void Start(LineClock::time_point now);
  // The next byte of the open packet: kMore, or kDone when the packet was complete and handled.
  FeedResult Feed(uint8_t byte, LineClock::time_point now);
  // When OnTime has something to do: a partial packet's time-out, a held answer of reader 0
  // falling due, or the next byte of a trickled answer.
  std::optional<LineClock::time_point> NextEvent() const;
  void OnTime(LineClock::time_point now);

  // The bytes of one answer packet as the faults shape them.
  static std::vector<uint8_t> FrameAnswer(int address, uint8_t sequence, const std::vector<uint8_t>& answer,
                                          const AnswerFaults& faults, uint32_t* junkSeed);

 private:
  struct HeldAnswer {
    std::vector<uint8_t> bytes;
    LineClock::time_point due;
    std::chrono::milliseconds byteGap;  // kTrickle
    bool late;                          // kLateAnswer: a new command does not drop it
  };
  void HandlePacket(LineClock::time_point now);
  void Hold(int address, HeldAnswer answer);
  // Sends the held answers of `address` that are due, oldest first: all of them, or (a poll) one.
  void SendDueAnswers(int address, bool justOne, LineClock::time_point now);

  ReaderBank& bank_;
  PacedOutput output_;
  bool receiving_ = false;
  std::vector<uint8_t> packet_;
  LineClock::time_point lastByte_{};
  // Answers held back by kDelay or kLateAnswer per reader address, by due time. Reader 0 sends its
  // own when they fall due (the host does not poll address 0); the others wait for a poll, or for
  // the next command to that reader, which sends the due late answers before its own.
  std::array<std::deque<HeldAnswer>, 32> held_{};
  uint32_t junkSeed_ = 0x2545F491u;
};

}  // namespace sim
