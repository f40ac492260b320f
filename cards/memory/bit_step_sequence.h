// Cards driven bit by bit (Euro counter cards, 8C cards). One packet holds a sequence of 0x25
// steps that the reader executes in order on the card's lines (reset, clock pulses, bits read or
// written), answering each step with one 0x25 record:
//
//   [25][L][p1][p2][p3][p4][p5][L - 5 data bytes]
//
// p5 is the step's count (clock pulses or bits, one byte); what p1..p4 select is the family's.
// Bits read or written travel packed from the most significant bit of the first byte, (b + 7) / 8
// bytes for b bits.
#pragma once
#include <array>
#include <cstdint>

#include "cards/core/command_cycle.h"

namespace caldrenix {

constexpr int kBitStepRecord = 0x25;
// The longest sequence of any export: the Euro counter card's authentication.
constexpr int kMaxBitSteps = 6;

// Bytes that hold `bits` bits. Only for counts already checked against their family's limit.
constexpr int BitBytes(int bits) { return (bits + 7) / 8; }

// A clock-pulse count travels in one byte: 0..255. A count outside would move the card's address
// pointer to another bit than the caller named (and the next write would land there), so the
// exports refuse it (22) before anything is sent.
constexpr bool PulseCountFits(int pulses) { return pulses >= 0 && pulses <= 0xFF; }

struct BitStep {
  std::array<uint8_t, 5> parameters{};
  const uint8_t* data = nullptr;  // read when the packet is built, not before
  int dataLength = 0;
};

// The steps of one packet, in the order the reader executes them.
class BitStepSequence {
 public:
  // Appends the step [p1..p5] (low bytes) with `dataLength` bytes from `data` behind it. A sequence
  // holds kMaxBitSteps steps; the exports never add more.
  void Add(int p1, int p2, int p3, int p4, int p5, const uint8_t* data = nullptr, int dataLength = 0);
  int size() const { return size_; }
  // Appends every step as a 0x25 record. False when a step's data is missing or the packet is full.
  bool AppendTo(PacketBuffer& packet, int* length) const;

 private:
  std::array<BitStep, kMaxBitSteps> steps_{};
  int size_ = 0;
};

// Runs one command cycle that sends `steps` in one packet and parses the answer for type 0x25:
// record `recordIndex` (the answer to that step; the last answer when fewer came) decides, and its
// data go to `output` (`outputCapacity` bytes; none when null). `prepare()` runs after the status
// steps and before the packet is built, on the call that sends: it checks the arguments (returns 0,
// or the code the call returns without sending) and may touch the caller's data the steps carry.
// `finish(const ParsedAnswer&)` turns a parse into the call's result.
//
// The call succeeds only when the reader answered every step (one bare acknowledgement for the
// whole packet counts): a step the card refused is answered with a record of another type, and the
// record index would then select the answer to an earlier step and report success for a step that
// was never carried out. Such an answer gives -3.
template <typename Prepare, typename Finish>
int RunBitSteps(int channel, int timeoutMs, const BitStepSequence& steps, int recordIndex, uint8_t* output,
                int outputCapacity, Prepare&& prepare, Finish&& finish) {
  const WantedAnswer wanted{
      .type = kBitStepRecord, .output = output, .outputCapacity = outputCapacity, .recordIndex = recordIndex};
  auto build = [&](PacketBuffer& packet, int* length) {
    if (const int refused = prepare(); refused != 0) return refused;
    return steps.AppendTo(packet, length) ? 0 : kPacketTooLong;
  };
  auto check = [&](const ParsedAnswer& answer) {
    if (answer.result < 0) return answer.result;
    if (!AnswersEveryRecord(answer.bytes, answer.length, kBitStepRecord, steps.size())) return kNoRecord;
    return finish(answer);
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, check);
}

}  // namespace caldrenix
