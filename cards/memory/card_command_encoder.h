// The three-byte card commands of the synchronous memory-card families, encoded from a table per
// family: each row says how its command byte, address byte and third byte are made.
#pragma once
#include <cstdint>
#include <span>

#include "cards/core/packet_builder.h"

namespace caldrenix {

enum class AddressByte : uint8_t {
  kLow,          // address bits 0-7
  kLowMinusTwo,  // address bits 0-7 minus 2, modulo 256
  kFixed,        // the row's fixed byte, whatever the address
};

enum class ThirdByte : uint8_t {
  kData,   // the first data byte
  kFixed,  // the row's fixed byte, whatever the data
};

struct CardCommand {
  uint8_t code;
  bool highAddressInCommand;  // address bits 8-9 travel in bits 6-7 of the command byte
  AddressByte address;
  uint8_t fixedAddress;
  ThirdByte third;
  uint8_t fixedThird;
};

// True when `code` (low byte) has a row in `table`.
bool HasCardCommand(std::span<const CardCommand> table, int code);

// Appends [command][address byte][third byte] for `code` to the packet. Returns 0, or -1 with
// nothing appended when the code has no row in the table (or the packet is full).
int EncodeCardCommand(std::span<const CardCommand> table, int code, int address, int data, PacketBuffer& packet,
                      int* length);

}  // namespace caldrenix
