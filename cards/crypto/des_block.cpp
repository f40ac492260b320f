// Single and triple DES on one 8-byte block. The halves are kept rotated left by one bit through
// the rounds so that every S-box input is six contiguous bits; one merged S-box/P table lookup per
// S-box per round, and the initial and final permutations are masked swaps.
#include <bit>
#include <cstring>

#include "cards/caldrenix.h"
#include "cards/crypto/des_tables.h"

namespace {

using namespace caldrenix::des;

constexpr int kStageWords = 32;

// Block halves are big-endian. One 32-bit move and a byte swap each way: written byte by byte,
// the compiler merges the eight output bytes through a long shift-and-OR sequence.
inline uint32_t LoadBigEndian(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}

inline void StoreBigEndian(uint32_t v, uint8_t* p) {
  if (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// f(R, K) for one round: the first key word meets R rotated right by 4 (S-boxes 1, 3, 5, 7), the
// second meets R itself (S-boxes 2, 4, 6, 8). The eight table words (disjoint bits, so OR and XOR
// agree) are combined as a tree of depth three rather than a chain of eight, since the rounds run
// one after another and this depth is on every round's path; alternating OR and XOR keeps the
// compiler from folding the tree back into a chain.
[[gnu::always_inline]] inline uint32_t RoundFunction(uint32_t right, const uint32_t* roundKey) {
  const auto& s = kMergedSubstitution;
  uint32_t odd = RotateRight(right, 4) ^ roundKey[0];
  uint32_t even = right ^ roundKey[1];
  uint32_t box13 = s[0][(odd >> 24) & 0x3f] | s[2][(odd >> 16) & 0x3f];
  uint32_t box57 = s[4][(odd >> 8) & 0x3f] | s[6][odd & 0x3f];
  uint32_t box24 = s[1][(even >> 24) & 0x3f] | s[3][(even >> 16) & 0x3f];
  uint32_t box68 = s[5][(even >> 8) & 0x3f] | s[7][even & 0x3f];
  return (box13 ^ box57) | (box24 ^ box68);
}

// Sixteen rounds as eight passes of two, the halves trading roles inside a pass; returns L16 in
// `left` and R16 in `right`. The halves travel by value so that they stay in registers.
[[gnu::always_inline]] inline Halves SixteenRounds(Halves h, const uint32_t* schedule) {
  uint32_t left = h.left, right = h.right;
#pragma GCC unroll 8
  for (int pass = 0; pass < 8; ++pass) {
    left ^= RoundFunction(right, schedule + 4 * pass);
    right ^= RoundFunction(left, schedule + 4 * pass + 2);
  }
  return {left, right};
}

}  // namespace

extern "C" {

CALDRENIX_API int Des(const uint8_t* input, uint8_t* output, const uint32_t* schedule) {
  if (input == output || !input || !output || !schedule) return CALDRENIX_E_ARGUMENT;
  Halves h = EnterRounds(LoadBigEndian(input), LoadBigEndian(input + 4));
  h = SixteenRounds(h, schedule);
  Halves out = LeaveRounds(h.left, h.right);
  StoreBigEndian(out.left, output);
  StoreBigEndian(out.right, output + 4);
  return 0;
}

CALDRENIX_API int Des3(const uint8_t* input, uint8_t* output, const uint32_t* schedule) {
  if (input == output || !input || !output || !schedule) return CALDRENIX_E_ARGUMENT;
  Halves h = EnterRounds(LoadBigEndian(input), LoadBigEndian(input + 4));
  // Between two stages the final and the next initial permutation cancel; what remains of them
  // is the exchange of the halves that ends every DES.
  h = SixteenRounds(h, schedule);
  h = SixteenRounds({h.right, h.left}, schedule + kStageWords);
  h = SixteenRounds({h.right, h.left}, schedule + 2 * kStageWords);
  Halves out = LeaveRounds(h.left, h.right);
  StoreBigEndian(out.left, output);
  StoreBigEndian(out.right, output + 4);
  return 0;
}

}  // extern "C"
