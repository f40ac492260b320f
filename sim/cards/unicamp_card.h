// A UNICAMP card: files read in plain and updated under secure messaging, addressed in 4-byte
// words (P1 P2 = word address). Authentication with cipher key k (two-key triple DES, K1 K2) sends
// a host random R_H; the card draws a random R_C, derives the session key
// 3DES(K1,K2)(R_C) || 3DES(K2,K1)(R_C), and holds for GET RESPONSE its cryptogram (bytes 4-7 of
// 3DES(session)(R_H)) followed by R_C. A secured update of n bytes carries a 3-byte code: over
// 04 D6 P1 P2 n+3 and the data, zero-padded to 8-byte blocks, value = 3DES(session)(block XOR
// value) from zeros, code = value bytes 5-7. A wrong code is refused (69 88) and writes nothing; the
// session ends with the card's power or a new authentication.
//
//   00 A4 01 00 02 id       select dedicated file (3F00 the master file)   90 00 / 6A 82
//   00 A4 02 00 02 id       select elementary file of the current one       90 00 / 6A 82
//   00 B0 P1 P2 n           read n bytes at word P1 P2
//   80 28 00 P2 08 R_H      authenticate with key k, P2 = (2k + 2) | 20    61 0C / 6A 88 no such key
//   00 C0 00 00 0C          fetch the cryptogram and R_C
//   00 20 00 k 08 code      present code k (0-7)                             90 00 / 63 00 wrong
//   04 D6 P1 P2 n+3 data    secured update (69 82 without a session); plain 00 D6: 69 82
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/cards/processor_card.h"

namespace sim {

class UnicampCard : public ProcessorCard {
 public:
  static constexpr int kKeys = 8;

  std::string Family() const override { return "unicamp"; }

  // Cipher key `k` (0..7, else false).
  bool SetKey(int k, const std::array<uint8_t, 16>& key);
  // Presentation code `k` (0..7, else false).
  bool SetCode(int k, const std::array<uint8_t, 8>& code);
  // Code `k` was presented since the card was powered up.
  bool CodePresented(int k) const;
  // Secured updates refused for a wrong code, and codes refused, since construction.
  int RefusedCodes() const;
  // The card random of the last authentication.
  std::optional<std::array<uint8_t, 8>> LastCardRandom() const;

 protected:
  std::vector<uint8_t> Execute(const Command& command) override;
  void EndPoweredState() override {
    session_.reset();
    presented_.reset();
  }

 private:
  std::vector<uint8_t> Authenticate(const Command& command);
  std::vector<uint8_t> PresentCode(const Command& command);
  std::vector<uint8_t> SecuredUpdate(const Command& command);

  std::array<std::optional<std::array<uint8_t, 16>>, kKeys> keys_;
  std::array<std::optional<std::array<uint8_t, 8>>, kKeys> codes_;
  std::optional<std::array<uint8_t, 16>> session_;
  std::optional<std::array<uint8_t, 8>> lastCardRandom_;
  std::bitset<kKeys> presented_;
  int refusedCodes_ = 0;
};

}  // namespace sim
