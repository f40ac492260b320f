// I2C-bus memory cards inside the library: the device-command encoder and the write that the
// secure-memory zone exports share. One 0x40 record per call:
//
//   write [40][05][10 | 20][05][A0][c][n][c device-command bytes][n data bytes]
//   read  [40][05][10 | 20][00][20][c][n][c device-command bytes]
//
// The third byte is 0x10 for memories of up to 16 kbit (one address byte, address bits 8-10 in the
// device code) and 0x20 above (two address bytes). c is the number of device-command bytes that
// follow, so the reader can tell where the data begins.
#pragma once
#include <cstdint>

#include "cards/core/packet_builder.h"

namespace caldrenix {

// Memory sizes (kbit) above this address the card with two bytes.
constexpr int kI2CLargestOneByteMemory = 16;

// Appends the device command for `deviceCode` (low byte):
//   0xA0 one-byte addressing  [A0 | address bits 8-10 in bits 1-3][address bits 0-7]
//   0xA0 two-byte addressing  [A0][address bits 8-15][address bits 0-7]
//   0xA1                      [A1] (read on from the card's current address)
//   0xB0..0xB5                [code][address bits 0-7]
//   0xB6, 0xB7                [code]
// Returns the number of bytes appended, or -1 with nothing appended for any other code (or when
// the packet is full).
int EncodeI2CCommand(PacketBuffer& packet, int deviceCode, int address, bool twoByteAddressing, int* length);

// ICC_I2C_Write that can also send a device command without data (count 0) when `allowNoData` is
// set: the secure-memory cards take their zone selection and fuse writes that way. Results as
// ICC_I2C_Write.
int WriteI2C(int channel, int address, int count, const uint8_t* data, int deviceCode, int memorySize,
             int timeoutMs, bool allowNoData);

}  // namespace caldrenix
