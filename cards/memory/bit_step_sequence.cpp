/*
 * Collects the steps of one packet and writes them out later. Add keeps at most kMaxBitSteps steps
 * and stores only the data pointer, so AppendTo reads the caller's bytes while building the
 * packet, writing each step as a 0x25 record in the order added.
 */
#include "cards/memory/bit_step_sequence.h"

namespace caldrenix {

void BitStepSequence::Add(int p1, int p2, int p3, int p4, int p5, const uint8_t* data, int dataLength) {
  if (size_ >= kMaxBitSteps) return;
  BitStep& step = steps_[static_cast<size_t>(size_++)];
  step.parameters = {static_cast<uint8_t>(p1), static_cast<uint8_t>(p2), static_cast<uint8_t>(p3),
                     static_cast<uint8_t>(p4), static_cast<uint8_t>(p5)};
  step.data = data;
  step.dataLength = dataLength;
}

bool BitStepSequence::AppendTo(PacketBuffer& packet, int* length) const {
  for (int i = 0; i < size_; ++i) {
    const BitStep& step = steps_[static_cast<size_t>(i)];
    // L counts the five parameter bytes and the data, in one byte.
    if (step.dataLength < 0 || step.dataLength > 0xFF - 5 || (step.dataLength > 0 && !step.data)) return false;
    const auto& p = step.parameters;
    if (!PktAppend2(packet, kBitStepRecord, 5 + step.dataLength, length) ||
        !PktAppend5(p[0], p[1], p[2], p[3], p[4], packet, length) ||
        !PktAppendData(packet, step.data, step.dataLength, length)) {
      return false;
    }
  }
  return true;
}

}  // namespace caldrenix
