// An 8C card: 1024 bits of memory behind an address pointer that a reset puts back to bit 0 and
// clock pulses move on. Bits 0..63 hold the maker's identification and are read-only.
//
// The steps it takes:
//   [00 00 28 00 n] reset: pointer to bit 0
//   [00 00 2A 00 a] a clock pulses
//   [00 60 2A 00 b] incremental read of b bits (the pointer moves past them)
//   [00 66 2A 00 b] read of b bits (the pointer stays)
//   [51 5B 36 B7 b][data] write of b bits, erasing first: the bits take the data's values
//   [51 5B 32 B3 b][data] write of b bits without erasing: a data bit 0 clears the card's bit, a 1
//                         leaves it (a bit cleared this way stays 0)
// Writes move the pointer past their bits; a write that reaches the identification bits is
// refused whole.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

#include "sim/card.h"
#include "sim/cards/bit_step.h"

namespace sim {

class Card8C : public Card {
 public:
  static constexpr int kBits = 1024;
  static constexpr int kIdentificationBits = 64;

  static constexpr uint8_t kRefusedStep = 0x30;       // no such step, or its data fall short
  static constexpr uint8_t kRefusedProtected = 0x31;  // the write reaches the identification bits

  // A fresh card: identification from `identification`, every other bit set.
  explicit Card8C(std::array<uint8_t, 8> identification = {0x38, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});

  std::string Family() const override { return "8c"; }
  // Synchronous reset: the first 32 bits.
  std::optional<std::vector<uint8_t>> Reset(ResetKind kind) override;
  void PowerOff() override;
  std::optional<std::vector<uint8_t>> ExecuteBitStep(std::span<const uint8_t> record) override;
  // The image is the tag "CCD8C001" and the 128 memory bytes.
  bool LoadImage(const std::string& path) override;
  bool SaveImage(const std::string& path) const override;

  // Inspection and set-up, safe while the line runs.
  std::vector<uint8_t> Memory() const;
  // `count` bits from `address`, packed.
  std::vector<uint8_t> Bits(int address, int count) const;
  int Pointer() const;

 private:
  std::vector<uint8_t> Write(const BitStep& step, bool erase);

  mutable std::mutex mutex_;
  BitMemory memory_{kBits};
  int pointer_ = 0;
};

}  // namespace sim
