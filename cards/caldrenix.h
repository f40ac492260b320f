/* Caldrenix: the card-command library.
 *
 * Builds the reader's command records for every card family, parses the answers, and carries
 * DES/3DES, the table checksums and the card applications. Reaches the reader only through the
 * link library (brevon.h). Plain C interface; negative results are failures.
 *
 * Where each export family lives (folders under cards/):
 *   CCD_*, ICC_ATR_*, ICC_PortWriteRead, MemComp   core/reader_commands.cpp (the command cycle:
 *                                                   core/command_cycle.h, answers: core/answer_parser)
 *   ICC_T0_*, ICC_APDU_Exchange, ICC_SAM_Select     apdu/apdu_exchange.cpp
 *   EMOS_*                                          apdu/emos_gateway.cpp
 *   ICC_2W_*, API_2W_*                              memory/two_wire_commands.cpp, two_wire_access.cpp
 *   ICC_3W_*, API_3W_*                              memory/three_wire_commands.cpp, three_wire_access.cpp
 *   ICC_Euro_*                                      memory/euro_counter_commands.cpp (0x25 steps:
 *                                                   memory/bit_step_sequence.h)
 *   ICC_8C_*                                        memory/card_8c_commands.cpp
 *   ICC_SPI_*                                       memory/spi_flash_commands.cpp
 *   ICC_I2C_*                                       memory/i2c_commands.cpp
 *   secure memory: ICC_SMWA*, ICC_*Zone*,
 *   ICC_*Fuse, ICC_VerifyPWD, ICC_*Authentication   memory/secure_memory_commands.cpp
 *   ICC_MIFS_*                                      contactless/mifare_commands.cpp (layouts:
 *                                                   contactless/mifare_layouts.h)
 *   HCR_ MIFARE twins, HCR_Get_Info, HCR_GetVersion contactless/hcr_commands.cpp
 *   ICC_Async_*, ICC_In/Out_Apdu, ICC_Eject,
 *   HCR_Async_*, HCR_Status, HCR_*_Apdu, HCR_Eject  devices/card_slot.cpp
 *   HCR_PIC_*, HCR_ExchangePort                     devices/pic_commands.cpp
 *   ICC_DI_*, ICC_KB_*                              devices/display_keyboard.cpp
 *   ICC_MPW9_*                                      devices/mpw9_commands.cpp
 *   DesKey, Des2Key, Des3Key, Des, Des3             crypto/des_key_schedule.cpp, des_block.cpp
 *   CRC_16ByteWise, CRC_32ByteWise, CRC_EBTA        crypto/table_checksum.cpp
 *   SMWA_*                                          apps/smwa_exports.cpp (keys and card state:
 *                                                   apps/smwa_application.*; records kept twice:
 *                                                   apps/duplicated_record.*)
 *   ICC_PURSE_*, AddValueVMCC, GetValueVMCC,
 *   GetAppHdrVMCC, IdSTrTOLong, LongIdToStr         apps/purse.cpp (records kept twice:
 *                                                   apps/duplicated_record.*)
 *   UNICID_*                                        apps/unicid.cpp (state: apps/unicid.h)
 *   UNICAMP_*                                       apps/unicamp.cpp (state: apps/unicamp.h)
 *                                                   (both: apps/file_card_exchange.cpp)
 */
#ifndef CALDRENIX_H
#define CALDRENIX_H

#include <stdint.h>

/* The link library's header: its result codes (BREVON_E_*) are passed on by the card exports. In
 * the source tree it is link/brevon.h; installed, it sits beside this header. */
#if defined(__has_include)
#if __has_include("brevon.h")
#include "brevon.h"
#else
#include "link/brevon.h"
#endif
#else
#include "link/brevon.h"
#endif

#if defined(CALDRENIX_BUILDING)
#define CALDRENIX_API __attribute__((visibility("default")))
#else
#define CALDRENIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ---- */

/* Codes of the card exports. Link failures are passed on under their BREVON_E_* names (-4 busy,
 * -5 no channel, -7 too long, -8 empty, ...); the card library's own codes are these. */
#define CALDRENIX_OK 0
#define CALDRENIX_ACKNOWLEDGED 1            /* a bare acknowledgement (record 0x00, 0x02 or 0x04) */
#define CALDRENIX_E_TIMED_OUT (-1)          /* the command's deadline passed, or no such channel */
#define CALDRENIX_E_UNKNOWN_COMMAND (-1)    /* a card command code outside the family's table */
#define CALDRENIX_E_MALFORMED (-2)          /* a record runs past the answer's end, or an APDU the
                                               reader or gateway cannot carry (nothing sent) */
#define CALDRENIX_E_NEGATIVE_HANDLE (-2)    /* HCR_ calls: a negative channel handle */
#define CALDRENIX_E_NO_RECORD (-3)          /* no record of the wanted type in the answer, or not
                                               the bytes or records the call needs */
#define CALDRENIX_E_UNKNOWN_CARD_TYPE (-15) /* card-type routing: a type it does not serve */
#define CALDRENIX_E_ATR_FAILED (-16)        /* card-type detection: the ATR read failed */
#define CALDRENIX_E_PSC_REFUSED (-20)       /* PSC presentation refused, or no attempt left */
#define CALDRENIX_E_NULL_BUFFER (-21)       /* a buffer the call reads or fills is null */
#define CALDRENIX_E_RECORD_REFUSED (-22)    /* a record beyond 100 bytes or the call's buffer */
#define CALDRENIX_E_SELECTOR_REFUSED (-23)  /* a PIC selector outside its rows */
#define CALDRENIX_COUNT_REFUSED 22          /* a count is 0 or above 100 (negative on reads) */
#define CALDRENIX_NEGATIVE_COUNT 2          /* a write was given a negative count */
/* Write with read-back (API_3W_WriteChk): the write failed (or its count was refused), the
 * read-back failed or came short, the read-back differs. */
#define CALDRENIX_E_CHECK_WRITE (-1)
#define CALDRENIX_E_CHECK_READ (-2)
#define CALDRENIX_E_CHECK_DIFFERS (-3)
/* SPI flash cards: the outstanding command's deadline passed (or no such channel); a count
 * outside the call's range. */
#define CALDRENIX_E_SPI_TIMED_OUT (-10)
#define CALDRENIX_E_SPI_COUNT (-11)
/* DES and checksums: a null pointer (or a negative length). */
#define CALDRENIX_E_ARGUMENT (-1)
/* Secure-memory zone exports: a user zone above 7; a count above 16; a configuration address of
 * 128 or more, or a zone write that crosses a 16-byte page. */
#define CALDRENIX_ZONE_REFUSED 15
#define CALDRENIX_ZONE_COUNT_REFUSED 16
#define CALDRENIX_ZONE_ADDRESS_REFUSED 84
/* The SMWA application (several conditions share a value; each has its name). */
#define CALDRENIX_SMWA_DONE 1                      /* personalised, read or written */
#define CALDRENIX_SMWA_READ_REFUSED 0              /* the card refused the read password */
#define CALDRENIX_E_SMWA_WRITE_REFUSED (-1)        /* the card refused the write or transport password */
#define CALDRENIX_E_SMWA_READ_BACK (-1)            /* a written record reads back different */
#define CALDRENIX_E_SMWA_IDENTIFICATION (-1)       /* the identification's check value or text checks fail */
#define CALDRENIX_E_SMWA_NOT_BLANK (-1)            /* personalisation of a partly personalised card, or
                                                      (SMWA_VerifyAndPersonalize) a personalisation failed */
#define CALDRENIX_E_SMWA_NOT_SECURE_MEMORY (-2)    /* the card is not a secure-memory card */
#define CALDRENIX_E_SMWA_TRANSPORT_REFUSED (-2)    /* an unpersonalised card refused its transport password */
#define CALDRENIX_E_SMWA_NO_VALUE (-2)             /* neither copy of the value record is good */
#define CALDRENIX_E_SMWA_PARTLY_PERSONALISED (-3)  /* one of the two personalisation fuses is blown */
#define CALDRENIX_E_SMWA_CARD_NUMBER (-4)          /* a card number outside 1..999999 */
#define CALDRENIX_E_SMWA_APPLICATION_CODE (-10)    /* the user record's application code differs */
#define CALDRENIX_E_SMWA_DEBIT_TOO_LARGE (-12)     /* the debit exceeds the value; nothing written */
#define CALDRENIX_E_SMWA_VALUE_OVERFLOW (-13)      /* the new value would not fit 32 bits; nothing written */
#define CALDRENIX_E_SMWA_PERSONALISED (-100)       /* the card is personalised and valid already */
#define CALDRENIX_E_SMWA_BLANK_OR_FAILED (-101)    /* a blank card (to SMWA_VerifyCard), or a personalised
                                                      card that fails verification */
#define CALDRENIX_E_SMWA_AUTHENTICATION (-102)     /* the card failed the mutual authentication */
#define CALDRENIX_E_SMWA_NO_RANDOM (-103)          /* the system's random source gave no challenge */
/* The purse application and its one-call (VMCC) functions. */
#define CALDRENIX_E_PURSE_ATR_TIMED_OUT (-1)       /* the answer to reset could not be read in time */
#define CALDRENIX_E_PURSE_NO_HEADER (-10)          /* neither header copy is valid */
#define CALDRENIX_E_PURSE_NO_RECORD (-11)          /* neither copy of a value or identification record
                                                      is good, or the value record's tag bytes are wrong */
#define CALDRENIX_E_PURSE_DEBIT_TOO_LARGE (-12)    /* the debit exceeds the balance; nothing written */
#define CALDRENIX_E_PURSE_OPEN_FAILED (-13)        /* VMCC: the reader's session did not open */
#define CALDRENIX_E_PURSE_NO_CARD (-14)            /* VMCC: no card in the slot (the channel stays open) */
#define CALDRENIX_E_PURSE_UNKNOWN_CARD (-15)       /* the answer to reset matches no card the purse serves,
                                                      or (ICC_PURSE_SetIdentName) a secure-memory card,
                                                      whose holder name is set when it is personalised */
#define CALDRENIX_E_PURSE_ATR_FAILED (-16)         /* the answer to reset could not be read */
#define CALDRENIX_E_PURSE_READ_FAILED (-17)        /* a card read failed */
#define CALDRENIX_E_PURSE_AMOUNT (-18)             /* the amount or the new balance does not fit 32 bits
                                                      in hundredths; nothing written */
#define CALDRENIX_E_PURSE_WRITE_FAILED (-19)       /* a write with read-back failed, or the code install */
#define CALDRENIX_E_PURSE_CODE_REFUSED (-20)       /* the card refused the access code, or (secure memory)
                                                      its read password */
#define CALDRENIX_E_PURSE_NULL_BUFFER (-21)        /* a name or text buffer is null */
/* The file applications on processor cards (UNICID_*, UNICAMP_*). */
#define CALDRENIX_E_CARD_REFUSED (-1)        /* the card refused a command (a status other than 90 00
                                                or 61xx), the exchange failed, a read delivered
                                                another count than asked, or the arguments cannot
                                                be carried by the card's commands (nothing sent) */
#define CALDRENIX_E_NO_CARD (-1)             /* UNICID: the reader reports no card in its slot */
#define CALDRENIX_E_OPEN_FAILED (-1)         /* UNICAMP_CardOpen: the reader's session did not open */
#define CALDRENIX_E_KEY_INDEX (-1)           /* a key index outside the key table */
#define CALDRENIX_E_NO_ANSWER_TO_RESET (-2)  /* the card gave no answer to reset */
#define CALDRENIX_E_KEY_NOT_LOADED (-2)      /* UNICAMP: the key was never loaded, or the active key
                                                has no authenticated session for an update */
#define CALDRENIX_E_AUTH_ANSWER (-2)         /* UNICAMP: the card's authentication answer is not
                                                12 bytes */
#define CALDRENIX_E_CRYPTOGRAM (-4)          /* UNICAMP: the card's cryptogram does not match */

/* The reader's contactless status (MIS) codes; a contactless call returns
 * CALDRENIX_MIS_RESULT + status. Any other status is logged as MIS_UNKNOW(<code>). */
#define CALDRENIX_MIS_RESULT 100
#define MIS_OK 0
#define MIS_NOTAG 1
#define MIS_CRC 2
#define MIS_EMPTY 3
#define MIS_AUTH 4
#define MIS_PARITY 5
#define MIS_CODE 6
#define MIS_SERNR 8
#define MIS_NOTAUTH 10
#define MIS_BITCNT 11
#define MIS_BYTECNT 12
#define MIS_TRANS 14
#define MIS_WRITE 15
#define MIS_INCR 16
#define MIS_DECR 17
#define MIS_READ 18
#define MIS_QUIT 30
#define MIS_HL_COMPERR 40
#define MIS_HL_STRUCTERR 41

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
 * packet); it succeeds when the reader acknowledges the packet with one bare acknowledgement or
 * answers both records, and fails (-3) when an answer per record misses or refuses one. */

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
 * left; -3 a read of the counter delivered no byte (nothing is written after such a read); else
 * the negative result of a step. */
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

/* Presents the two-byte `psc`: 0 the card is unlocked; -20 refused; -3 a read of the counter
 * delivered no byte (nothing is written after such a read); else a step's negative result. */
CALDRENIX_API int API_3W_AccessInit(int channel, const uint8_t *psc, int timeoutMs);
/* Writes without protect bit and reads back: 0 written and equal; -1 the write failed (or count
 * outside 1..100, nothing sent); -2 the read-back failed or came short; -3 it differs. */
CALDRENIX_API int API_3W_WriteChk(int channel, int address, int count, const uint8_t *data, int timeoutMs);

/* ---- Euro counter cards ---- */

/* Counter cards driven bit by bit: each call sends one packet of steps (reset, `a` clock pulses
 * that move the card's address pointer on, bits read or written, ...) that the reader carries out
 * in order, answering each step with one record; the answer to one step decides the result. The
 * pointer goes back to bit 0 only on a reset, so the calls that do not reset continue from where
 * the last one left it. `mode` not 0 sets the flag bit (0x80) of the steps that carry it.
 * Bits travel packed from the most significant bit of the first byte: b bits in (b + 7) / 8
 * bytes. A bit count travels in one byte: the card sees b mod 256 bits.
 * Results: the data bytes of the deciding answer (1 when it carries none), or: 22 a bit count
 * outside 1..807 (b / 8 above 100), or `a` outside 0..255; -21 a null buffer; -3 the reader did
 * not answer every step (the card refused one); else the command cycle's codes. Nothing is sent
 * on a refusal. */

/* Resets the card (pointer to bit 0). */
CALDRENIX_API int ICC_Euro_Reset(int channel, int timeoutMs);
/* Advances by `a` (none when 0) and writes `bits` bits of `data`. */
CALDRENIX_API int ICC_Euro_Write(int channel, int a, int bits, const uint8_t *data, int mode, int timeoutMs);
/* Advances by `a` (none when 0) and reads `bits` bits into `buffer` ((bits + 7) / 8 + 2 bytes).
 * Returns the number of bytes read. */
CALDRENIX_API int ICC_Euro_Read(int channel, int a, int bits, uint8_t *buffer, int mode, int timeoutMs);
/* Advances by `a` (none when 0) and reloads: the counter bit there is spent and the stage after
 * it filled again. */
CALDRENIX_API int ICC_Euro_Reloading(int channel, int a, int mode, int timeoutMs);
/* Resets, advances by `a`, writes one bit, advances by `a` again and presents the six bytes of
 * `challenge`. Returns the length of the card's answer to the challenge (the answer itself is not
 * delivered). */
CALDRENIX_API int ICC_Euro_Authenticate(int channel, int a, const uint8_t *challenge, int mode, int timeoutMs);
/* Advances by `a` (none when 0), writes one bit, advances to bit 80 and presents the four-byte
 * transport `code`, whose fourth byte is sent as 0xFF: the call sets code[3] to 0xFF (after its
 * checks, on the call that sends). */
CALDRENIX_API int ICC_Euro_TransportCode(int channel, int a, uint8_t *code, int mode, int timeoutMs);

/* ---- 8C cards ---- */

/* Bit-addressed memory cards, driven like the Euro counter cards: one packet of steps per call.
 * `a` clock pulses move the card's address pointer on; a reset puts it back to bit 0. Bits are
 * packed as for the Euro counter cards. `mode` of the writes: 0 erases and writes (the bits take
 * the data's values), not 0 writes without erasing (on the simulated card: bits only go from 1
 * to 0). The reads deliver the bits read into `buffer` ((bits + 7) / 8 + 2 bytes) and return the
 * number of bytes read; the other calls return the data bytes of the answer to their first step
 * (1 when it carries none). Codes: 22 a bit count outside 1..800 or `a` outside 0..255; -21 a null
 * buffer; -3 the reader did not answer every step; else the command cycle's. */

/* Resets the card. */
CALDRENIX_API int ICC_8C_CardReset(int channel, int timeoutMs);
/* Advances by `a` (the step is sent also for 0). */
CALDRENIX_API int ICC_8C_IncPointer(int channel, int a, int timeoutMs);
/* Advances by `a` (none when 0) and reads `bits` bits, moving the pointer past them.
 * `unused` keeps its place. */
CALDRENIX_API int ICC_8C_IncRead(int channel, int a, int bits, uint8_t *buffer, int unused, int timeoutMs);
/* Resets, advances by `a` (none when 0) and reads `bits` bits. `unused` keeps its place. */
CALDRENIX_API int ICC_8C_Read(int channel, int a, int bits, uint8_t *buffer, int unused, int timeoutMs);
/* Advances by `a` (none when 0) and writes `bits` bits of `data`. */
CALDRENIX_API int ICC_8C_IncWrite(int channel, int a, int bits, const uint8_t *data, int mode, int timeoutMs);
/* Resets, advances by `a` (none when 0) and writes `bits` bits of `data`. */
CALDRENIX_API int ICC_8C_Write(int channel, int a, int bits, const uint8_t *data, int mode, int timeoutMs);
/* As ICC_8C_Write, then resets, advances again and reads the bits back, in the same packet.
 * 0 the bits read back equal those written; -3 (CALDRENIX_E_CHECK_DIFFERS) they differ or fewer
 * came back; else a negative code. On an asynchronous channel the collecting call returns the
 * number of bytes read back when they are equal (0 there means "still waiting"). */
CALDRENIX_API int ICC_8C_WriteChk(int channel, int a, int bits, const uint8_t *data, int mode, int timeoutMs);

/* ---- SPI flash cards ---- */

/* Serial-flash cards of main-memory pages, two buffers and a status register. A flash address is
 * a page `page` and a byte `byte` in it (nine bits). Each call sends the flash command with
 * opcode `opcode` (low byte) between two chip-select records; the answer to the command decides.
 * Buffer selector `selector`: buffer 1 when its low byte is 1, else buffer 2.
 * Opcodes: 0x52 page read, 0x54/0x56 buffer read, 0x57 status register read, 0x53/0x55 page to
 * buffer, 0x60/0x61 page compare with buffer, 0x58/0x59 auto page rewrite, 0x83/0x86 buffer to
 * page with erase, 0x88/0x89 buffer to page without erase, 0x84/0x87 buffer write, 0x82/0x85
 * page program through buffer (each pair: buffer 1 / buffer 2).
 * Results: writes 1 when done (or the data bytes of the card's answer), reads the number of bytes
 * read, or: -10 the outstanding command's deadline passed or no such channel; -11 a count outside
 * 0..100 (writes) or 1..100 (reads); -1 an opcode outside the list; -21 a null buffer; -3 the
 * reader did not answer all three records (the card refused the command); else the command
 * cycle's codes. Nothing is sent on a refusal. */

/* Sends `count` bytes of `data` (may be null when count is 0) after the flash command. */
CALDRENIX_API int ICC_SPI_Write(int channel, int page, int byte, int count, const uint8_t *data, int opcode,
                                int timeoutMs);
/* Reads `count` bytes with the flash command into `buffer` (count + 2 bytes). */
CALDRENIX_API int ICC_SPI_Read(int channel, int page, int byte, int count, uint8_t *buffer, int opcode,
                               int timeoutMs);
CALDRENIX_API int ICC_SPI_MMPRead(int channel, int page, int byte, int count, uint8_t *buffer, int timeoutMs);
CALDRENIX_API int ICC_SPI_BufferRead(int channel, int byte, int count, int selector, uint8_t *buffer, int timeoutMs);
/* One status byte into `buffer` (3 bytes). */
CALDRENIX_API int ICC_SPI_StatusRegister(int channel, uint8_t *buffer, int timeoutMs);
CALDRENIX_API int ICC_SPI_MMPToBufferTransfer(int channel, int page, int selector, int timeoutMs);
CALDRENIX_API int ICC_SPI_MMPToBufferCompare(int channel, int page, int selector, int timeoutMs);
CALDRENIX_API int ICC_SPI_BufferWrite(int channel, int byte, int count, int selector, const uint8_t *data,
                                      int timeoutMs);
CALDRENIX_API int ICC_SPI_BufferToMMPPWithBuiltInErase(int channel, int page, int selector, int timeoutMs);
CALDRENIX_API int ICC_SPI_BufferToMMPPWithOutBuiltInErase(int channel, int page, int selector, int timeoutMs);
CALDRENIX_API int ICC_SPI_MMPPThroughBuffer(int channel, int page, int byte, int selector, int count,
                                            const uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_SPI_AutoPageReWriteThroughBuffer(int channel, int page, int selector, int timeoutMs);
/* ---- I2C cards ---- */

/* I2C-bus EEPROM cards. `memorySize` is the memory's size in kbit: up to 16 the address travels
 * as one byte with bits 8-10 in the device code ([A0 | bits 8-10 << 1][bits 0-7]), above 16 as two
 * bytes ([A0][bits 8-15][bits 0-7]). Device codes: 0xA0 (with the address), 0xA1 (read on from the
 * card's current address), and the secure-memory codes 0xB0..0xB7; any other code: -1, nothing
 * sent. Counts are 1..100 (else 22); pages are the caller's business (an EEPROM wraps a write at
 * its page's end). */

/* Writes `count` bytes of `data` from `address`: 1 when acknowledged, or a code. */
CALDRENIX_API int ICC_I2C_Write(int channel, int address, int count, const uint8_t *data, int deviceCode,
                                int memorySize, int timeoutMs);
/* Reads `count` bytes from `address` into `buffer` (count + 2 bytes): the number of bytes read, or
 * a code. */
CALDRENIX_API int ICC_I2C_Read(int channel, int address, int count, uint8_t *buffer, int deviceCode,
                               int memorySize, int timeoutMs);

/* ---- Secure-memory cards ---- */

/* EEPROM cards with user zones, a configuration zone, fuses, passwords and a mutual
 * authentication. Results: 1 acknowledged, n bytes read, or a command-cycle code; 22 a count
 * outside 1..100 (zone writes: 1..255); -21 a null buffer.
 *
 * Zone in the command code (the cards the SMWA application serves): zone 0..2 user zones, 3 the
 * configuration zone. Read buffers hold count + 2 bytes; the fuse read fills one byte. A zone write
 * is cut at every 8-byte boundary of the card and sent chunk by chunk (synchronous channels); a
 * failed chunk ends it with its code, the earlier chunks written. Password index 0/1: write
 * password of set 0/1, 2/3: read password of set 0/1 (3 bytes each). The card answers a wrong
 * password or authentication like a right one: it keeps the verdict in its attempt counters
 * (password i: configuration byte 48 + 8 * (i & 1) + 4 * (i >> 1); authentication: byte 32). */
CALDRENIX_API int ICC_SMWAReadZone(int channel, int zone, int address, uint8_t *buffer, int count, int timeoutMs);
CALDRENIX_API int ICC_SMWAWriteZone(int channel, int zone, int address, const uint8_t *data, int count,
                                    int timeoutMs);
CALDRENIX_API int ICC_SMWAReadFuse(int channel, uint8_t *buffer, int timeoutMs);
/* Clears the fuse bits set in data[0]. */
CALDRENIX_API int ICC_SMWAWriteFuse(int channel, const uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_SMWAVerifyPWD(int channel, int index, const uint8_t *password, int timeoutMs);
/* The host's 8-byte challenge, then its 8-byte answer. */
CALDRENIX_API int ICC_SMWAInitializeAuthentication(int channel, const uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_SMWAVerifyAuthentication(int channel, const uint8_t *data, int timeoutMs);

/* Selected user zone (zone selection, zone and configuration reads and writes over I2C with one
 * address byte). ICC_SetUserZoneAddress: zone 0..7 (else 15). Reads: count (low byte) up to 16
 * (else 16; 0: 22), buffer count + 2 bytes. Writes: count (low byte) 1..255 within one 16-byte
 * page of a user-zone address 0..255 (else 84; 0: 22). The configuration zone: addresses 0..127
 * (else 84); the fuses sit behind it at 0x80 (ICC_ReadFuse fills one byte, ICC_WriteFuse blows the
 * next fuse). Password `index` 0..7 with 3 bytes; authentication data 8 bytes. */
CALDRENIX_API int ICC_SetUserZoneAddress(int channel, int zone, int timeoutMs);
CALDRENIX_API int ICC_ReadUserZone(int channel, int address, uint8_t *buffer, int count, int timeoutMs);
CALDRENIX_API int ICC_ReadConfZone(int channel, int address, uint8_t *buffer, int count, int timeoutMs);
CALDRENIX_API int ICC_WriteUserZone(int channel, int address, const uint8_t *data, int count, int timeoutMs);
CALDRENIX_API int ICC_WriteConfZone(int channel, int address, const uint8_t *data, int count, int timeoutMs);
CALDRENIX_API int ICC_WriteFuse(int channel, int timeoutMs);
CALDRENIX_API int ICC_ReadFuse(int channel, uint8_t *buffer, int timeoutMs);
CALDRENIX_API int ICC_VerifyPWD(int channel, int index, const uint8_t *password, int timeoutMs);
CALDRENIX_API int ICC_InitializeAuthentication(int channel, const uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_VerifyAuthentication(int channel, const uint8_t *data, int timeoutMs);

/* ---- Processor cards and SAMs (T=0 APDUs) ---- */

/* A response buffer of the APDU exports holds this many bytes: 255 response bytes and the status
 * word. */
#define CALDRENIX_APDU_SIZE 258

/* Sends the command APDU CLA INS P1 P2 P3 with `lc` data bytes from `data` (all arguments by their
 * low byte) to the card in the reader's contact slot or selected SAM slot, or through the PC/SC
 * reader of a channel whose port byte is 32 or more. `data` (CALDRENIX_APDU_SIZE bytes) receives
 * the response bytes; *sw1, *sw2 the status word, written only when one was delivered.
 * Reader channel: returns response length + 2, 1 when the reader only acknowledged (no status
 * word), -2 when lc is above 120 (nothing sent), or a command-cycle code; 0 on an asynchronous
 * channel until the answer is collected by calling again with the same buffers.
 * PC/SC channel: lc 0 sends CLA INS P1 P2 with P3 as Le (4 bytes when P3 is 0) and returns the
 * response length + 2; lc not 0 sends P3 data bytes (P3 above lc: -2, nothing sent) and returns 2;
 * a failed exchange returns the link's negative code. */
CALDRENIX_API int ICC_T0_APDU_Exchange(int channel, int cla, int ins, int p1, int p2, int p3, int lc, uint8_t *data,
                                       int *sw1, int *sw2, int timeoutMs);

/* ICC_T0_APDU_Exchange with the status word inside `data`: after the response bytes on a reader
 * channel, in front of them on a PC/SC channel. Same results. */
CALDRENIX_API int ICC_T0_APDUexchange(int channel, int cla, int ins, int p1, int p2, int p3, int lc, uint8_t *data,
                                      int timeoutMs);

/* Sends the APDU through EMOS_ScardTransmit (status-word follow-ups and the gateway; synchronous
 * channels only; each exchange has a fixed 10 s time-out, `timeoutMs` is not used). lc is 0 to 251
 * (else -2, nothing sent). `data` (CALDRENIX_APDU_SIZE bytes) receives the response; *sw1, *sw2 the
 * last status word, also after a failure. Returns response length + 2, or EMOS_ScardTransmit's
 * negative code. */
CALDRENIX_API int ICC_APDU_Exchange(int channel, int cla, int ins, int p1, int p2, int p3, int lc, uint8_t *data,
                                    int *sw1, int *sw2, int timeoutMs);

/* Selects SAM slot `slot` of the reader for the APDUs that follow. Returns 1 when acknowledged, or
 * a command-cycle code. Reader channels only. */
CALDRENIX_API int ICC_SAM_Select(int channel, int slot, int timeoutMs);

/* ---- APDU gateway ---- */

/* Sends the `length`-byte APDU (4 to 256 bytes, else -2) and completes its follow-ups: 61xx and 6Cxx
 * of the first answer go back to the caller as they are; 91xx starts the gateway dialogue (the
 * gateway card hands out a command, which is passed on to the card on `channel`, and the card's
 * answer goes back to the gateway card with 00 C2 SW1 SW2 [data]). With a gateway set, the APDUs of
 * handles with bit 17 (asynchronous channels) go to the gateway channel with bit 0 of CLA set.
 * Returns the response length (copied into `response`, 255 bytes, when the final status word is
 * 90xx), -1 when the gateway card refused a fetch, -3 when the final status word is not 90xx (nor a
 * first 61xx / 6Cxx), or the exchange's negative code. Callers take turns: concurrent calls wait
 * for each other. */
CALDRENIX_API int EMOS_ScardTransmit(int channel, const uint8_t *apdu, uint8_t *response, int length);

/* The status word of the last exchange: copied to `sw` (2 bytes) when given; returns SW1 * 256 + SW2. */
CALDRENIX_API int EMOS_GetSW(uint8_t *sw);

/* Makes `gatewayChannel` the gateway channel; returns 0. */
CALDRENIX_API int EMOS_ScardGateWayOn(int unused, int gatewayChannel);

/* Switches the gateway off (every APDU goes to its own channel again); returns 0. */
CALDRENIX_API int EMOS_ScardGateWayOff(int unused1, int unused2);

/* ---- MIFARE, HCR set, card slot, PIC, display, keyboard, MPW9 ---- */

/* Contactless and peripheral commands send one record [code][N][N data bytes] and read one status
 * answer [status][M][M data bytes]. They complete on asynchronous channels (either framing) and on
 * synchronous DLE-mode channels; on a synchronous packet-mode channel the reader answers but the
 * call returns -6 and copies nothing. Results:
 *   100 + status  an answer arrived (100: MIS_OK); outputs are filled whatever the status, and one
 *                 line "<name>()=MIS_<status>" (or "=MIS_UNKNOW(<code>)") goes to the log
 *   0             asynchronous channel: sent, or no answer yet; call again with the same arguments
 *   -1            the answer's deadline passed, or no such channel; the next call sends anew
 *   -2            HCR_ calls: a negative channel handle (nothing sent, nothing logged)
 *   -21           a buffer the call must read is null (nothing sent)
 *   -22           the record would exceed 100 bytes or the call's own buffer (nothing sent, no
 *                 output touched); -23 a PIC selector outside its rows
 *   other < 0     passed on from ICC_Transmit / ICC_GetResponse
 * Multi-byte values passed by value go least significant byte first; byte arrays in their own
 * order. Null output pointers are skipped. Answer data copied to an output is cut to what arrived
 * and to the output's size, the same for an ICC_ call and its HCR_ twin: the size given with the
 * call below, else 62 bytes (HCR_Exchange_Apdu, PIC and MPW9 reads: up to 255 bytes).
 * The HCR_ calls take no time-out: they wait up to 5000 ms. */


/* MIFARE (codes 0x41..0x56, high-level 0x30..0x34 and 0x40). Request: `requestAnswer` (2 bytes)
 * reads FF FF until an answer arrives. Anticoll: `serial` (4 bytes) in and out. Select:
 * `selectAnswer` (1 byte) = the second answer data byte. Read: `data` (16 bytes) = the block,
 * at most 16 answer data bytes whatever the answer's length. Get_Status: `status` (64 bytes) = M bytes from the status byte on, as far as they
 * arrived, at most 64. Get_Port: `port` (1 byte) in and out, unchanged when the answer is empty.
 * Authentication3 carries the key in the command. HL_ calls: serial numbers and values as 4-byte
 * arrays (InitVal, Authentication: serial by value); their last buffer receives the answer data
 * (HL_Read/HL_Write: 16 bytes; HL_InitVal: 4 bytes; the others up to 62). The HCR_ twins below
 * take and fill the same outputs. */
CALDRENIX_API int ICC_MIFS_Init(void);
CALDRENIX_API void ICC_MIFS_Exit(void);
CALDRENIX_API int ICC_MIFS_Request(int channel, int mode, uint8_t *requestAnswer, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Anticoll(int channel, int parameter, uint8_t *serial, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Select(int channel, int serial, uint8_t *selectAnswer, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Authentication(int channel, int mode, int address, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Halt(int channel, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Read(int channel, int block, uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Write(int channel, int block, const uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Increment(int channel, int block, int value, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Decrement(int channel, int block, int value, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Restore(int channel, int block, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Transfer(int channel, int block, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Load_Key(int channel, int mode, int address, const uint8_t *firstKey, const uint8_t *secondKey, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Reset(int channel, int value, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Get_Status(int channel, uint8_t *status, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Set_Control_Bit(int channel, int bit, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Clr_Control_Bit(int channel, int bit, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Config(int channel, int first, int second, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Check_Write(int channel, int serial, int mode, int address, const uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Set_Port(int channel, int value, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Get_Port(int channel, uint8_t *port, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Authentication2(int channel, int mode, int keyNumber, int address, int timeoutMs);
CALDRENIX_API int ICC_MIFS_Authentication3(int channel, int mode, const uint8_t *key, int address, int timeoutMs);
CALDRENIX_API int ICC_MIFS_HL_Decrement(int channel, int mode, int address, const uint8_t *serial, const uint8_t *value, uint8_t *result, int timeoutMs);
CALDRENIX_API int ICC_MIFS_HL_Increment(int channel, int mode, int address, const uint8_t *serial, const uint8_t *value, uint8_t *result, int timeoutMs);
CALDRENIX_API int ICC_MIFS_HL_Write(int channel, int mode, int address, const uint8_t *serial, uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_MIFS_HL_Read(int channel, int mode, int address, const uint8_t *serial, uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_MIFS_HL_InitVal(int channel, int mode, int address, int serial, uint8_t *value, int timeoutMs);
CALDRENIX_API int ICC_MIFS_HL_Authentication(int channel, int mode, int address, int serial, uint8_t *buffer, int timeoutMs);

/* The same commands with the fixed 5000 ms time-out, logged under their own names. */
CALDRENIX_API int HCR_Init(void);
CALDRENIX_API void HCR_Exit(void);
/* Reader identification: 16 bytes into `information` (zeros where the answer is short). */
CALDRENIX_API int HCR_Get_Info(int channel, uint8_t *information);
/* Reader version: 1 byte into `version`. */
CALDRENIX_API int HCR_GetVersion(int channel, uint8_t *version);
CALDRENIX_API int HCR_Request(int channel, int mode, uint8_t *requestAnswer);
CALDRENIX_API int HCR_Anticoll(int channel, int parameter, uint8_t *serial);
CALDRENIX_API int HCR_Select(int channel, int serial, uint8_t *selectAnswer);
CALDRENIX_API int HCR_Authentication(int channel, int mode, int address);
CALDRENIX_API int HCR_Halt(int channel);
CALDRENIX_API int HCR_Read(int channel, int block, uint8_t *data);
CALDRENIX_API int HCR_Write(int channel, int block, const uint8_t *data);
CALDRENIX_API int HCR_Increment(int channel, int block, int value);
CALDRENIX_API int HCR_Decrement(int channel, int block, int value);
CALDRENIX_API int HCR_Restore(int channel, int block);
CALDRENIX_API int HCR_Transfer(int channel, int block);
CALDRENIX_API int HCR_Load_Key(int channel, int mode, int address, const uint8_t *firstKey, const uint8_t *secondKey);
CALDRENIX_API int HCR_Reset(int channel, int value);
CALDRENIX_API int HCR_Get_Status(int channel, uint8_t *status);
CALDRENIX_API int HCR_Set_Control_Bit(int channel, int bit);
CALDRENIX_API int HCR_Clr_Control_Bit(int channel, int bit);
CALDRENIX_API int HCR_Config(int channel, int first, int second);
CALDRENIX_API int HCR_Check_Write(int channel, int serial, int mode, int address, const uint8_t *data);
CALDRENIX_API int HCR_Set_Port(int channel, int value);
CALDRENIX_API int HCR_Get_Port(int channel, uint8_t *port);
CALDRENIX_API int HCR_Authentication2(int channel, int mode, int keyNumber, int address);
CALDRENIX_API int HCR_Authentication3(int channel, int mode, const uint8_t *key, int address);
CALDRENIX_API int HCR_HL_Decrement(int channel, int mode, int address, const uint8_t *serial, const uint8_t *value, uint8_t *result);
CALDRENIX_API int HCR_HL_Increment(int channel, int mode, int address, const uint8_t *serial, const uint8_t *value, uint8_t *result);
CALDRENIX_API int HCR_HL_Write(int channel, int mode, int address, const uint8_t *serial, uint8_t *data);
CALDRENIX_API int HCR_HL_Read(int channel, int mode, int address, const uint8_t *serial, uint8_t *data);
CALDRENIX_API int HCR_HL_InitVal(int channel, int mode, int address, int serial, uint8_t *value);
CALDRENIX_API int HCR_HL_Authentication(int channel, int mode, int address, int serial, uint8_t *buffer);

/* Processor-card slot (0x60..0x67). b1..b5 are the APDU header; In: `lc` data bytes of `data` go
 * out and the answer data comes back into `data` (ICC_: lc <= 56; HCR_: lc <= 92). Out: `le` is
 * the expected length; the answer data (response and status word) goes to `data`. The answer
 * data comes back up to 62 bytes (ATR too), through either entry; HCR_Exchange_Apdu: up to 255.
 * HCR_Exchange_Apdu sends the header, `lc` and recordLength - 5 further bytes of `data`
 * (recordLength = lc + 5 sends all the data; recordLength <= 97; bytes beyond `lc` go as zeros). */
CALDRENIX_API int ICC_Async_Open(int channel, int parameter, int timeoutMs);
CALDRENIX_API int ICC_Async_Close(int channel, int parameter, int timeoutMs);
CALDRENIX_API int ICC_Eject(int channel, int parameter, int timeoutMs);
CALDRENIX_API int ICC_Async_Atr(int channel, int parameter, uint8_t *atr, int timeoutMs);
CALDRENIX_API int ICC_In_Apdu(int channel, int b1, int b2, int b3, int b4, int b5, int lc, uint8_t *data,
                              int timeoutMs);
CALDRENIX_API int ICC_Out_Apdu(int channel, int b1, int b2, int b3, int b4, int b5, int le, uint8_t *data,
                               int timeoutMs);
CALDRENIX_API int HCR_Async_Open(int channel, int parameter);
CALDRENIX_API int HCR_Async_Close(int channel, int parameter);
CALDRENIX_API int HCR_Eject(int channel, int parameter);
CALDRENIX_API int HCR_Status(int channel, int parameter);
CALDRENIX_API int HCR_Async_Atr(int channel, int parameter, uint8_t *atr);
CALDRENIX_API int HCR_In_Apdu(int channel, int b1, int b2, int b3, int b4, int b5, int lc, uint8_t *data);
CALDRENIX_API int HCR_Out_Apdu(int channel, int b1, int b2, int b3, int b4, int b5, int le, uint8_t *data);
CALDRENIX_API int HCR_Exchange_Apdu(int channel, int b1, int b2, int b3, int b4, int b5, int lc, int recordLength,
                                    uint8_t *data);

/* PIC device. A PIC frame is [L][code][L-2 payload bytes], L counting itself (2..98).
 * HCR_PIC_Transmit sends the frame and a zero byte behind it; the answer frame (as many bytes as
 * arrived, up to 255) goes to `answerFrame` when given. The wrappers copy the answer frame's
 * payload (its length byte minus 2, cut to what arrived; nothing when the length byte is below 2)
 * to their output, which must hold up to 253 bytes. VerifySign: selector 1..16; ValSign: selector
 * and data[1] 1..8 (else -23). */
CALDRENIX_API int HCR_PIC_Reset(int channel, int parameter);
CALDRENIX_API int HCR_PIC_Transmit(int channel, const uint8_t *frame, uint8_t *answerFrame);
/* Sends the 16-bit `value` high byte first and, when `flag`'s low byte is not 0, `*port`; the
 * third answer data byte comes back into `*port`. */
CALDRENIX_API int HCR_ExchangePort(int channel, int value, uint8_t *port, int flag);
CALDRENIX_API int HCR_PIC_GetSN(int channel, uint8_t *serial);
CALDRENIX_API int HCR_PIC_GetKey(int channel, int a, int b, int c, const uint8_t *block, uint8_t *key);
CALDRENIX_API int HCR_PIC_VerifySign(int channel, int selector, const uint8_t *data, uint8_t *result);
CALDRENIX_API int HCR_PIC_ValSign(int channel, int selector, const uint8_t *data, uint8_t *result);
CALDRENIX_API int HCR_PIC_PackVerifySign(int channel, uint8_t *buffer);
CALDRENIX_API int HCR_PIC_PackValSign(int channel, uint8_t *buffer);
CALDRENIX_API int HCR_PIC_VerifyDebCrypto(int channel, const uint8_t *block, uint8_t *result);

/* Display and keyboard: reader command packets ([0F] display open, [10] close, [13][n][data]
 * write, [11][n][data] command; [0C] keyboard open, [0D] close), results as the reader commands
 * above; nothing is logged. Open: the byte the device reports (the keyboard: the next key, 0 for
 * none; a bare acknowledgement: 0). Close: 0. On an asynchronous channel the collecting call of
 * open or close returns 1 (0 would read as "still waiting"). Write and Cmd take `count` 0..126
 * bytes (else -22) and deliver the answer into `data`, which holds CALDRENIX_ANSWER_SIZE bytes. */
CALDRENIX_API int ICC_DI_Open(int channel, int timeoutMs);
CALDRENIX_API int ICC_DI_Close(int channel, int timeoutMs);
CALDRENIX_API int ICC_DI_Write(int channel, uint8_t *data, int count, int timeoutMs);
CALDRENIX_API int ICC_DI_Cmd(int channel, uint8_t *data, int count, int timeoutMs);
CALDRENIX_API int ICC_KB_Open(int channel, int timeoutMs);
CALDRENIX_API int ICC_KB_Close(int channel, int timeoutMs);

/* MPW9 device (0x70..0x73), results as the contactless commands. Read: `*length` = M and the M
 * answer data bytes (up to 254) into `data`. Write: `count` 0..98 bytes (else -22). Punch: 16-bit
 * value, low byte first. */
CALDRENIX_API int ICC_MPW9_Read(int channel, int parameter, int *length, uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_MPW9_Write(int channel, int count, const uint8_t *data, int timeoutMs);
CALDRENIX_API int ICC_MPW9_Punch(int channel, int value, int timeoutMs);
CALDRENIX_API int ICC_MPW9_Move(int channel, int parameter, int timeoutMs);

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

/* ---- SMWA stored-value application (secure-memory cards) ---- */

/* Personalises blank secure-memory cards (ATR 2C AA 55 A1) and serves them: identification,
 * holder name, a stored value in hundredths kept twice with a DES check value, card-specific
 * passwords and authentication seed made from the card's identification and the application
 * keys. Call SMWA_OpenKeys once; then per card SMWA_VerifyAndPersonalize (or SMWA_PersonalizeCard)
 * for a blank card, or SMWA_VerifyCard before SMWA_GetUserID, SMWA_GetDataValue and
 * SMWA_AddDataValue. Synchronous channels; each card command waits up to 2000 ms. The keys and
 * the state of the card being served are process-wide: one card, one thread at a time. Results
 * are the CALDRENIX_SMWA_* and CALDRENIX_E_SMWA_* codes, or a reader code passed on. */

/* Makes the application keys from `seed` (its low 8 bits count) and keeps `applicationCode` (low
 * byte) for the user records. Returns 0. */
CALDRENIX_API int SMWA_OpenKeys(int seed, int applicationCode);

/* Personalises a blank card: card number 1..999999 (else -4), issue character (low byte), holder
 * name (up to 15 characters; null: none), initial value in hundredths, reference (null: 0).
 * 1 done; -1 partly personalised card, or password refused; -100 / -101 a personalised card that
 * passes / fails verification; else a code. */
CALDRENIX_API int SMWA_PersonalizeCard(int channel, int cardNumber, int issue, const char *name, int32_t value,
                                       const int32_t *reference);
/* Checks the card type first: 0 personalised and verified; -2 not a secure-memory card; -3 partly
 * personalised; -4 card number; -1 the personalisation failed; -100 / -101 as above. */
CALDRENIX_API int SMWA_VerifyAndPersonalize(int channel, int cardNumber, int issue, const char *name,
                                            int32_t value, const int32_t *reference);
/* Verifies a personalised card by its identification check value and the mutual authentication:
 * 0 verified; -1 identification damaged; -102 the card failed the authentication; -101 a blank
 * card; -2 an unpersonalised card that refuses its transport password. */
CALDRENIX_API int SMWA_VerifyCard(int channel);
/* `text` (16 bytes, may be null): the 14-character identification, a status byte (0x80 | issue
 * character for a good version-1 record; 0xFD a damaged record, 0xFE none, 0xFC unreadable issue)
 * and a zero byte. `name` (16 bytes, may be null): the holder name, zero-padded. 1 done; 0 read
 * refused; -1 the identification fails its checks; -10 another application's card. */
CALDRENIX_API int SMWA_GetUserID(int channel, char *text, char *name);
/* The value (hundredths), record code, update counter and reference; null outputs are skipped. A
 * damaged copy of the value record is repaired from the good one. 1 done; 0 read refused; -2 no
 * good copy. */
CALDRENIX_API int SMWA_GetDataValue(int channel, int32_t *value, uint16_t *code, uint16_t *counter,
                                    int32_t *reference);
/* Adds `amount` (hundredths, negative: a debit) and stores `code` (low 16 bits) and `*reference`
 * (null: the stored one is kept); `*counter` (may be null) receives the new update counter. 1 done;
 * 0 read refused; -12 a debit above the value, -13 a value beyond 32 bits (nothing written); -1
 * write refused or read-back differs. */
CALDRENIX_API int SMWA_AddDataValue(int channel, int32_t amount, int code, const int32_t *reference,
                                    uint16_t *counter);
/* ---- Purse application (two-wire, three-wire and secure-memory cards) ---- */

/* A stored value (whole units and hundredths) and a holder identification (18-character name,
 * 28-character text). On two-wire cards (ATR A2 13 10 91) and three-wire cards (ATR 92 23 10 91)
 * three records are kept twice in main memory: header at 32 and 112, identification at 48 and
 * 128, value at 96 and 176, each closed by CRC_EBTA; a damaged copy is read from the other and
 * repaired. Secure-memory cards (ATR 2C AA 55 A1) are served through the SMWA application (call
 * SMWA_OpenKeys first). The host opens and closes the reader; synchronous channels. Order: format
 * a blank card once; then per presented card ICC_PURSE_Validate (it presents the access code the
 * writes need), then reads and updates. Results: 0, or a CALDRENIX_E_PURSE_* code, a family's code
 * passed on, or (secure memory) an SMWA code. */

/* Formats a card still holding its transport code (5C 5C 5C; a three-wire card takes 5C 5C):
 * writes the header, the identification (name up to 18 and text up to 28 characters, null: empty)
 * and a zero value. A transport code that fails other than by a refusal is presented once more; a
 * refusal is not retried (it spent one of the card's attempts): -20. When `changeCode` is not 0
 * the application code ("wzk" two-wire, "wz" three-wire) becomes the card's access code; a failed
 * install gives -19. A secure-memory card is not formatted here: -19. */
CALDRENIX_API int ICC_PURSE_FormatCard(int channel, const char *name, const char *text, int changeCode,
                                       int timeoutMs);
/* Presents the application code (memory cards) and repairs a damaged primary header; a
 * secure-memory card: the result of SMWA_VerifyCard. */
CALDRENIX_API int ICC_PURSE_Validate(int channel, int timeoutMs);
/* Credits (top bit of `sign` clear) or debits (set) units + hundredths / 100; the value record's
 * code becomes 10. -12 a debit above the balance, -18 beyond 32 bits in hundredths. */
CALDRENIX_API int ICC_PURSE_AddValue(int channel, int32_t unused, int32_t units, int16_t hundredths, uint8_t sign,
                                     int timeoutMs);
/* The balance: units and hundredths (0..99 on a formatted card); null outputs are skipped. */
CALDRENIX_API int ICC_PURSE_GetValue(int channel, int32_t unused, int32_t *units, int16_t *hundredths,
                                     int timeoutMs);
/* The holder name (18 characters and a zero byte: 19 bytes) and text (28 and a zero byte: 29
 * bytes); a secure-memory card gives its identification text and name (16 bytes each). -21 null. */
CALDRENIX_API int ICC_PURSE_GetIdentName(int channel, char *name, char *text, int timeoutMs);
/* Stores exactly 18 bytes of `name` and 28 of `text` (pad shorter ones with zero bytes). -21 null;
 * a secure-memory card: -15. */
CALDRENIX_API int ICC_PURSE_SetIdentName(int channel, const char *name, const char *text, int timeoutMs);
/* Returns 1; the purse has no keys of its own. */
CALDRENIX_API int ICC_PURSE_SetKeys(int32_t unused);

/* One-call purse access: opens the reader (-13), needs a card in the slot (-14, the channel stays
 * open), validates the card as ICC_PURSE_Validate, does the work and closes the reader. */
CALDRENIX_API int AddValueVMCC(int channel, int32_t unused1, int32_t unused2, uint16_t code, int32_t units,
                               int16_t hundredths, uint8_t sign, int timeoutMs);
CALDRENIX_API int GetValueVMCC(int channel, int32_t unused1, int32_t unused2, int32_t unused3, int32_t *units,
                               int16_t *hundredths, int timeoutMs);
CALDRENIX_API int GetAppHdrVMCC(int channel, int32_t unused1, int32_t unused2, char *name, char *text,
                                int timeoutMs);

/* Identifiers under a format of position letters, least significant position first: 'A' or 'a' a
 * base-36 digit (0-9, A-Z), anything else a decimal digit. IdSTrTOLong reads `text` until the
 * format ends or a zero byte or space, lower-case letters folded, and returns the number (its low
 * 32 bits); null arguments give 0. LongIdToStr writes the digits of `number` (negative numbers as
 * their unsigned 32-bit pattern), least significant first, stopping when the number is used up or
 * the format ends, then a zero byte (`out` holds the format's length + 1 bytes); it returns the
 * digits written, 0 for null arguments or an empty format (nothing written then). */
CALDRENIX_API int32_t IdSTrTOLong(const char *format, const char *text);
CALDRENIX_API int LongIdToStr(const char *format, char *out, int32_t number);

/* ---- UNICID card application ---- */

/* A processor identification card (class A0) with dedicated and elementary files: plain reads, and
 * updates secured with a single-DES chained code that the card checks. The library keeps 128 keys
 * (entry 0 holds the default key 52 07 3B E1 6C 2A 90 4D at load, the others zeros) and an active
 * index (0 at load). Card commands wait up to 5000 ms each whatever time-out is passed; arguments
 * marked unused keep their place. A card command succeeds when the card answers 90 00 or 61xx.
 * The calls run chains of commands: synchronous channels only (a card command on an asynchronous
 * channel is refused, -1, nothing sent). Process-wide state, unguarded: one card operation at a
 * time. */

/* Opens the reader's session and resets the card: 0; -1 no card in the slot; -2 no answer to
 * reset. */
CALDRENIX_API int UNICID_CardOpen(int channel, int timeoutMs);
/* The result of CCD_Close. */
CALDRENIX_API int UNICID_CardClose(int channel, int timeoutMs);
/* 0 when the reader reports a card in its slot, else -1. */
CALDRENIX_API int UNICID_CardPresent(int channel, int timeoutMs);
/* Copies the 8-byte `key` into entry `index` (0..127): 0; -1 index outside the table; -21 null
 * key (nothing changed on a refusal). */
CALDRENIX_API int UNICID_KeyLoad(int unused, const uint8_t *key, int index, int unused2);
/* Makes entry `index` (0..127) the key of the following updates: 0; -1 outside the table
 * (the active key stays). */
CALDRENIX_API int UNICID_KeyActive(int unused, int index, int unused2);
/* Selects dedicated file `fileId` (A0 A4 01 F1 02 id): 0 or -1. */
CALDRENIX_API int UNICID_DF_SelectFile(int channel, uint16_t fileId, int unused);
/* Selects elementary file `fileId` (A0 A4 02 F1 02 id): 0 or -1. */
CALDRENIX_API int UNICID_EF_SelectFile(int channel, uint16_t fileId, int unused);
/* Reads `length` bytes (its low byte, 1..255; 249 at most through a reader) from byte `offset` of
 * the selected file into `out`, which holds `length` bytes: 0; -1 the card refused the read or
 * delivered another count (0 asks for nothing and is refused too); -21 null `out`. */
CALDRENIX_API int UNICID_EF_ReadFile(int channel, uint16_t offset, int length, int unused, uint8_t *out,
                                     int unused2);
/* Writes `length` bytes (its low byte) of `data` from byte `offset` of the selected file, tagged
 * `tag`: asks the card for a challenge, then sends A0 D6 offset n with the n bytes A0 D6 offset
 * length CC tag, the data padded with zeros to a multiple of 8, and the 8-byte code chained under
 * the active key from the challenge. 0; -1 refused (also a length whose command exceeds one APDU:
 * 104 bytes through a reader, 232 through PC/SC, nothing sent); -21 null `data`. */
CALDRENIX_API int UNICID_EF_UpdateFile(int channel, uint16_t offset, int length, uint16_t tag, const uint8_t *data,
                                       int unused);

/* ---- UNICAMP card application ---- */

/* A processor card whose files are read in plain and updated under secure messaging. The library
 * keeps 16 keys: 0-7 two-key triple-DES keys (K1 then K2) that authenticate with the card and give
 * a session key, 8-15 presentation codes (their first 8 bytes). Offsets are byte offsets on word
 * boundaries (the card addresses 4-byte words, P1 P2 = offset / 4), within the card's 262144
 * bytes; reads and updates go in pieces of 32 bytes. Card commands wait up to 5000 ms each; the
 * calls run chains of commands: synchronous channels only, as UNICID. Process-wide state (keys,
 * the active key, the challenge counter that gives the host randoms 00 01 .. 07, then 08 .. 0F,
 * ...), unguarded: one card operation at a time. */

/* Opens the reader's session and resets the card: 0; -1 the session did not open; -2 no answer
 * to reset. The card's sessions and presented codes end there: activated keys go back to loaded
 * and are authenticated again by their next UNICAMP_KeyActive. */
CALDRENIX_API int UNICAMP_CardOpen(int channel, int timeoutMs);
/* The result of CCD_Close; ends the card's sessions like UNICAMP_CardOpen. */
CALDRENIX_API int UNICAMP_CardClose(int channel, int timeoutMs);
/* Always 0. */
CALDRENIX_API int UNICAMP_CardPresent(int unused, int unused2);
/* Copies the 16-byte `key` into entry `index` (0..15), which is then loaded: its next activation
 * talks to the card. 0; -1 index outside 0..15; -21 null key (nothing changed on a refusal). */
CALDRENIX_API int UNICAMP_KeyLoad(int unused, const uint8_t *key, int index, int unused2);
/* Activates key `index`: an activated key answers 0 at once (nothing sent, the active key
 * unchanged). Keys 0-7: authenticates with the card (80 28 00 P2 08 and a host random, then
 * 00 C0 00 00 0C for the card's cryptogram and random), derives the session key, checks the
 * card's cryptogram, and makes `index` the key of the secured updates. Keys 8-15: presents the
 * code (00 20 00 index&7 08), which leaves the key of the updates as it was. 0; -1 index outside
 * 0..15, or the card refused; -2 the key was never loaded, or the card's answer is not 12 bytes;
 * -4 the card's cryptogram does not match. A failed activation leaves the key loaded, and no
 * session of it is used. */
CALDRENIX_API int UNICAMP_KeyActive(int channel, int index, int unused);
/* Selects dedicated file `fileId` (00 A4 01 00 02 id): 0 or -1. */
CALDRENIX_API int UNICAMP_DF_SelectFile(int channel, uint16_t fileId, int unused);
/* Selects elementary file `fileId` (00 A4 02 00 02 id): 0 or -1. */
CALDRENIX_API int UNICAMP_EF_SelectFile(int channel, uint16_t fileId, int unused);
/* Reads `length` bytes from byte `offset` of the selected file into `out` (`length` bytes) with
 * 00 B0 P1 P2 n: 0 (also for length 0, nothing sent); -1 an offset or length out of reach (nothing
 * sent), the card refused a piece or delivered another count; -21 null `out`. */
CALDRENIX_API int UNICAMP_EF_ReadFile(int channel, int offset, int length, int unused, uint8_t *out, int unused2);
/* Writes `length` bytes of `data` from byte `offset` of the selected file, each piece as 04 D6 P1 P2
 * n+3 with the n bytes and 3 code bytes under the active key's session key: 0 (also for length 0,
 * nothing sent); -1 as the read, or the card refused a piece (the pieces before it are written);
 * -2 the active key has no authenticated session (nothing sent); -21 null `data`. */
CALDRENIX_API int UNICAMP_EF_UpdateFile(int channel, int offset, int length, int unused, const uint8_t *data,
                                        int unused2);

#ifdef __cplusplus
}
#endif

#endif /* CALDRENIX_H */
