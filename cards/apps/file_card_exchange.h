// What the two file applications on processor cards (UNICID, UNICAMP) share: one card command
// through ICC_T0_APDU_Exchange with their fixed time-out, the rule for an accepted answer, file
// selection, an exact-length read, and the chained DES code their secured updates carry.
//
// The applications run chains of commands and read each answer at once: they need synchronous
// channels, and refuse asynchronous ones without sending anything.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cards/caldrenix.h"

namespace caldrenix {

// Every card command of the two applications waits up to 5000 ms.
constexpr int kFileCardTimeoutMs = 5000;

// The most command data one APDU carries on `channel`: 120 bytes in the reader's 0x46 record, 255
// (a one-byte P3) through PC/SC.
int MaxCommandData(int channel);

// The header of a command APDU.
struct CardCommand {
  uint8_t cla, ins, p1, p2, p3;
};

// The card's answer to one command. `response` holds `Count()` response bytes.
struct CardAnswer {
  int result = 0;          // ICC_T0_APDU_Exchange's result: response bytes + 2, or a code
  int sw1 = -1, sw2 = -1;  // -1 when no status word was delivered
  uint8_t response[CALDRENIX_APDU_SIZE] = {};

  int Count() const { return result >= 2 ? result - 2 : 0; }
  // The card took the command: an answer came with status 90 00 or 61xx (more data waiting).
  bool Accepted() const { return result > 0 && sw1 >= 0 && ((sw1 == 0x90 && sw2 == 0x00) || sw1 == 0x61); }
  // Status 90 00 exactly.
  bool Completed() const { return result > 0 && sw1 == 0x90 && sw2 == 0x00; }
};

// Sends `command` with `lc` bytes of `data` (lc 0 to MaxCommandData; `data` may be null when lc is
// 0). The caller has checked lc. On an asynchronous channel: nothing sent, result
// CALDRENIX_E_CARD_REFUSED.
CardAnswer SendCardCommand(int channel, const CardCommand& command, const uint8_t* data, int lc);

// Selects file `fileId` (sent high byte first) with CLA INS=A4 P1 P2 Lc=02: 0 when the card takes
// it (90 00 or 61xx), else CALDRENIX_E_CARD_REFUSED.
int SelectFileById(int channel, uint8_t cla, uint8_t p1, uint8_t p2, uint16_t fileId);

// Reads `count` bytes (1..255) with CLA B0 P1 P2 count into `out`: 0 when the card accepted the
// read and delivered exactly `count` bytes, else CALDRENIX_E_CARD_REFUSED (nothing beyond `count`
// is ever written to `out`).
int ReadExactly(int channel, uint8_t cla, uint8_t p1, uint8_t p2, int count, uint8_t* out);

// The block function of a key schedule: Des (single) or Des3 (triple).
using BlockCipher = int (*)(const uint8_t* input, uint8_t* output, const uint32_t* schedule);

// The chained code of `blocks` 8-byte blocks of `data`: the value starts as `start`, and for each
// block value = cipher(block XOR value) under `schedule` (an encryption schedule). The final value
// goes to `code` (8 bytes).
void ChainedCode(BlockCipher cipher, const uint32_t* schedule, const uint8_t* start, const uint8_t* data, size_t blocks,
                 uint8_t* code);

}  // namespace caldrenix
