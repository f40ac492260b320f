// A three-wire memory card: 1024 bytes, each with a protect bit (set: the byte is read-only for
// good), an error counter at 1021 with eight attempts (one bit each) and a two-byte PSC at 1022.
//
// Writes are refused until the PSC was verified. A verification counts only after the host
// cleared one bit of the error counter (spending an attempt); when it matches, the card is
// unlocked and lets the counter be set back to 0xFF, and it stays unlocked until powered off (a
// reset does not lock it). A verification that does not match locks the card again and leaves
// the attempt spent. With the counter at 0 no verification succeeds any more.
//
// The reader hands over each 0x40 record whole; bits 6-7 of the command byte carry address bits
// 8-9 (except for 0xF2 and 0xCD):
//   read  [40][05][09][00][20][03][n][command][address][00]            -> [40][n][n bytes]
//   write [40][05][09][01][20][03][m][command][address][d0][d1..dm]    -> [40][00]
// with commands 0x0E read, 0x0C read with protect bits, 0x33 write, 0x31 write and protect,
// 0x30 protect a byte equal to the data, 0xF2 write error counter ([F2][FD][value]), 0xCD verify
// PSC ([CD][FE][first byte][second byte]). Reads wrap at address 1024. A read with protect bits
// sends nine-bit groups, least significant bit first: data byte i in stream bits 9i..9i+7, its
// protect bit in stream bit 9i+8; n counts raw bytes. A refused record is answered
// [01][40][reason] and changes nothing.
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>

#include "sim/card.h"
#include "sim/cards/synchronous_command.h"

namespace sim {

class ThreeWireCard : public Card {
 public:
  static constexpr std::array<uint8_t, 4> kAnswerToReset = {0x92, 0x23, 0x10, 0x91};
  static constexpr int kMemorySize = 1024;
  static constexpr int kErrorCounterAddress = 1021;
  static constexpr int kPscAddress = 1022;

  // Reasons in the error record of a refused command.
  static constexpr uint8_t kRefusedLocked = 0x10;     // the PSC has not been verified
  static constexpr uint8_t kRefusedProtected = 0x11;  // a byte is protected, or a protect-bit write does
                                                      // not match the byte it protects
  static constexpr uint8_t kRefusedCommand = 0x12;    // no such card command for this record, or not a
                                                      // three-wire record

  // A fresh card: every byte 0xFF (the counter too: eight attempts), nothing protected.
  explicit ThreeWireCard(std::array<uint8_t, 2> psc = {0xFF, 0xFF});

  std::string Family() const override { return "three-wire"; }
  std::optional<std::vector<uint8_t>> Reset(ResetKind kind) override;
  void PowerOff() override;
  std::optional<std::vector<uint8_t>> ExecuteSynchronous(std::span<const uint8_t> record) override;
  // The image is 1160 bytes: the tag "CCD3W001", the memory, then the protect bits (bit i of
  // byte j for address 8j + i). Loading locks the card.
  bool LoadImage(const std::string& path) override;
  bool SaveImage(const std::string& path) const override;

  // Inspection and set-up, safe while the line runs.
  std::vector<uint8_t> Memory() const;
  void SetMemory(int address, std::span<const uint8_t> bytes);
  bool Protected(int address) const;
  void SetProtected(int address, bool isProtected);
  uint8_t ErrorCounter() const;
  void SetErrorCounter(uint8_t counter);
  bool Unlocked() const;
  // The tearing fault of this card, and its count of writes.
  WriteTear& Tearing() { return tear_; }

 private:
  void LosePower();
  std::vector<uint8_t> Execute(const SynchronousCommand& parsed);
  std::vector<uint8_t> Read(int address, int count, bool withProtectBits) const;
  std::vector<uint8_t> Write(uint8_t command, int address, std::span<const uint8_t> data);
  std::vector<uint8_t> WriteErrorCounter(uint8_t value);
  std::vector<uint8_t> Verify(int addressByte, std::span<const uint8_t> data);
  uint8_t Visible(int address) const;

  mutable std::mutex mutex_;
  std::array<uint8_t, kMemorySize> memory_;
  std::bitset<kMemorySize> protected_;
  bool unlocked_ = false;
  bool comparisonArmed_ = false;  // a counter bit was cleared since the last verification
  WriteTear tear_;
};

}  // namespace sim
