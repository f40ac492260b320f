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

/* ---- Reader commands ---- */

/* Every export that talks to a reader takes the channel handle first and a time-out in
 * milliseconds last, and runs one command cycle: on a synchronous channel it returns the result;
 * on an asynchronous channel the first call sends the command and returns 0, and the caller calls
 * the same export again (same output buffers) until the result is not 0.
 * Results: -1 the command timed out, no such channel, or (card exports) an unknown card command
 * code; 0 asynchronous: sent or still waiting; 1 acknowledged; n > 0 bytes delivered; -2 a record
 * of the answer runs past its end, or the link gave up; -3 no record of the wanted type in the
 * answer, or the answer came out of sequence; -4, -5, -7, -8 as ICC_Transmit; -21 a buffer the
 * call reads or fills is null; 22 a count is 0 or above 100.
 * Output buffers receive the delivered bytes and two zero bytes behind them. Buffers whose size
 * the call is not told must hold CALDRENIX_ANSWER_SIZE bytes. Channels whose port byte is 32 or
 * more are PC/SC readers: the exports that say so call the link's PCSC_ functions instead. */

/* What one answer can deliver into an output buffer, two zero bytes included. */
#define CALDRENIX_ANSWER_SIZE 255

/* Opens the reader's session: 0 when acknowledged (an asynchronous channel's collecting call
 * returns 1), else the cycle's result. PC/SC: the result of PCSC_Open. */
CALDRENIX_API int CCD_Open(int channel, int timeoutMs);

/* Closes the reader's session (the reader powers its contact card off): as CCD_Open.
 * PC/SC: the result of PCSC_Close. */
CALDRENIX_API int CCD_Close(int channel, int timeoutMs);

/* The reader's status bit (1: a card is in the contact slot, 0: none; a reader that only
 * acknowledges reports 0). An asynchronous channel's collecting call returns 1. PC/SC: 1 without
 * any call. */
CALDRENIX_API int CCD_Status(int channel, int timeoutMs);

/* The full status block (record 0x0B) into `output` (CALDRENIX_ANSWER_SIZE bytes), its length to
 * `*outputLength` (may be null). Returns 1 when the reader reported its status, on both kinds of
 * channel, else the cycle's result. */
CALDRENIX_API int CCD_StatusFull(int channel, uint8_t *output, int *outputLength, int timeoutMs);

/* The reader's identification into `output` (CALDRENIX_ANSWER_SIZE bytes) and its length into
 * `*length` (may be null). 0 on success; else `*length` is 0 and the cycle's result is returned.
 * An asynchronous channel's collecting call returns the length. */
CALDRENIX_API int CCD_GetInfo(int channel, uint8_t *output, int *length, int timeoutMs);

/* Resets the memory card in the contact slot; its answer-to-reset goes to `atr`
 * (CALDRENIX_ANSWER_SIZE bytes). Returns its length or the cycle's result; channel 0: -1. */
CALDRENIX_API int ICC_ATR_Syncronous(int channel, uint8_t *atr, int timeoutMs);

/* Resets the processor card in the contact slot: as ICC_ATR_Syncronous. PC/SC: the result of
 * PCSC_Reset (the answer-to-reset, up to 36 bytes, goes to `atr`). */
CALDRENIX_API int ICC_ATR_Assyncronous(int channel, uint8_t *atr, int timeoutMs);

/* Sends [21][b1][b2][b3][b4] (low bytes) and, when b4 is not 0, a second record
 * [21][b1^0F][b2^0F][b3^0F][00]. The 0x21 record's data goes to `output`
 * (CALDRENIX_ANSWER_SIZE bytes); returns its length or the cycle's result. */
CALDRENIX_API int ICC_PortWriteRead(int channel, int b1, int b2, int b3, int b4, uint8_t *output, int timeoutMs);

/* 0 when the first `count` bytes of a and b are equal (also for count 0 or negative), 1 at the
 * first difference; -21 when a buffer is null and count is positive. No reader involved. */
CALDRENIX_API int MemComp(const uint8_t *a, const uint8_t *b, int count);

/* ---- Two-wire cards ---- */

/* 256-byte main memory (byte addresses), protection memory (one bit per byte of the first 32,
 * cleared: read-only), security memory (error counter at 0, three-byte PSC at 1..3). Card command
 * codes: 0x30 read main, 0x31 read security, 0x34 read protection, 0x38 update main, 0x39 update
 * security, 0x3C write protection, 0x33 compare verification data; any other code: -1, nothing
 * sent. A read buffer holds count + 2 bytes. Counts are 1..100 (else 22; a negative count on a
 * write: 2). A write that runs past address 255 continues at address 0 (two records in one
 * packet); it succeeds only when the reader answers both. */

/* Reads `count` bytes from `address` into `buffer`: the number of bytes read, or a code. */
CALDRENIX_API int ICC_2W_Read(int channel, int address, int count, uint8_t *buffer, int command, int timeoutMs);
/* Writes `count` bytes of `data` from `address`: 1 when done (the reader acknowledged), or a code. */
CALDRENIX_API int ICC_2W_Write(int channel, int address, int count, const uint8_t *data, int command, int timeoutMs);
CALDRENIX_API int ICC_2W_ReadMainMemory(int channel, int address, int count, uint8_t *buffer, int timeoutMs);
CALDRENIX_API int ICC_2W_ReadSecurityMemory(int channel, int address, int count, uint8_t *buffer, int timeoutMs);
CALDRENIX_API int ICC_2W_ReadProtectionMemory(int channel, int address, int count, uint8_t *buffer, int timeoutMs);
CALDRENIX_API int ICC_2W_UpdateMainMemory(int channel, int address, int count, const uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_2W_UpdateSecurityMemory(int channel, int address, int count, const uint8_t *data,
                                              int timeoutMs);
CALDRENIX_API int ICC_2W_WriteProtectionMemory(int channel, int address, int count, const uint8_t *data,
                                               int timeoutMs);
CALDRENIX_API int ICC_2W_CompareVerificationData(int channel, int address, int count, const uint8_t *data,
                                                 int timeoutMs);

/* The chains below run several commands and count on a synchronous channel. */

/* Presents the three-byte `psc`, spending one attempt of the error counter and restoring it when
 * the card accepts the code. 0 the card is unlocked; -20 the code was refused or no attempt is
 * left; else the negative result of a step. */
CALDRENIX_API int API_2W_AccessInit(int channel, const uint8_t *psc, int timeoutMs);
/* Reads main memory, then the answer-to-reset. 0, a count refusal (22), or a step's negative result. */
CALDRENIX_API int API_2W_ReadCard(int channel, int address, int count, uint8_t *buffer, int timeoutMs);
/* Updates main memory. 0, a count refusal (22 or 2), or the update's negative result. */
CALDRENIX_API int API_2W_WriteCard(int channel, int address, int count, const uint8_t *data, int timeoutMs);

/* ---- Three-wire cards ---- */

/* 1024 bytes with a protect bit each; error counter at 1021 (eight attempts), two-byte PSC at
 * 1022. Card command codes: 0x31 write with protect bit, 0x33 write without protect bit, 0x30
 * write protect bit with data comparison, 0x0E read without protect bit, 0x0C read with protect
 * bit, 0xF2 write error counter, 0xCD verify PSC; any other code: -1, nothing sent. Counts and
 * results as the two-wire cards; a write that crosses a 256-byte page continues on the next page
 * in a second record. */

CALDRENIX_API int ICC_3W_Read(int channel, int address, int count, uint8_t *buffer, int command, int timeoutMs);
CALDRENIX_API int ICC_3W_Write(int channel, int address, int count, const uint8_t *data, int command, int timeoutMs);
CALDRENIX_API int ICC_3W_WriteWithProtectBit(int channel, int address, int count, const uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_3W_WriteWithoutProtectBit(int channel, int address, int count, const uint8_t *data,
                                                int timeoutMs);
CALDRENIX_API int ICC_3W_WriteProtectBitWithDataComparison(int channel, int address, int count,
                                                           const uint8_t *data, int timeoutMs);
/* `address` 0 presents the PSC at 1022 (address byte 0xFE). */
CALDRENIX_API int ICC_3W_VerifyPSC(int channel, int address, int count, const uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_3W_ReadDataWithoutProtectBit(int channel, int address, int count, uint8_t *buffer,
                                                   int timeoutMs);
/* Reads `count` bytes (1..88) with their protect bits: buffer[0..count-1] the data,
 * buffer[count..2*count-1] 1 where the protect bit is set, else 0. `buffer` holds 2 * count bytes
 * and at least count + (count + 7) / 8 + 2. Returns the raw byte count read (count + (count + 7)
 * / 8), 22 for a count outside 1..88, or a negative code. */
CALDRENIX_API int ICC_3W_ReadDataWithProtectBit(int channel, int address, int count, uint8_t *buffer,
                                                int timeoutMs);
/* Writes `value` (low byte) to the error counter: [F2][FD][value]. */
CALDRENIX_API int ICC_3W_WriteErrorCounter(int channel, int value, int timeoutMs);

/* Presents the two-byte `psc`: 0 the card is unlocked; -20 refused; else a step's negative result. */
CALDRENIX_API int API_3W_AccessInit(int channel, const uint8_t *psc, int timeoutMs);
/* Writes without protect bit and reads back: 0 written and equal; -1 the write failed (or count
 * outside 1..100, nothing sent); -2 the read-back failed or came short; -3 it differs. */
CALDRENIX_API int API_3W_WriteChk(int channel, int address, int count, const uint8_t *data, int timeoutMs);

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
