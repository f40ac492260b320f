// What every memory-card model shares: the 0x40 record as the card receives it, its two answers
// that carry no data, and the card image file.
//
//   [40][05][protocol][direction][20][03][n][command][address][third][n further bytes on writes]
//
// Bit 0 of the direction byte marks a write; a read asks for n bytes.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

constexpr uint8_t kSynchronousRecord = 0x40;

struct SynchronousCommand {
  bool write = false;
  uint8_t command = 0;
  uint8_t address = 0;
  uint8_t count = 0;          // n: bytes to read, or further bytes of a write
  std::vector<uint8_t> data;  // writes: the third byte and the n further bytes
};

// Takes `record` apart when it is addressed to `protocol`; none when it is shorter than its layout
// says or not one of that protocol's records.
std::optional<SynchronousCommand> ParseSynchronousCommand(std::span<const uint8_t> record, uint8_t protocol);

// The same record as the I2C-bus cards (EEPROM and secure memory) receive it, with a command of
// its own length c:
//
//   [40][05][bus][direction][20 | A0][c][n][c command bytes][n data bytes on writes]
//
// The bus byte is 0x10 (one address byte) or 0x20 (two address bytes, or the secure-memory read);
// the secure-memory write form carries 0x00 there.
struct BusCommand {
  uint8_t bus = 0;
  bool write = false;
  std::vector<uint8_t> command;  // the c command bytes
  uint8_t count = 0;             // n: bytes to read or written
  std::vector<uint8_t> data;     // writes: the n data bytes
};

// Takes `record` apart; none when it is shorter than its layout says.
std::optional<BusCommand> ParseBusCommand(std::span<const uint8_t> record);

// [01][40][reason]: the card refused the command.
std::vector<uint8_t> SynchronousRefusal(uint8_t reason);
// [40][00]: done, no data.
std::vector<uint8_t> SynchronousDone();

// A card image file: the 8-byte `tag` of the card family, then the body. ReadImageFile gives the
// body, or none when the file cannot be read, has another tag or a body of another size.
std::optional<std::vector<uint8_t>> ReadImageFile(const std::string& path, std::span<const char, 8> tag,
                                                  size_t bodySize);
bool WriteImageFile(const std::string& path, std::span<const char, 8> tag, std::span<const uint8_t> body);

}  // namespace sim
