/* Caldrenix: the card-command library.
 *
 * Builds the reader's command records for every card family, parses the answers, and carries
 * DES/3DES, the table checksums and the card applications. Reaches the reader only through the
 * link library (brevon.h). Plain C interface; negative results are failures.
 */
#ifndef CALDRENIX_H
#define CALDRENIX_H

#include <stdint.h>

#if defined(__GNUC__)
#define CALDRENIX_API __attribute__((visibility("default")))
#else
#define CALDRENIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- DES and triple DES, checksums ---- */

/* DES key schedule (DesKey): 32 uint32_t words (128 bytes) that the caller allocates and owns; the
 * 16 round keys in the order the rounds use them (reversed for decryption), two words per round.
 * Each 48-bit round key is cut into 6-bit groups G1..G8 (G1 feeds S-box 1): the first word holds
 * G1 in bits 24-29, G3 in bits 16-21, G5 in bits 8-13, G7 in bits 0-5; the second word holds G2,
 * G4, G6, G8 at the same places; all other bits are 0. A triple-DES schedule (Des2Key, Des3Key) is
 * 96 words: three such schedules, applied in order. `mode` 1 builds a decryption schedule, any
 * other value an encryption schedule. The parity bit (least significant bit) of every key byte is
 * ignored. A schedule may be shared by any number of threads for Des/Des3. */

/* Builds the single-DES schedule of the 8-byte `key` into `schedule` (32 words).
 * Returns 0, or -1 (nothing written) when `key` or `schedule` is null. */
CALDRENIX_API int DesKey(const uint8_t *key, int16_t mode, uint32_t *schedule);

/* Two-key triple DES: `key` is K1 then K2 (16 bytes); `schedule` gets 96 words. Mode 0 gives
 * Y = E_K1(D_K2(E_K1(X))), mode 1 its inverse X = D_K1(E_K2(D_K1(Y))).
 * Returns 0, or -1 (nothing written) on a null pointer. */
CALDRENIX_API int Des2Key(const uint8_t *key, int16_t mode, uint32_t *schedule);

/* Three-key triple DES: `key` is K1, K2, K3 (24 bytes); `schedule` gets 96 words. Mode 0 gives
 * Y = E_K3(D_K2(E_K1(X))), mode 1 its inverse X = D_K1(E_K2(D_K3(Y))).
 * Returns 0, or -1 (nothing written) on a null pointer. */
CALDRENIX_API int Des3Key(const uint8_t *key, int16_t mode, uint32_t *schedule);

/* Transforms the 8-byte block `input` into `output` with a 32-word schedule of DesKey, in the
 * direction the schedule was built for (one block, no chaining). Returns 0, or -1 with `output`
 * untouched when `input` and `output` are the same address or a pointer is null. Partly
 * overlapping blocks are fine: the whole input is read before any output is written. */
CALDRENIX_API int Des(const uint8_t *input, uint8_t *output, const uint32_t *schedule);

/* As Des, with a 96-word schedule of Des2Key or Des3Key: triple DES on one block. */
CALDRENIX_API int Des3(const uint8_t *input, uint8_t *output, const uint32_t *schedule);

/* 16-bit table checksum of `length` bytes at `data`, continuing from `startValue` (only its low
 * 16 bits count). Returns the checksum (0..0xFFFF), which chains: the result over one part is the
 * start value for the next. A length of 0 returns the start value cut to 16 bits; a negative
 * length, or a null `data` with a positive length, returns -1. */
CALDRENIX_API int CRC_16ByteWise(const uint8_t *data, int length, int startValue);

/* 32-bit table checksum of `length` bytes at `data`, continuing from `startValue`; the 32 bits of
 * the result are the checksum (cast it to uint32_t; it chains like CRC_16ByteWise). Every value
 * is a valid checksum, so there is no error code: a length of 0 or less, or a null `data`,
 * returns the start value unchanged. */
CALDRENIX_API int CRC_32ByteWise(const uint8_t *data, int length, uint32_t startValue);

/* The record checksum of the card applications: CRC_16ByteWise(data, length, 0xFFFF). */
CALDRENIX_API int CRC_EBTA(const uint8_t *data, int length);

#ifdef __cplusplus
}
#endif

#endif /* CALDRENIX_H */
