// Secure-memory cards inside the library: the one routine that sends their commands.
//
// A command is one or two command bytes (0xB0..0xBF and an address or parameter byte) in one 0x40
// record:
//
//   write [40][05][00][05][A0][c][n][c command bytes][n data bytes]
//   read  [40][05][20][00][20][c][n][c command bytes]
//
// Two command sets exist. Zone in the code (the SMWA exports): 0xB0 + 4z write zone z, 0xB1 + 4z
// read zone z (zone 3 is the configuration zone), 0xB3 + 4i verify password i, 0xB2 / 0xB6
// initialise / verify the authentication, 0xBA / 0xBE write / read the fuses. Selected user zone
// (the ICC_ zone exports over I2C, memory size 16): 0xB2 [zone] selects the user zone, 0xB0 / 0xB1
// write / read it, 0xB4 / 0xB5 write / read the configuration zone (the fuses at 0x80), 0xB3
// [index] verify password, 0xB6 / 0xB7 initialise / verify the authentication.
#pragma once
#include <cstdint>

namespace caldrenix {

// The record forms of SecureMemoryCommand: two write modes (the same record) and the read mode.
constexpr int kSecureMemoryWrite = 1;
constexpr int kSecureMemoryRead = 2;
constexpr int kSecureMemoryWriteParameter = 5;

// Sends `commandLength` (1 or 2) command bytes and, in the write modes, `count` (1..100) data bytes
// of `data`; in the read mode reads `count` bytes into `data` (count + 2 bytes: two zero bytes
// follow the data). Returns the parser's result: the bytes read, 1 when a write was acknowledged,
// or a code (22 count outside 1..100, -21 null data or command, -2 a mode or command length it
// does not know, else the command cycle's). `delivered` (may be null) receives the number of
// bytes the card really sent on a read: 0 when the reader only acknowledged.
//
// The one-byte fuse reads (0xBE, and 0xB5 0x80) deliver the fuse byte into data[0] and nothing
// behind it, so `data` may be a single byte there.
int SecureMemoryCommand(int channel, const uint8_t* command, int commandLength, uint8_t* data, int count, int mode,
                        int timeoutMs, int* delivered = nullptr);

}  // namespace caldrenix
