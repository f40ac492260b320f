// Key schedules of single, two-key and three-key triple DES, in the two-word round-key packing the
// block functions read (see caldrenix.h). Both permuted choices go through tables generated from
// the standard's at compile time (des_tables.h), so a key costs 16 + 16 * 8 lookups, no bit loops.
#include <bit>
#include <cstring>

#include "cards/caldrenix.h"
#include "cards/crypto/des_tables.h"

namespace {

using namespace caldrenix::des;

constexpr int kStageWords = 32;

// Only mode 1 decrypts; every other value builds an encryption schedule. The two- and three-key
// functions normalise the mode first, so that a stray mode value never yields three encryptions.
constexpr bool IsDecryption(int16_t mode) { return mode == 1; }

inline uint32_t RotateHalf(uint32_t half28, int count) {
  return ((half28 << count) | (half28 >> (28 - count))) & 0x0FFFFFFFu;
}

inline uint64_t LoadKey(const uint8_t* key) {
  uint64_t v;
  std::memcpy(&v, key, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

void BuildStage(const uint8_t* key, bool decrypt, uint32_t* schedule) {
  uint64_t bits = LoadKey(key);
  uint64_t cd = 0;
#pragma GCC unroll 16
  for (int nibble = 0; nibble < 16; ++nibble)
    cd |= kChoice1ByNibble[nibble][(bits >> (60 - 4 * nibble)) & 0xF];
  const uint32_t c = static_cast<uint32_t>(cd >> 28), d = static_cast<uint32_t>(cd) & 0x0FFFFFFFu;
  // Each round rotates the original halves by its cumulative count rather than rotating the
  // previous round's halves, so the sixteen round keys do not wait on one another.
  uint32_t* out = decrypt ? schedule + 30 : schedule;
  const int step = decrypt ? -2 : 2;
#pragma GCC unroll 16
  for (int round = 0; round < 16; ++round) {
    RoundKeyWords words = LookUpRoundKey(RotateHalf(c, kCumulativeShifts[round]),
                                         RotateHalf(d, kCumulativeShifts[round]));
    out[step * round] = words.first;
    out[step * round + 1] = words.second;
  }
}

int BuildTripleSchedule(const uint8_t* k1, const uint8_t* k2, const uint8_t* k3, int16_t mode,
                        uint32_t* schedule) {
  if (!k1 || !schedule) return CALDRENIX_E_ARGUMENT;
  // Encryption runs E_K1, D_K2, E_K3; its inverse runs D_K3, E_K2, D_K1.
  bool decrypt = IsDecryption(mode);
  BuildStage(decrypt ? k3 : k1, decrypt, schedule);
  BuildStage(k2, !decrypt, schedule + kStageWords);
  BuildStage(decrypt ? k1 : k3, decrypt, schedule + 2 * kStageWords);
  return 0;
}

}  // namespace

extern "C" {

CALDRENIX_API int DesKey(const uint8_t* key, int16_t mode, uint32_t* schedule) {
  if (!key || !schedule) return CALDRENIX_E_ARGUMENT;
  BuildStage(key, IsDecryption(mode), schedule);
  return 0;
}

CALDRENIX_API int Des2Key(const uint8_t* key, int16_t mode, uint32_t* schedule) {
  if (!key) return CALDRENIX_E_ARGUMENT;
  return BuildTripleSchedule(key, key + 8, key, mode, schedule);
}

CALDRENIX_API int Des3Key(const uint8_t* key, int16_t mode, uint32_t* schedule) {
  if (!key) return CALDRENIX_E_ARGUMENT;
  return BuildTripleSchedule(key, key + 8, key + 16, mode, schedule);
}

}  // extern "C"
