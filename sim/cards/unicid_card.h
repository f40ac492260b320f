// A UNICID identification card: class A0, dedicated files holding elementary files, plain reads,
// and updates secured with a single-DES chained code. An update must follow a GET CHALLENGE at
// once; its data are A0 D6 P1 P2 L CC tag-high tag-low, the L bytes zero-padded to a multiple of 8,
// and the code: the value starts as the challenge, and each 8-byte block makes it
// DES(block XOR value) under the card's key. A wrong code is refused (69 82) and writes nothing.
//
//   A0 A4 01 F1 02 id   select dedicated file (3F00 the master file)   90 00 / 6A 82
//   A0 A4 02 F1 02 id   select elementary file of the current one       90 00 / 6A 82
//   A0 B0 P1 P2 n       read n bytes at byte offset P1 P2
//   A0 84 00 00 08      challenge
//   A0 D6 P1 P2 n data  secured update (69 85 without a challenge just before, 67 00 a length that
//                       does not add up, 6A 80 a header that does not repeat the command's)
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/cards/processor_card.h"
#include "sim/cards/reference_des.h"

namespace sim {

class UnicidCard : public ProcessorCard {
 public:
  // The key of a fresh card: the application's default key.
  static constexpr std::array<uint8_t, 8> kDefaultKey = {0x52, 0x07, 0x3B, 0xE1, 0x6C, 0x2A, 0x90, 0x4D};

  std::string Family() const override { return "unicid"; }

  void SetKey(const std::array<uint8_t, 8>& key);
  // Secured updates refused for a wrong code since construction.
  int RefusedCodes() const;
  // The tag of the last accepted update.
  std::optional<uint16_t> LastTag() const;

 protected:
  std::vector<uint8_t> Execute(const Command& command) override;
  void EndPoweredState() override { challenge_.reset(); }

 private:
  std::vector<uint8_t> SecuredUpdate(const Command& command, const std::optional<DesBlock>& challenge);

  std::array<uint8_t, 8> key_ = kDefaultKey;
  std::optional<DesBlock> challenge_;  // valid for the command right after GET CHALLENGE
  int refusedCodes_ = 0;
  std::optional<uint16_t> lastTag_;
};

}  // namespace sim
