// DES as the standard writes it, bit by bit through its permutation tables: the card models' own
// cipher. It shares nothing with the card library's table-driven DES, so a fault on either side
// shows up as a code the card refuses instead of cancelling itself out.
#pragma once
#include <array>
#include <cstdint>

namespace sim {

using DesBlock = std::array<uint8_t, 8>;

// Single DES of one block under the 8-byte `key` (parity bits ignored).
DesBlock DesEncrypt(const uint8_t* key, const DesBlock& block);
DesBlock DesDecrypt(const uint8_t* key, const DesBlock& block);

// Two-key triple DES (K1 = key[0..7], K2 = key[8..15]): E_K1(D_K2(E_K1(block))).
DesBlock TripleDesEncrypt(const uint8_t* key, const DesBlock& block);

}  // namespace sim
