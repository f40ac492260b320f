#include "sim/cards/authentication_cipher.h"

#include <cstddef>
#include <vector>

namespace sim {
namespace {

// One register of the cipher: `cells` of `bits` bits. Each clock shifts the cells up by one,
// XORs the input into cell `inputCell` and feeds cell 0 with cell `sumCell` plus the old last cell
// (rotated left by one within its bits where `rotate`), reduced modulo 2^bits - 1.
struct ShiftRegister {
  int bits;
  int inputCell;
  int sumCell;
  bool rotate;
  std::vector<unsigned> cells;

  void Clock(unsigned input) {
    const unsigned mask = (1u << bits) - 1;
    const unsigned last = cells.back();
    const unsigned feedback = rotate ? (((last << 1) | (last >> (bits - 1))) & mask) : last;
    for (std::size_t k = cells.size() - 1; k > 0; --k) cells[k] = cells[k - 1];
    cells[static_cast<std::size_t>(inputCell)] ^= input;
    unsigned sum = cells[static_cast<std::size_t>(sumCell)] + feedback;
    // The card reduces only sums above the modulus, and never to 0.
    if (sum > mask) {
      sum %= mask;
      if (sum == 0) sum = mask;
    }
    cells[0] = sum;
  }
};

class CardCipher {
 public:
  void Feed(uint8_t x) {
    r_.Clock(x & 0x1Fu);
    s_.Clock(((x << 3) & 0x7Fu) | ((x >> 5) & 0x07u));
    t_.Clock((x >> 3) & 0x1Fu);
  }
  // Two clocks without input; the nibble after the second is the output.
  uint8_t Nibble() {
    Feed(0);
    Feed(0);
    const unsigned s0 = s_.cells[0];
    const unsigned mixed = ((r_.cells[0] ^ r_.cells[4]) & ~s0) | (s0 & (t_.cells[0] ^ t_.cells[3]));
    return static_cast<uint8_t>(mixed & 0x0F);
  }
  uint8_t Byte() {
    const uint8_t high = Nibble();
    return static_cast<uint8_t>((high << 4) | Nibble());
  }

 private:
  ShiftRegister r_{5, 3, 4, true, std::vector<unsigned>(7, 0)};
  ShiftRegister s_{7, 5, 6, true, std::vector<unsigned>(7, 0)};
  ShiftRegister t_{5, 2, 3, false, std::vector<unsigned>(5, 0)};
};

}  // namespace

AuthenticationResult RunAuthenticationCipher(const Block8& cryptogram, const Block8& seed, const Block8& challenge) {
  CardCipher cipher;
  for (int i = 0; i < 4; ++i) {
    cipher.Feed(cryptogram[2 * i]);
    cipher.Feed(cryptogram[2 * i + 1]);
    cipher.Feed(challenge[i]);
  }
  for (int i = 0; i < 4; ++i) {
    cipher.Feed(seed[2 * i]);
    cipher.Feed(seed[2 * i + 1]);
    cipher.Feed(challenge[4 + i]);
  }
  AuthenticationResult result{};
  for (int i = 0; i < 8; ++i) {
    result.newCryptogram[i] = cipher.Byte();
    result.hostAnswer[i] = cipher.Byte();
  }
  return result;
}

}  // namespace sim
