/*
 * Decodes the 0x25 step record, builds its three answer records, and keeps a card's bits packed
 * from the most significant bit of the first byte, so BitMemory's byte vector is also its image.
 * Get, Set and Read wrap every address at the memory's size, so a read that crosses the end goes
 * on from bit 0.
 */
#include "sim/cards/bit_step.h"

#include <algorithm>

namespace sim {

std::optional<BitStep> ParseBitStep(std::span<const uint8_t> record) {
  // A record needs the tag, L and the five parameters; L must cover the parameters and the record
  // must hold all L bytes, while bytes beyond 2 + L are ignored. For [25][07][p1..p4][n][x][y] the
  // data are x y.
  constexpr size_t kParameters = 5;
  if (record.size() < 2 + kParameters || record[0] != kBitStepRecord || record[1] < kParameters ||
      record.size() < 2u + record[1]) {
    return std::nullopt;
  }
  BitStep step;
  std::copy_n(record.begin() + 2, step.operation.size(), step.operation.begin());
  step.count = record[6];
  step.data = record.subspan(2 + kParameters, record[1] - kParameters);
  return step;
}

bool PackedBit(std::span<const uint8_t> packed, int index) {
  // Index 9 reads byte 1 shifted by 6, its second most significant bit; the index must lie within
  // the packed bytes.
  return ((packed[static_cast<size_t>(index / 8)] >> (7 - index % 8)) & 1) != 0;
}

std::vector<uint8_t> BitStepDone() { return {kBitStepRecord, 0x00}; }

std::vector<uint8_t> BitStepData(std::span<const uint8_t> packed) {
  std::vector<uint8_t> answer(2 + packed.size());
  answer[0] = kBitStepRecord;
  answer[1] = static_cast<uint8_t>(packed.size());
  std::copy(packed.begin(), packed.end(), answer.begin() + 2);
  return answer;
}

std::vector<uint8_t> BitStepRefusal(uint8_t reason) { return {0x01, kBitStepRecord, reason}; }

bool BitMemory::Get(int address) const { return PackedBit(bytes_, Wrap(address)); }

void BitMemory::Set(int address, bool value) {
  const int a = Wrap(address);
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (a % 8));
  uint8_t& byte = bytes_[static_cast<size_t>(a / 8)];
  byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

std::vector<uint8_t> BitMemory::Read(int address, int count) const {
  std::vector<uint8_t> packed(BitBytes(count), 0);
  for (int i = 0; i < count; ++i) {
    if (Get(address + i)) packed[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return packed;
}

void BitMemory::Load(std::span<const uint8_t> bytes) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), bytes_.size()), bytes_.begin());
}

}  // namespace sim
