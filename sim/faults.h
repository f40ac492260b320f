// Armed faults of one reader and the set of faults that shapes one answer.
#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "sim/simulator.h"

namespace sim {

constexpr int kFaultCount = static_cast<int>(Fault::kStall) + 1;
constexpr int kMaxDelayMs = 600000;          // a kDelay or kLateAnswer value is clamped to 0..10 minutes
constexpr int kMaxGarbageBytes = 4096;       // a kGarbage value is clamped to 0..4096 bytes
constexpr int kMaxTrickleGapMs = 60000;      // a kTrickle value is clamped to 0..60 s between bytes
constexpr int kDefaultShortAnswerBytes = 3;  // a kShortAnswer value of 0
constexpr int kMaxShortAnswerBytes = 254;    // fewer than the 255 its length byte promises

// Name of a fault as the ccdsim console takes it ("lose-header-80", "delay", ...).
std::string_view FaultName(Fault fault);
// Parses a fault name: the console name, or the enumerator's name with or without its leading
// "k" ("kDelay", "LoseHeader80"); case, '-' and '_' do not matter.
std::optional<Fault> FaultFromName(std::string_view name);

// Which faults act on answers of this mode at request time (the others wait, armed).
bool ActsOnRequest(Fault fault, WireMode mode);

class FaultPlan {
 public:
  // Adds `count` (at least 1 is not enforced: count <= 0 arms nothing) and replaces the value.
  void Arm(Fault fault, int count, int value);
  void Clear();
  // Consumes one count of `fault` when armed; returns its value, or none when not armed.
  std::optional<int> Take(Fault fault);

 private:
  struct Armed {
    int count = 0;
    int value = 0;
  };
  std::array<Armed, kFaultCount> armed_{};
};

// The faults taken for one request: every fault that acts at request time in that mode, one
// count each.
struct AnswerFaults {
  bool loseHeader80 = false;
  bool loseHeader807F = false;
  bool wrongSequence = false;
  bool nak = false;
  bool silence = false;
  bool zeroLength = false;
  bool oversize = false;
  bool stall = false;
  int delayMs = 0;
  int lateMs = 0;  // kLateAnswer; when set, delayMs is not used
  int trickleGapMs = 0;
  int garbageBytes = 0;
  int shortAnswerBytes = -1;  // kShortAnswer: data bytes sent after the length byte 255; -1 none
};

AnswerFaults TakeAnswerFaults(FaultPlan* plan, WireMode mode);

}  // namespace sim
