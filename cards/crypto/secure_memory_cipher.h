// Host side of the secure-memory cards' authentication cipher, internal to the library.
//
// Card and host run the same small stream cipher over the card's cryptogram, the shared seed and
// a random challenge. From those three 8-byte inputs the host gets the answer it sends the card
// and the cryptogram the card is expected to hold afterwards. The state is three short registers
// of 5- and 7-bit cells, kept in one object; one computation at a time per object.
#pragma once
#include <cstdint>

namespace caldrenix {

class SecureMemoryCipher {
 public:
  // The cells; only the low 5 bits (r, t) or 7 bits (s) are ever set.
  struct Registers {
    uint8_t r[7];
    uint8_t s[7];
    uint8_t t[5];
  };

  // `cryptogram` is the card's byte at configuration address 32 followed by its 7-byte
  // cryptogram; `seed` the 8-byte shared secret; `challenge` the 8-byte random challenge.
  // Writes the 8-byte host answer to `answer` and the expected new cryptogram to `expected`
  // (bytes 1-7 are what the card's configuration bytes 33-39 must then hold). Starts from a
  // cleared state every time, so the result depends on the three inputs alone.
  void Authenticate(const uint8_t cryptogram[8], const uint8_t seed[8], const uint8_t challenge[8],
                    uint8_t answer[8], uint8_t expected[8]);

  // The single steps, for callers that follow the card clock by clock.
  void Clear() { registers_ = Registers{}; }
  void Clock(uint8_t input);
  // Clocks twice with input 0 and returns the second output nibble (0..15).
  uint8_t NextNibble();

  const Registers& State() const { return registers_; }
  // Continues from saved register contents (cells are masked to their widths).
  void Restore(const Registers& saved);

 private:
  uint8_t OutputNibble() const;

  Registers registers_{};
};

}  // namespace caldrenix
