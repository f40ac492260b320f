// Key schedules of single, two-key and three-key triple DES, in the two-word round-key packing the
// block functions read (see caldrenix.h). Key scheduling is done once per key, off the block path,
// so it works bit by bit straight from the permuted choices.
#include "cards/caldrenix.h"
#include "cards/crypto/des_tables.h"

namespace {

using namespace caldrenix::des;

constexpr int kStageWords = 32;

// Only mode 1 decrypts; every other value builds an encryption schedule. The two- and three-key
// functions normalise the mode first, so that a stray mode value never yields three encryptions.
constexpr bool IsDecryption(int16_t mode) { return mode == 1; }

uint32_t RotateHalf(uint32_t half28, int count) {
  return ((half28 << count) | (half28 >> (28 - count))) & 0x0FFFFFFFu;
}

void BuildStage(const uint8_t* key, bool decrypt, uint32_t* schedule) {
  // Permuted choice 1: C in bits 27..0 of `c`, D likewise; the parity bits are never read.
  uint32_t c = 0, d = 0;
  for (int i = 0; i < 56; ++i) {
    int index = kKeyBitsOfChoice1[i];
    uint32_t bit = (key[index / 8] >> (7 - index % 8)) & 1u;
    if (i < 28)
      c |= bit << (27 - i);
    else
      d |= bit << (55 - i);
  }
  for (int round = 0; round < 16; ++round) {
    uint64_t cd = (uint64_t{RotateHalf(c, kCumulativeShifts[round])} << 28) |
                  RotateHalf(d, kCumulativeShifts[round]);
    // Permuted choice 2 straight into the packing: round-key bit j belongs to 6-bit group
    // g = j / 6; odd groups G1, G3, G5, G7 (g even) go to the first word, the others to the
    // second, group pairs at bits 24-29, 16-21, 8-13, 0-5.
    uint32_t words[2] = {0, 0};
    for (int j = 0; j < 48; ++j) {
      if (!((cd >> (55 - kKeyBitsOfChoice2[j])) & 1u)) continue;
      int group = j / 6;
      words[group % 2] |= 1u << (8 * (3 - group / 2) + 5 - j % 6);
    }
    int position = decrypt ? 15 - round : round;
    schedule[2 * position] = words[0];
    schedule[2 * position + 1] = words[1];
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
