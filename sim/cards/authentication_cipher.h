// The card side of the secure-memory cards' mutual authentication: the stream cipher the card runs
// over its cryptogram, its secret seed and the host's challenge. Written for the simulator on its
// own, from the card's description, so that a fault of the host's cipher cannot cancel itself out.
#pragma once
#include <array>
#include <cstdint>

namespace sim {

using Block8 = std::array<uint8_t, 8>;

struct AuthenticationResult {
  Block8 hostAnswer;     // what the host must send to be accepted
  Block8 newCryptogram;  // bytes 1-7 become the card's cryptogram after a success
};

// `cryptogram`: the card's attempts counter followed by its 7-byte cryptogram; `seed` the card's
// secret; `challenge` the host's random challenge.
AuthenticationResult RunAuthenticationCipher(const Block8& cryptogram, const Block8& seed, const Block8& challenge);

}  // namespace sim
