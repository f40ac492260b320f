/*
 * Turns the reader's 0x40 records into command structures, builds the two answers that carry no
 * data, and moves card images between a file and memory. Both parsers return none rather than read
 * past a short record. The image helpers share one layout, an 8-byte tag and then the body.
 */
#include "sim/cards/synchronous_command.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace sim {

std::optional<SynchronousCommand> ParseSynchronousCommand(std::span<const uint8_t> record, uint8_t protocol) {
  constexpr size_t kHeader = 10;
  // Only the record tag, the protocol byte and index 5 (which must be 3) are checked; a read needs
  // only the 10 header bytes.
  if (record.size() < kHeader || record[0] != kSynchronousRecord || record[2] != protocol || record[5] != 3) {
    return std::nullopt;
  }
  SynchronousCommand command;
  command.write = (record[3] & 0x01) != 0;
  command.count = record[6];
  command.command = record[7];
  command.address = record[8];
  if (command.write) {
    if (record.size() < kHeader + command.count) return std::nullopt;
    // Data starts at index 9, the third byte, so it holds count + 1 bytes: with count 2 it copies
    // indexes 9 to 11.
    command.data.assign(record.begin() + 9, record.begin() + static_cast<std::ptrdiff_t>(kHeader + command.count));
  }
  return command;
}

std::optional<BusCommand> ParseBusCommand(std::span<const uint8_t> record) {
  constexpr size_t kHeader = 7;
  if (record.size() < kHeader || record[0] != kSynchronousRecord) return std::nullopt;
  BusCommand command;
  command.bus = record[2];
  command.write = (record[3] & 0x01) != 0;
  command.count = record[6];
  // record[5] is the command length c: with c = 3 the command bytes are indexes 7 to 9, and write
  // data begins at 10.
  const size_t commandEnd = kHeader + record[5];
  const size_t end = commandEnd + (command.write ? command.count : 0);
  if (record.size() < end) return std::nullopt;
  command.command.assign(record.begin() + kHeader, record.begin() + static_cast<std::ptrdiff_t>(commandEnd));
  if (command.write) {
    command.data.assign(record.begin() + static_cast<std::ptrdiff_t>(commandEnd),
                        record.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return command;
}

std::vector<uint8_t> SynchronousRefusal(uint8_t reason) { return {0x01, kSynchronousRecord, reason}; }

std::vector<uint8_t> SynchronousDone() { return {kSynchronousRecord, 0x00}; }

std::optional<std::vector<uint8_t>> ReadImageFile(const std::string& path, std::span<const char, 8> tag,
                                                  size_t bodySize) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file must be exactly tag plus body; a longer or shorter file is rejected, not cut or
  // padded.
  if (image.size() != tag.size() + bodySize || !std::equal(tag.begin(), tag.end(), image.begin())) return std::nullopt;
  image.erase(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(tag.size()));
  return image;
}

bool WriteImageFile(const std::string& path, std::span<const char, 8> tag, std::span<const uint8_t> body) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(tag.data(), static_cast<std::streamsize>(tag.size()));
  out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  out.close();
  return !out.fail();
}

}  // namespace sim
