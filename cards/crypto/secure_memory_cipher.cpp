#include "cards/crypto/secure_memory_cipher.h"

namespace caldrenix {

namespace {

// A cell's sum above the modulus is reduced modulo it, and a reduction that lands on 0 gives the
// modulus itself, as the card computes it. A sum of 0 (all cells still clear) is not above the
// modulus and stays 0.
uint8_t Reduce(unsigned sum, unsigned modulus) {
  if (sum <= modulus) return static_cast<uint8_t>(sum);
  unsigned reduced = sum % modulus;
  return static_cast<uint8_t>(reduced == 0 ? modulus : reduced);
}

uint8_t RotateLeft5(uint8_t v) { return static_cast<uint8_t>(((v << 1) | (v >> 4)) & 0x1F); }
uint8_t RotateLeft7(uint8_t v) { return static_cast<uint8_t>(((v << 1) | (v >> 6)) & 0x7F); }

}  // namespace

void SecureMemoryCipher::Clock(uint8_t input) {
  uint8_t inR = input & 0x1F;
  uint8_t inT = (input >> 3) & 0x1F;
  uint8_t inS = static_cast<uint8_t>(((input << 3) & 0x7F) | ((input >> 5) & 0x07));
  uint8_t* r = registers_.r;
  uint8_t* s = registers_.s;
  uint8_t* t = registers_.t;

  uint8_t u = RotateLeft5(r[6]);
  r[6] = r[5];
  r[5] = r[4];
  r[4] = r[3];
  r[3] = r[2] ^ inR;
  r[2] = r[1];
  r[1] = r[0];
  r[0] = Reduce(r[4] + u, 31);

  uint8_t v = RotateLeft7(s[6]);
  s[6] = s[5];
  s[5] = s[4] ^ inS;
  s[4] = s[3];
  s[3] = s[2];
  s[2] = s[1];
  s[1] = s[0];
  s[0] = Reduce(s[6] + v, 127);

  uint8_t w = t[4];
  t[4] = t[3];
  t[3] = t[2];
  t[2] = t[1] ^ inT;
  t[1] = t[0];
  t[0] = Reduce(t[3] + w, 31);
}

uint8_t SecureMemoryCipher::OutputNibble() const {
  const Registers& g = registers_;
  return static_cast<uint8_t>((((g.r[0] ^ g.r[4]) & ~g.s[0]) | (g.s[0] & (g.t[0] ^ g.t[3]))) &
                              0x0F);
}

uint8_t SecureMemoryCipher::NextNibble() {
  Clock(0);
  Clock(0);
  return OutputNibble();
}

void SecureMemoryCipher::Restore(const Registers& saved) {
  for (int i = 0; i < 7; ++i) registers_.r[i] = saved.r[i] & 0x1F;
  for (int i = 0; i < 7; ++i) registers_.s[i] = saved.s[i] & 0x7F;
  for (int i = 0; i < 5; ++i) registers_.t[i] = saved.t[i] & 0x1F;
}

void SecureMemoryCipher::Authenticate(const uint8_t cryptogram[8], const uint8_t seed[8],
                                      const uint8_t challenge[8], uint8_t answer[8],
                                      uint8_t expected[8]) {
  Clear();
  for (int i = 0; i < 4; ++i) {
    Clock(cryptogram[2 * i]);
    Clock(cryptogram[2 * i + 1]);
    Clock(challenge[i]);
  }
  for (int i = 0; i < 4; ++i) {
    Clock(seed[2 * i]);
    Clock(seed[2 * i + 1]);
    Clock(challenge[4 + i]);
  }
  // Per byte position the expected cryptogram byte comes first, then the answer byte; each byte
  // is two nibbles, high nibble first.
  for (int i = 0; i < 8; ++i) {
    uint8_t high = NextNibble();
    expected[i] = static_cast<uint8_t>((high << 4) | NextNibble());
    high = NextNibble();
    answer[i] = static_cast<uint8_t>((high << 4) | NextNibble());
  }
}

}  // namespace caldrenix
