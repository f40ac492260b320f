// A Euro counter card: 256 bits behind an address pointer that only a reset puts back to bit 0
// and clock pulses move on. Bits can only be cleared by a write (a data bit 0 clears the card's
// bit, a 1 leaves it); only a reload sets bits again.
//
//   bits   0..63   identification: written only while the card is being personalised (after
//                  its transport code was accepted, until it loses power)
//   bits  64..79   transport attempts: presenting the transport code first takes one of them
//   bits  80..119  the counter: five stages of eight bits, stage 0 first; the value is the sum of
//                  the ones of stage k times 8^(4 - k). Clearing a bit spends units; a reload
//                  clears a bit of stage 0..3 and fills the next stage with ones (a carry).
//   bits 120..255  free for writes
//
// The steps it takes (F, 0x80, may be set in p1 of every step but the reset):
//   [00 00 21 00 n] reset: pointer to bit 0      [00 00 20 00 00] end of reset
//   [F 00 20 20 a] a clock pulses                [F 60 20 20 b] read b bits
//   [F|15 52 A0 20 b][data] and [F|01 52 A0 20 b][data]  write b bits
//   [F|11 52 A0 20 02][00] reload at the pointer (the pointer moves past the bit)
//   [F|11 D0 40 40 30][6 bytes] authentication: answers a two-byte certificate of the challenge
//                  and the counter under the card's key
//   [F|11 D0 40 40 1A][4 bytes] transport code at bit 80: the first 26 bits are compared, and
//                  only after an attempt bit was cleared since the last reset
// Reads and writes move the pointer past their bits.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

#include "sim/card.h"
#include "sim/cards/bit_step.h"

namespace sim {

class EuroCounterCard : public Card {
 public:
  static constexpr int kBits = 256;
  static constexpr int kAttemptBits = 64;
  static constexpr int kTransportCodeAddress = 80;
  static constexpr int kCounterAddress = 80;
  static constexpr int kStages = 5;
  static constexpr int kFreeAddress = 120;

  // Reasons in the refusal of a step.
  static constexpr uint8_t kRefusedStep = 0x20;       // no such step, or its data fall short
  static constexpr uint8_t kRefusedLocked = 0x21;     // identification bits outside personalisation
  static constexpr uint8_t kRefusedReload = 0x22;     // no counter bit of stage 0..3 set at the pointer
  static constexpr uint8_t kRefusedNotArmed = 0x23;   // transport code: no attempt taken, or not at bit 80
  static constexpr uint8_t kRefusedCode = 0x24;       // transport code: wrong

  // A fresh card: every bit set (a full counter), identification from `identification`.
  explicit EuroCounterCard(std::array<uint8_t, 8> identification = {0x45, 0x55, 0x52, 0x4F, 0x00, 0x00, 0x00, 0x01},
                           std::array<uint8_t, 4> transportCode = {0xFF, 0xFF, 0xFF, 0xFF},
                           std::array<uint8_t, 6> key = {0x4B, 0x45, 0x59, 0x30, 0x31, 0x32});

  std::string Family() const override { return "euro-counter"; }
  // Synchronous reset: the first 32 bits.
  std::optional<std::vector<uint8_t>> Reset(ResetKind kind) override;
  void PowerOff() override;
  std::optional<std::vector<uint8_t>> ExecuteBitStep(std::span<const uint8_t> record) override;
  // The image is the tag "CCDEU001", the 32 memory bytes, the transport code and the key.
  bool LoadImage(const std::string& path) override;
  bool SaveImage(const std::string& path) const override;

  // Inspection and set-up, safe while the line runs.
  std::vector<uint8_t> Memory() const;
  void SetBits(int address, int count, bool value);
  int CounterValue() const;
  int Pointer() const;
  bool Personalising() const;
  // The certificate the card answers to `challenge`, as it stands now.
  std::array<uint8_t, 2> Certificate(std::span<const uint8_t, 6> challenge) const;

 private:
  std::vector<uint8_t> Write(const BitStep& step);
  std::vector<uint8_t> Reload();
  std::vector<uint8_t> PresentTransportCode(const BitStep& step);
  std::array<uint8_t, 2> CertificateLocked(std::span<const uint8_t> challenge) const;

  mutable std::mutex mutex_;
  BitMemory memory_{kBits};
  std::array<uint8_t, 4> transportCode_;
  std::array<uint8_t, 6> key_;
  int pointer_ = 0;
  bool armed_ = false;  // an attempt bit was cleared since the last reset
  bool personalising_ = false;
};

}  // namespace sim
