// The MPW9 device behind the reader: a write stores its bytes, a read hands back the latest write
// (the device's identification "MPW9" before any), punches and moves are counted.
#include "sim/contactless_commands.h"
#include "sim/reader.h"

namespace sim {
namespace {

StatusAnswer Status(uint8_t status) { return {status, {}}; }

}  // namespace

StatusAnswer Mpw9Write(Reader& reader, std::span<const uint8_t> data) {
  reader.peripherals().mpw9.written.assign(data.begin(), data.end());
  return Status(mis::kOk);
}

StatusAnswer Mpw9Read(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  const std::vector<uint8_t>& written = reader.peripherals().mpw9.written;
  if (written.empty()) return {mis::kOk, {'M', 'P', 'W', '9'}};
  return {mis::kOk, written};
}

// [value low][value high].
StatusAnswer Mpw9Punch(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 2) return Status(mis::kByteCount);
  Mpw9Device& device = reader.peripherals().mpw9;
  ++device.punches;
  device.lastPunch = data[0] | data[1] << 8;
  return Status(mis::kOk);
}

StatusAnswer Mpw9Move(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  reader.peripherals().mpw9.position += data[0];
  return Status(mis::kOk);
}

}  // namespace sim
