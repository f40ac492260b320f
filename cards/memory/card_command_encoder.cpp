/*
 * Looks up a command code in a per-family table and appends the three-byte command that the row
 * describes to a packet. HasCardCommand and EncodeCardCommand share the one lookup.
 */
#include "cards/memory/card_command_encoder.h"

#include <algorithm>

#include "cards/core/result_codes.h"

namespace caldrenix {
namespace {

const CardCommand* FindCardCommand(std::span<const CardCommand> table, int code) {
  // Only the low byte of code is compared, so 0x1A5 finds the row whose code is 0xA5.
  auto row = std::find_if(table.begin(), table.end(),
                          [&](const CardCommand& command) { return command.code == static_cast<uint8_t>(code); });
  return row == table.end() ? nullptr : &*row;
}

}  // namespace

bool HasCardCommand(std::span<const CardCommand> table, int code) { return FindCardCommand(table, code) != nullptr; }

int EncodeCardCommand(std::span<const CardCommand> table, int code, int address, int data, PacketBuffer& packet,
                      int* length) {
  const CardCommand* row = FindCardCommand(table, code);
  if (!row) return kUnknownCardCommand;
  int command = row->code;
  // Address bits 8-9 move to command bits 6-7: address 0x3FF gives (0x3FF >> 2) & 0xC0 = 0xC0.
  if (row->highAddressInCommand) command |= (address >> 2) & 0xC0;
  int addressByte = address & 0xFF;
  // The subtraction wraps modulo 256, so low byte 0x01 becomes 0xFF.
  if (row->address == AddressByte::kLowMinusTwo) addressByte = (addressByte - 2) & 0xFF;
  if (row->address == AddressByte::kFixed) addressByte = row->fixedAddress;
  const int third = row->third == ThirdByte::kFixed ? row->fixedThird : data;
  const uint8_t bytes[3] = {static_cast<uint8_t>(command), static_cast<uint8_t>(addressByte),
                            static_cast<uint8_t>(third)};
  // kPacketTooLong when PktAppendData refuses the three bytes.
  return PktAppendData(packet, bytes, 3, length) ? 0 : kPacketTooLong;
}

}  // namespace caldrenix
