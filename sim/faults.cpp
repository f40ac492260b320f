/*
 * Names fault kinds for the console and parses those names back. Decides which faults act on an
 * answer at request time in each wire mode. Keeps each reader's armed faults as a count plus one
 * value per fault. TakeAnswerFaults consumes one count of each fault that acts at request time in
 * the given mode and bounds its value. Faults that do not act at request time are left armed and
 * untouched here.
 */
#include "sim/faults.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace sim {
namespace {

// Both name tables are indexed by the Fault's integer value, so their entries must follow the
// enumerators' order.
constexpr std::array<std::string_view, kFaultCount> kNames = {
    "lose-header-80", "lose-header-80-7f", "wrong-sequence", "corrupt-check",
    "nak",            "no-ack",            "silence",        "delay",
    "garbage",        "zero-length",       "bad-escape",     "oversize-answer",
    "late-answer",    "trickle",           "short-answer",   "stall",
};

constexpr std::array<std::string_view, kFaultCount> kEnumeratorNames = {
    "LoseHeader80", "LoseHeader807F", "WrongSequence", "CorruptCheck", "Nak",       "NoAck",
    "Silence",      "Delay",          "Garbage",       "ZeroLength",   "BadEscape", "OversizeAnswer",
    "LateAnswer",   "Trickle",        "ShortAnswer",   "Stall",
};

// Drops every '-' and '_' and lowercases the rest, so "Lose_Header-80" and "loseheader80" both
// fold to "loseheader80".
std::string Folded(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '-' || c == '_') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace

std::string_view FaultName(Fault fault) { return kNames[static_cast<int>(fault)]; }

std::optional<Fault> FaultFromName(std::string_view name) {
  std::string folded = Folded(name);
  for (int i = 0; i < kFaultCount; ++i) {
    std::string enumerator = Folded(kEnumeratorNames[i]);
    // Each fault matches in three spellings: "late-answer", "LateAnswer" and "kLateAnswer" all
    // fold to "lateanswer" or "klateanswer"; the first index that matches wins.
    if (folded == Folded(kNames[i]) || folded == enumerator || folded == "k" + enumerator) {
      return static_cast<Fault>(i);
    }
  }
  return std::nullopt;
}

bool ActsOnRequest(Fault fault, WireMode mode) {
  switch (fault) {
    case Fault::kWrongSequence:
    case Fault::kSilence:
    case Fault::kDelay:
    case Fault::kGarbage:
    case Fault::kOversizeAnswer:
    case Fault::kLateAnswer:
    case Fault::kTrickle:
      return true;
    case Fault::kLoseHeader80:
    case Fault::kLoseHeader807F:
    case Fault::kZeroLength:
    case Fault::kShortAnswer:
      // Packet-mode answers only; in DLE mode they stay armed.
      return mode == WireMode::kPacket;
    case Fault::kNak:
    case Fault::kStall:
      return mode == WireMode::kDle;
    case Fault::kCorruptCheck:  // DLE mode, taken per transmission
    case Fault::kBadEscape:     // DLE mode, taken per transmission
    case Fault::kNoAck:         // DLE mode, taken per opening
      return false;
  }
  // Reached only for a value outside the enumerators, which the switch does not cover.
  return false;
}

void FaultPlan::Arm(Fault fault, int count, int value) {
  // Counts add up but the value is replaced: Arm(kDelay, 2, 100) then Arm(kDelay, 1, 500) leaves 3
  // counts, each taking 500.
  if (count <= 0) return;
  Armed& armed = armed_[static_cast<int>(fault)];
  armed.count += count;
  armed.value = value;
}

void FaultPlan::Clear() { armed_ = {}; }

std::optional<int> FaultPlan::Take(Fault fault) {
  Armed& armed = armed_[static_cast<int>(fault)];
  if (armed.count <= 0) return std::nullopt;
  // One count per call; at zero the fault is disarmed and further calls return none.
  --armed.count;
  return armed.value;
}

AnswerFaults TakeAnswerFaults(FaultPlan* plan, WireMode mode) {
  AnswerFaults faults;
  auto take = [&](Fault fault) -> std::optional<int> {
    // A fault that does not act in this mode is not consumed, so its counts stay for whatever
    // takes it later.
    if (!ActsOnRequest(fault, mode)) return std::nullopt;
    return plan->Take(fault);
  };
  faults.loseHeader80 = take(Fault::kLoseHeader80).has_value();
  faults.loseHeader807F = take(Fault::kLoseHeader807F).has_value();
  faults.wrongSequence = take(Fault::kWrongSequence).has_value();
  faults.nak = take(Fault::kNak).has_value();
  faults.silence = take(Fault::kSilence).has_value();
  faults.zeroLength = take(Fault::kZeroLength).has_value();
  faults.oversize = take(Fault::kOversizeAnswer).has_value();
  faults.stall = take(Fault::kStall).has_value();
  // Bounded so that a mistyped value cannot stall the line for hours or flood it.
  if (auto delay = take(Fault::kDelay)) faults.delayMs = std::clamp(*delay, 0, kMaxDelayMs);
  if (auto late = take(Fault::kLateAnswer)) faults.lateMs = std::clamp(*late, 0, kMaxDelayMs);
  if (auto gap = take(Fault::kTrickle)) faults.trickleGapMs = std::clamp(*gap, 0, kMaxTrickleGapMs);
  if (auto garbage = take(Fault::kGarbage)) faults.garbageBytes = std::clamp(*garbage, 0, kMaxGarbageBytes);
  if (auto bytes = take(Fault::kShortAnswer)) {
    // Zero asks for the default of 3 bytes; any other value is held to 1..254, e.g. 500 becomes
    // 254 and -5 becomes 1.
    faults.shortAnswerBytes = *bytes == 0 ? kDefaultShortAnswerBytes : std::clamp(*bytes, 1, kMaxShortAnswerBytes);
  }
  return faults;
}

}  // namespace sim
