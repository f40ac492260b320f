// An I2C-bus EEPROM card. Its size in kbit decides the addressing, as on the bus: up to 16 kbit
// one address byte, with address bits 8-10 in bits 1-3 of the device code; above, two address
// bytes behind a plain device code.
//
//   write [40][05][10][05][A0][02][n][A0 | a10-8 << 1][a7-0][n bytes]        (up to 16 kbit)
//         [40][05][20][05][A0][03][n][A0][a15-8][a7-0][n bytes]              (above 16 kbit)
//   read  the same with [00][20] as the fourth and fifth bytes and no data, or [01][n][A1] to read
//         on from the card's current address                            -> [40][n][n bytes]
//
// A write fills one page: bytes beyond the page's end wrap to its start, as the chip's page
// buffer does. A read runs on through the whole memory and wraps at its end. Both leave the
// current address behind the last byte. A record the card does not take (a device command of the
// other addressing, an address beyond the memory, a write over 100 bytes) is answered
// [01][40][kRefusedCommand] and changes nothing.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/card.h"

namespace sim {

class I2CEepromCard : public Card {
 public:
  static constexpr uint8_t kRefusedCommand = 0x12;

  // `kbit` 1..512 (2 kbit is 256 bytes); `pageSize` a power of two (8, 16, 32, 64). A fresh card
  // holds 0xFF everywhere.
  explicit I2CEepromCard(int kbit = 16, int pageSize = 16);

  std::string Family() const override { return "i2c"; }
  // An I2C card has no answer-to-reset: the reader reads FF FF FF FF from the bus.
  std::optional<std::vector<uint8_t>> Reset(ResetKind kind) override;
  std::optional<std::vector<uint8_t>> ExecuteSynchronous(std::span<const uint8_t> record) override;
  // The image is the tag "CCDI2C01", the size in kbit (2 bytes, high first), then the memory.
  bool LoadImage(const std::string& path) override;
  bool SaveImage(const std::string& path) const override;

  bool TwoByteAddressing() const { return twoByteAddressing_; }
  std::vector<uint8_t> Memory() const;
  void SetMemory(int address, std::span<const uint8_t> bytes);

 private:
  mutable std::mutex mutex_;
  std::vector<uint8_t> memory_;
  int pageSize_;
  bool twoByteAddressing_;
  int current_ = 0;  // the address the next read continues from
};

}  // namespace sim
