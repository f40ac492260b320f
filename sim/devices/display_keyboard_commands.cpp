// The display and keyboard behind the reader, in packet mode. Each command is answered with a
// record of its own type and no data, except the keyboard's open, which reports the oldest key
// press not yet reported: [0C][01][key], or [0C][00] when no key was pressed.
#include "sim/contactless_commands.h"
#include "sim/reader.h"

namespace sim {
namespace {

RecordOutcome Acknowledge(uint8_t code) { return {1, {code, 0x00}}; }

// [code][n][n bytes]: the n bytes, or none when the record is shorter than it says.
std::optional<std::span<const uint8_t>> Body(std::span<const uint8_t> record) {
  if (record.size() < 2 || record.size() < 2u + record[1]) return std::nullopt;
  return record.subspan(2, record[1]);
}

}  // namespace

RecordOutcome DisplayOpen(Reader& reader, std::span<const uint8_t>) {
  Display& display = reader.peripherals().display;
  display.open = true;
  display.text.clear();
  return Acknowledge(0x0F);
}

RecordOutcome DisplayClose(Reader& reader, std::span<const uint8_t>) {
  reader.peripherals().display.open = false;
  return Acknowledge(0x10);
}

RecordOutcome DisplayCommand(Reader& reader, std::span<const uint8_t> record) {
  std::optional<std::span<const uint8_t>> body = Body(record);
  if (!body) return {0, ErrorRecord(0x11, ReaderError::kMalformedRecord)};
  reader.peripherals().display.commands.emplace_back(body->begin(), body->end());
  return {2u + body->size(), {0x11, 0x00}};
}

RecordOutcome DisplayWrite(Reader& reader, std::span<const uint8_t> record) {
  std::optional<std::span<const uint8_t>> body = Body(record);
  if (!body) return {0, ErrorRecord(0x13, ReaderError::kMalformedRecord)};
  reader.peripherals().display.text.append(body->begin(), body->end());
  return {2u + body->size(), {0x13, 0x00}};
}

RecordOutcome KeyboardOpen(Reader& reader, std::span<const uint8_t>) {
  Keyboard& keyboard = reader.peripherals().keyboard;
  keyboard.open = true;
  if (keyboard.keys.empty()) return Acknowledge(0x0C);
  const uint8_t key = keyboard.keys.front();
  keyboard.keys.pop_front();
  return {1, {0x0C, 0x01, key}};
}

RecordOutcome KeyboardClose(Reader& reader, std::span<const uint8_t>) {
  reader.peripherals().keyboard.open = false;
  return Acknowledge(0x0D);
}

}  // namespace sim
