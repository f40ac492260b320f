// DES constant tables: the standard's own tables as published in FIPS PUB 46-3, and the tables the
// block and key-schedule code use, generated from them at compile time. Nothing here is typed in
// merged form; the static_asserts at the end tie the fast forms back to the standard's tables.
#pragma once
#include <array>
#include <cstdint>

namespace caldrenix::des {

// ---- The standard's tables (1-based bit numbers, bit 1 = most significant) ----------------------

inline constexpr std::array<uint8_t, 64> kInitialPermutation = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

inline constexpr std::array<uint8_t, 48> kExpansion = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

inline constexpr std::array<uint8_t, 32> kPermutation = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// S-box n, row r, column c at [n][16 * r + c].
inline constexpr uint8_t kSubstitution[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

inline constexpr std::array<uint8_t, 56> kPermutedChoice1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

inline constexpr std::array<uint8_t, 48> kPermutedChoice2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

inline constexpr std::array<uint8_t, 16> kLeftShifts = {1, 1, 2, 2, 2, 2, 2, 2,
                                                        1, 2, 2, 2, 2, 2, 2, 1};

// ---- Generated forms ----------------------------------------------------------------------------

inline constexpr uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline constexpr uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// How far each 28-bit half stands rotated left when round i takes its key.
inline constexpr auto kCumulativeShifts = [] {
  std::array<uint8_t, 16> total{};
  int sum = 0;
  for (int i = 0; i < 16; ++i) total[i] = static_cast<uint8_t>(sum += kLeftShifts[i]);
  return total;
}();

// ---- Key schedule -------------------------------------------------------------------------------
//
// The key is read as one big-endian 64-bit value (bit 1 of the standard = bit 63). The two 28-bit
// halves C and D of the key schedule travel together as `cd`: C in bits 55..28, D in bits 27..0,
// each half's first bit on top. A round key comes out in the two-word packing the block functions
// read: G1, G3, G5, G7 in bits 24-29, 16-21, 8-13, 0-5 of the first word, G2, G4, G6, G8 likewise
// in the second.

struct RoundKeyWords {
  uint32_t first;
  uint32_t second;
};

// Permuted choice 1 bit by bit: the parity bits are never read.
inline constexpr uint64_t ChooseKeyBits(uint64_t key) {
  uint64_t cd = 0;
  for (int i = 0; i < 56; ++i) {
    if (key & (uint64_t{1} << (64 - kPermutedChoice1[i]))) cd |= uint64_t{1} << (55 - i);
  }
  return cd;
}

// Permuted choice 2 bit by bit, straight into the packing: round-key bit j belongs to 6-bit
// group g = j / 6; groups G1, G3, G5, G7 (g even) go to the first word, the others to the second.
inline constexpr RoundKeyWords PackRoundKey(uint64_t cd) {
  uint32_t words[2] = {0, 0};
  for (int j = 0; j < 48; ++j) {
    if (!(cd & (uint64_t{1} << (56 - kPermutedChoice2[j])))) continue;
    int group = j / 6;
    words[group % 2] |= 1u << (8 * (3 - group / 2) + 5 - j % 6);
  }
  return {words[0], words[1]};
}

// Permuted choice 1 by table: the image of each key nibble (nibble 0 = the top four bits of key
// byte 0), to be ORed together. Sixteen lookups instead of 56 bit tests.
inline constexpr auto kChoice1ByNibble = [] {
  std::array<std::array<uint64_t, 16>, 16> table{};
  for (int nibble = 0; nibble < 16; ++nibble) {
    for (uint64_t value = 0; value < 16; ++value)
      table[nibble][value] = ChooseKeyBits(value << (60 - 4 * nibble));
  }
  return table;
}();

// Permuted choice 2 by table, seven bits of a half at a time (group 0 = the top seven bits).
// C only feeds G1-G4, which sit in the upper 16 bits of both words, and D only G5-G8, in the
// lower 16 bits; so one 32-bit entry carries both words' share: for C the first word's upper half
// on top and the second word's upper half below, for D the first word's lower half on top and the
// second word's lower half below. Eight lookups per round key instead of 48 bit tests.
inline constexpr auto kRoundKeyFromC = [] {
  std::array<std::array<uint32_t, 128>, 4> table{};
  for (int group = 0; group < 4; ++group) {
    for (uint64_t value = 0; value < 128; ++value) {
      RoundKeyWords w = PackRoundKey(value << (28 + 21 - 7 * group));
      table[group][value] = (w.first & 0xFFFF0000u) | (w.second >> 16);
    }
  }
  return table;
}();
inline constexpr auto kRoundKeyFromD = [] {
  std::array<std::array<uint32_t, 128>, 4> table{};
  for (int group = 0; group < 4; ++group) {
    for (uint64_t value = 0; value < 128; ++value) {
      RoundKeyWords w = PackRoundKey(value << (21 - 7 * group));
      table[group][value] = (w.first << 16) | (w.second & 0xFFFFu);
    }
  }
  return table;
}();

// The round key of halves c and d (28 bits each) from the permuted-choice-2 tables.
inline constexpr RoundKeyWords LookUpRoundKey(uint32_t c, uint32_t d) {
  uint32_t fromC = kRoundKeyFromC[0][c >> 21] | kRoundKeyFromC[1][(c >> 14) & 0x7F] |
                   kRoundKeyFromC[2][(c >> 7) & 0x7F] | kRoundKeyFromC[3][c & 0x7F];
  uint32_t fromD = kRoundKeyFromD[0][d >> 21] | kRoundKeyFromD[1][(d >> 14) & 0x7F] |
                   kRoundKeyFromD[2][(d >> 7) & 0x7F] | kRoundKeyFromD[3][d & 0x7F];
  return {(fromC & 0xFFFF0000u) | (fromD >> 16), (fromC << 16) | (fromD & 0xFFFFu)};
}

// The Feistel halves are kept rotated left by one bit: then S-box 1 reads bits 24-29 of the right
// half rotated right by 4, S-box 3 bits 16-21, 5 bits 8-13, 7 bits 0-5, and S-boxes 2, 4, 6, 8 the
// same positions of the unrotated half: every S-box input is six contiguous bits. A merged table
// entry is therefore P of the S-box output, in that same rotated form, ready to XOR into a half.
inline constexpr auto kMergedSubstitution = [] {
  std::array<std::array<uint32_t, 64>, 8> table{};
  for (int box = 0; box < 8; ++box) {
    for (int input = 0; input < 64; ++input) {
      int row = ((input >> 4) & 2) | (input & 1);
      int column = (input >> 1) & 0xF;
      uint32_t boxOutput = static_cast<uint32_t>(kSubstitution[box][16 * row + column])
                           << (28 - 4 * box);
      uint32_t permuted = 0;
      for (int bit = 0; bit < 32; ++bit) {
        if (boxOutput & (0x80000000u >> (kPermutation[bit] - 1))) permuted |= 0x80000000u >> bit;
      }
      table[box][input] = RotateLeft(permuted, 1);
    }
  }
  return table;
}();

// ---- Initial and final permutation as masked swaps ----------------------------------------------

struct Halves {
  uint32_t left;
  uint32_t right;
};

// Exchanges the bits of `a` selected by `mask` << shift with the bits of `b` selected by `mask`.
inline constexpr void SwapBits(uint32_t& a, uint32_t& b, int shift, uint32_t mask) {
  uint32_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

// Initial permutation of the block (left = bytes 0-3, right = bytes 4-7, big-endian), leaving both
// halves rotated left by one bit as the rounds want them.
inline constexpr Halves EnterRounds(uint32_t left, uint32_t right) {
  SwapBits(left, right, 4, 0x0f0f0f0fu);
  SwapBits(left, right, 16, 0x0000ffffu);
  SwapBits(right, left, 2, 0x33333333u);
  SwapBits(right, left, 8, 0x00ff00ffu);
  right = RotateLeft(right, 1);
  uint32_t t = (left ^ right) & 0xaaaaaaaau;
  left ^= t;
  right ^= t;
  left = RotateLeft(left, 1);
  return {left, right};
}

// Inverse of EnterRounds applied to the halves exchanged, as DES ends: the last round leaves L16 in
// `left` and R16 in `right`, and the output block is the final permutation of R16 L16.
inline constexpr Halves LeaveRounds(uint32_t left, uint32_t right) {
  uint32_t high = RotateRight(right, 1);
  uint32_t low = left;
  uint32_t t = (high ^ low) & 0xaaaaaaaau;
  high ^= t;
  low ^= t;
  low = RotateRight(low, 1);
  SwapBits(low, high, 8, 0x00ff00ffu);
  SwapBits(low, high, 2, 0x33333333u);
  SwapBits(high, low, 16, 0x0000ffffu);
  SwapBits(high, low, 4, 0x0f0f0f0fu);
  return {high, low};
}

// ---- Compile-time checks against the standard's tables ------------------------------------------

namespace check {

inline constexpr uint64_t Join(Halves h) { return (uint64_t{h.left} << 32) | h.right; }

inline constexpr uint64_t PermuteBits(uint64_t block, const std::array<uint8_t, 64>& table) {
  uint64_t out = 0;
  for (int i = 0; i < 64; ++i) {
    if (block & (uint64_t{1} << (64 - table[i]))) out |= uint64_t{1} << (63 - i);
  }
  return out;
}

inline constexpr std::array<uint8_t, 64> kFinalPermutation = [] {
  std::array<uint8_t, 64> inverse{};
  for (int i = 0; i < 64; ++i) inverse[kInitialPermutation[i] - 1] = static_cast<uint8_t>(i + 1);
  return inverse;
}();

inline constexpr bool InitialPermutationMatches() {
  for (int bit = 0; bit < 64; ++bit) {
    uint64_t block = uint64_t{1} << bit;
    Halves h = EnterRounds(static_cast<uint32_t>(block >> 32), static_cast<uint32_t>(block));
    Halves unrotated{RotateRight(h.left, 1), RotateRight(h.right, 1)};
    if (Join(unrotated) != PermuteBits(block, kInitialPermutation)) return false;
  }
  return true;
}

// The rounds end with L16 in `left` and R16 in `right`; the output is FP(R16 L16).
inline constexpr bool FinalPermutationMatches() {
  for (int bit = 0; bit < 64; ++bit) {
    uint64_t preOutput = uint64_t{1} << bit;
    uint32_t r16 = static_cast<uint32_t>(preOutput >> 32);
    uint32_t l16 = static_cast<uint32_t>(preOutput);
    Halves out = LeaveRounds(RotateLeft(l16, 1), RotateLeft(r16, 1));
    if (Join(out) != PermuteBits(preOutput, kFinalPermutation)) return false;
  }
  return true;
}

// Standard bit number (1..32) of the right half found at bit `position` of the half rotated left
// by one and then right by `extraRotation`.
inline constexpr int HalfBitAt(int position, int extraRotation) {
  int rotatedPosition = (position + extraRotation) % 32;
  return (32 - rotatedPosition) % 32 + 1;
}

// Every S-box reads, bit by bit, the right-half bits the expansion E gives it.
inline constexpr bool ExpansionMatches() {
  for (int box = 0; box < 8; ++box) {
    int rotation = box % 2 == 0 ? 4 : 0;
    int lowest = 24 - 8 * (box / 2);
    for (int k = 0; k < 6; ++k) {
      if (HalfBitAt(lowest + 5 - k, rotation) != kExpansion[6 * box + k]) return false;
    }
  }
  return true;
}

// Both permuted choices copy bits, so comparing the tables with the bit-by-bit forms on every
// single set bit compares them on every input. For the round-key tables this also proves that C
// reaches only the upper and D only the lower 16 bits of both words, which the packing relies on.
inline constexpr bool KeyChoice1TablesMatch() {
  for (int bit = 0; bit < 64; ++bit) {
    uint64_t key = uint64_t{1} << bit;
    uint64_t cd = 0;
    for (int nibble = 0; nibble < 16; ++nibble)
      cd |= kChoice1ByNibble[nibble][(key >> (60 - 4 * nibble)) & 0xF];
    if (cd != ChooseKeyBits(key)) return false;
  }
  return true;
}

inline constexpr bool RoundKeyTablesMatch() {
  for (int bit = 0; bit < 56; ++bit) {
    uint64_t cd = uint64_t{1} << bit;
    RoundKeyWords byTable = LookUpRoundKey(static_cast<uint32_t>(cd >> 28),
                                           static_cast<uint32_t>(cd & 0x0FFFFFFFu));
    RoundKeyWords bitwise = PackRoundKey(cd);
    if (byTable.first != bitwise.first || byTable.second != bitwise.second) return false;
  }
  return true;
}

}  // namespace check

static_assert(check::InitialPermutationMatches(),
              "masked swaps differ from the initial permutation");
static_assert(check::FinalPermutationMatches(), "masked swaps differ from the final permutation");
static_assert(check::ExpansionMatches(), "S-box inputs differ from the expansion E");
static_assert(check::KeyChoice1TablesMatch(), "nibble tables differ from permuted choice 1");
static_assert(check::RoundKeyTablesMatch(), "round-key tables differ from permuted choice 2");
static_assert(kCumulativeShifts[15] == 28, "the key halves make one full turn over 16 rounds");

}  // namespace caldrenix::des
