// SPI flash cards inside the library: the flash command encoder behind ICC_SPI_Write/ICC_SPI_Read.
//
// A flash address is a page P and a byte B in the page (nine bits), sent as A1 = P >> 7,
// A2 = (P << 1) | bit 8 of B, A3 = B & 0xFF.
#pragma once
#include "cards/core/packet_builder.h"

namespace caldrenix {

// Bytes of the flash command of `opcode` (low byte), opcode included: 8 for the page read 0x52;
// 5 for the buffer reads 0x54, 0x56; 1 for the status register read 0x57; 4 for the transfers,
// compares, rewrites and programs 0x53, 0x55, 0x60, 0x61, 0x58, 0x59, 0x83, 0x86, 0x88, 0x89,
// 0x82, 0x85 and the buffer writes 0x84, 0x87. 0 for any other opcode.
int SpiCommandLength(int opcode);

// Appends the flash command of `opcode` for page `page` and byte `byte` (SpiCommandLength(opcode)
// bytes). Returns 0; -1 for an opcode outside the table, or a packet with no room, appending
// nothing.
int EncodeSPICommand(PacketBuffer& packet, int opcode, int page, int byte, int* length);

}  // namespace caldrenix
