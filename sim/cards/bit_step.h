// What the models of cards driven bit by bit share: the 0x25 step as the card receives it, its
// answers, and a memory of bits.
//
//   [25][L][p1][p2][p3][p4][p5][L - 5 data bytes]      p5: clock pulses or bits, one byte
//
// The reader carries out the step on the card's lines and answers it with one record: [25][00]
// when done, [25][n][n bytes] with the bits a read step clocked out, [01][25][reason] when the card
// refused it. Bits travel packed from the most significant bit of the first byte.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

constexpr uint8_t kBitStepRecord = 0x25;

struct BitStep {
  std::array<uint8_t, 4> operation{};  // p1..p4: what the step does; the family decides
  uint8_t count = 0;                   // p5
  std::span<const uint8_t> data;       // the L - 5 bytes behind the parameters
};

// Takes `record` apart; none when it is shorter than its layout or not a 0x25 record.
std::optional<BitStep> ParseBitStep(std::span<const uint8_t> record);

// Bytes that hold `bits` bits.
constexpr size_t BitBytes(int bits) { return static_cast<size_t>((bits + 7) / 8); }
// Bit `index` of bits packed from the most significant bit of the first byte.
bool PackedBit(std::span<const uint8_t> packed, int index);

// [25][00]: done, no data.
std::vector<uint8_t> BitStepDone();
// [25][n][packed bits].
std::vector<uint8_t> BitStepData(std::span<const uint8_t> packed);
// [01][25][reason]: the card refused the step.
std::vector<uint8_t> BitStepRefusal(uint8_t reason);

// A card's bits, addressed from 0 and kept packed as they travel (so an image is the bytes).
// Addresses wrap at the end of the memory, as the card's address pointer does.
class BitMemory {
 public:
  explicit BitMemory(int bits, uint8_t fill = 0xFF) : bytes_(BitBytes(bits), fill), bits_(bits) {}

  int size() const { return bits_; }
  bool Get(int address) const;
  void Set(int address, bool value);
  // `count` bits from `address`, packed.
  std::vector<uint8_t> Read(int address, int count) const;
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Takes `bytes` from the start of the memory (as many as it holds).
  void Load(std::span<const uint8_t> bytes);

 private:
  int Wrap(int address) const { return ((address % bits_) + bits_) % bits_; }

  std::vector<uint8_t> bytes_;
  int bits_;
};

}  // namespace sim
