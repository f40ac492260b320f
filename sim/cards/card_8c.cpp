/*
 * Models the 8C card's steps on a 1024-bit BitMemory and an address pointer, both guarded by one
 * mutex that the methods touching them take. ExecuteBitStep matches the four operation bytes
 * exactly and then moves the pointer, reads at it, or hands the write steps to Write. Reset and
 * power-off only put the pointer back to 0, so the memory outlives them.
 */
#include "sim/cards/card_8c.h"

#include "sim/cards/synchronous_command.h"

namespace sim {
namespace {

constexpr char kImageTag[8] = {'C', 'C', 'D', '8', 'C', '0', '0', '1'};

bool Is(const BitStep& step, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4) {
  return step.operation == std::array<uint8_t, 4>{p1, p2, p3, p4};
}

}  // namespace

Card8C::Card8C(std::array<uint8_t, 8> identification) { memory_.Load(identification); }

std::optional<std::vector<uint8_t>> Card8C::Reset(ResetKind kind) {
  if (kind != ResetKind::kSynchronous) return std::nullopt;
  std::lock_guard lock(mutex_);
  pointer_ = 0;
  return memory_.Read(0, 32);
}

void Card8C::PowerOff() {
  std::lock_guard lock(mutex_);
  pointer_ = 0;
}

std::optional<std::vector<uint8_t>> Card8C::ExecuteBitStep(std::span<const uint8_t> record) {
  std::lock_guard lock(mutex_);
  const std::optional<BitStep> step = ParseBitStep(record);
  if (!step) return BitStepRefusal(kRefusedStep);
  const int count = step->count;
  if (Is(*step, 0x00, 0x00, 0x28, 0x00)) {
    pointer_ = 0;
    return BitStepDone();
  }
  if (Is(*step, 0x00, 0x00, 0x2A, 0x00)) {
    // The pointer wraps as the memory does: at 1000, 40 pulses leave it at 16.
    pointer_ = (pointer_ + count) % kBits;
    return BitStepDone();
  }
  if (Is(*step, 0x00, 0x60, 0x2A, 0x00) || Is(*step, 0x00, 0x66, 0x2A, 0x00)) {
    std::vector<uint8_t> bits = memory_.Read(pointer_, count);
    // p2 alone tells the incremental read (0x60) from the plain one (0x66).
    if (step->operation[1] == 0x60) pointer_ = (pointer_ + count) % kBits;
    return BitStepData(bits);
  }
  if (Is(*step, 0x51, 0x5B, 0x36, 0xB7)) return Write(*step, true);
  if (Is(*step, 0x51, 0x5B, 0x32, 0xB3)) return Write(*step, false);
  return BitStepRefusal(kRefusedStep);
}

std::vector<uint8_t> Card8C::Write(const BitStep& step, bool erase) {
  const int count = step.count;
  if (step.data.size() < BitBytes(count)) return BitStepRefusal(kRefusedStep);
  for (int i = 0; i < count; ++i) {
    // Every target bit is checked before any changes, so a refusal leaves the card as it was; the
    // addresses wrap, so a 30-bit write from bit 1000 reaches bits 0..5 and is refused.
    if ((pointer_ + i) % kBits < kIdentificationBits) return BitStepRefusal(kRefusedProtected);
  }
  for (int i = 0; i < count; ++i) {
    const int address = pointer_ + i;
    const bool bit = PackedBit(step.data, i);
    if (erase) {
      memory_.Set(address, bit);
    } else if (!bit) {
      memory_.Set(address, false);
    }
  }
  pointer_ = (pointer_ + count) % kBits;
  return BitStepDone();
}

bool Card8C::LoadImage(const std::string& path) {
  const std::optional<std::vector<uint8_t>> image = ReadImageFile(path, kImageTag, kBits / 8);
  if (!image) return false;
  std::lock_guard lock(mutex_);
  memory_.Load(*image);
  pointer_ = 0;
  return true;
}

bool Card8C::SaveImage(const std::string& path) const {
  std::vector<uint8_t> body;
  {
    // The memory is copied under the lock, and the file is written after the lock is released.
    std::lock_guard lock(mutex_);
    body = memory_.bytes();
  }
  return WriteImageFile(path, kImageTag, body);
}

std::vector<uint8_t> Card8C::Memory() const {
  std::lock_guard lock(mutex_);
  return memory_.bytes();
}

std::vector<uint8_t> Card8C::Bits(int address, int count) const {
  std::lock_guard lock(mutex_);
  return memory_.Read(address, count);
}

int Card8C::Pointer() const {
  std::lock_guard lock(mutex_);
  return pointer_;
}

}  // namespace sim
