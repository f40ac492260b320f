// A two-wire memory card: 256 bytes of main memory, a protection memory whose 32 bits make the
// first 32 bytes read-only one by one (bit cleared: read-only, for good), and a security memory
// holding a three-bit error counter and a three-byte PSC.
//
// Writes are refused until the PSC was compared successfully. A comparison counts only after the
// host cleared one bit of the error counter (spending an attempt); when it matches, the card is
// unlocked and lets the counter be set back to 7, and it stays unlocked until powered off (a
// reset does not lock it). A comparison that does not match locks the card again and leaves the
// attempt spent. With the counter at 0 no comparison succeeds any more.
//
// The reader hands over each 0x40 record whole:
//   read  [40][05][08][00][20][03][n][code][address][FF]            -> [40][n][n bytes]
//   write [40][05][08][01][20][03][m][code][address][d0][d1..dm]    -> [40][00]
// with codes 0x30 read main, 0x31 read security, 0x34 read protection, 0x38 update main,
// 0x39 update security, 0x3C write protection, 0x33 compare verification data. Reads wrap at the
// end of their memory. A refused record is answered [01][40][reason] and changes nothing.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

#include "sim/card.h"
#include "sim/cards/synchronous_command.h"

namespace sim {

class TwoWireCard : public Card {
 public:
  static constexpr std::array<uint8_t, 4> kAnswerToReset = {0xA2, 0x13, 0x10, 0x91};
  static constexpr int kMainMemorySize = 256;

  // Reasons in the error record of a refused command.
  static constexpr uint8_t kRefusedLocked = 0x10;     // the PSC has not been compared successfully
  static constexpr uint8_t kRefusedProtected = 0x11;  // a byte is read-only, or a protection write does
                                                      // not match the byte it protects
  static constexpr uint8_t kRefusedCommand = 0x12;    // no such card command for this record, or not a
                                                      // two-wire record

  // A fresh card: main memory 0xFF, nothing read-only, error counter 7 (three attempts).
  explicit TwoWireCard(std::array<uint8_t, 3> psc = {0xFF, 0xFF, 0xFF});

  std::string Family() const override { return "two-wire"; }
  std::optional<std::vector<uint8_t>> Reset(ResetKind kind) override;
  void PowerOff() override;
  std::optional<std::vector<uint8_t>> ExecuteSynchronous(std::span<const uint8_t> record) override;
  // The image is 272 bytes: the tag "CCD2W001", main memory, protection memory (4 bytes, bit i of
  // byte j for main byte 8j + i), error counter, PSC. Loading powers nothing but locks the card.
  bool LoadImage(const std::string& path) override;
  bool SaveImage(const std::string& path) const override;

  // Inspection and set-up, safe while the line runs.
  std::vector<uint8_t> MainMemory() const;
  void SetMainMemory(int address, std::span<const uint8_t> bytes);
  uint8_t ErrorCounter() const;
  void SetErrorCounter(uint8_t counter);
  std::array<uint8_t, 3> Psc() const;
  // Bit i set: main byte i (0..31) may be written.
  uint32_t ProtectionBits() const;
  void SetProtectionBits(uint32_t bits);
  bool Unlocked() const;
  // The tearing fault of this card, and its count of writes.
  WriteTear& Tearing() { return tear_; }

 private:
  void LosePower();
  std::vector<uint8_t> Read(uint8_t code, int address, int count) const;
  std::vector<uint8_t> Write(uint8_t code, int address, std::span<const uint8_t> data);
  std::vector<uint8_t> Compare(int address, std::span<const uint8_t> data);

  mutable std::mutex mutex_;
  std::array<uint8_t, kMainMemorySize> main_;
  uint32_t protection_ = 0xFFFFFFFF;
  uint8_t errorCounter_ = 0x07;
  std::array<uint8_t, 3> psc_;
  bool unlocked_ = false;
  bool comparisonArmed_ = false;  // a counter bit was cleared since the last comparison
  WriteTear tear_;
};

}  // namespace sim
