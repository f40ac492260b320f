// Reads and writes of the synchronous memory-card families: one 0x40 record per card command,
//
//   [40][05][protocol][00 read | 01 write][20][03][n][card command][n further data bytes on writes]
//
// where a read's n is the byte count and a write's the data bytes after the card command (whose
// third byte is the first data byte). A write that crosses a 256-byte page is cut into two records
// in one packet, each with its own start address.
#pragma once
#include <cstdint>
#include <span>

#include "cards/memory/card_command_encoder.h"

namespace caldrenix {

struct SynchronousCardFamily {
  uint8_t protocol;  // third byte of the record: 0x08 two-wire, 0x09 three-wire
  std::span<const CardCommand> commands;
  // The family's encoder (Encode2WCommand, Encode3WCommand): appends the card command of `code`.
  int (*encode)(int code, int address, int data, PacketBuffer& packet, int* length);
};

// Reads `count` bytes from `address` into `buffer` (count + 2 bytes) with card command `code`.
// Returns the bytes read (the parser's result) or a code: 22 count outside 1..100 (negative
// included), -21 null buffer, -1 code outside the family's table, else the cycle's.
// `delivered` (may be null) receives the number of bytes the answer's record carried into
// `buffer` that the card sent: 0 when no record was parsed (a bare acknowledgement, a DLE-mode
// answer length, an asynchronous send) or the record was empty, so a caller that needs the bytes
// can tell a read from an acknowledgement.
int ReadSynchronousCard(const SynchronousCardFamily& family, int channel, int address, int count, uint8_t* buffer,
                        int code, int timeoutMs, int* delivered = nullptr);

// Writes `count` bytes of `data` from `address` with card command `code`. Returns the parser's
// result (1 on acknowledgement) or a code: 22 count 0 or above 100, 2 negative count, -21 null
// data, -1 code outside the table, -3 a record of a two-record write went unanswered (a reader
// that acknowledges the whole packet with one bare [00] answered both).
int WriteSynchronousCard(const SynchronousCardFamily& family, int channel, int address, int count,
                         const uint8_t* data, int code, int timeoutMs);

}  // namespace caldrenix
