// The PIC device behind the reader. A frame [L][code][payload] arrives as the record data
// [code][payload][one further byte] with N = L; the answer data is the PIC's answer frame:
//   0x4E serial number: [10][4E][8 serial bytes]
//   0x47 key: [10][47][8 bytes derived from the three parameters and the block]
//   0x46 debit cryptogram check: [10][46][the block, each byte inverted]
//   0x42 packed signature: [6][42][the parameter][3 bytes]
//   codes of the selector table: a frame of that row's length, payload bytes counting up from the
//   code
// Any other code: MIS_CODE, no data.
#include <algorithm>
#include <array>

#include "sim/contactless_commands.h"
#include "sim/reader.h"

namespace sim {
namespace {

StatusAnswer Status(uint8_t status) { return {status, {}}; }

struct SelectorRow {
  uint8_t code;
  uint8_t length;
};
constexpr std::array<SelectorRow, 16> kSelectorRows = {{
    {0x4D, 18}, {0x55, 60}, {0x56, 30}, {0x53, 29}, {0x43, 72}, {0x49, 28}, {0x4B, 64}, {0x50, 30},
    {0x41, 10}, {0x54, 52}, {0x58, 22}, {0x52, 21}, {0x4C, 64}, {0x48, 20}, {0x4A, 56}, {0x51, 22},
}};

std::vector<uint8_t> Frame(uint8_t code, std::vector<uint8_t> payload) {
  std::vector<uint8_t> frame(payload.size() + 2);
  frame[0] = static_cast<uint8_t>(frame.size());
  frame[1] = code;
  std::copy(payload.begin(), payload.end(), frame.begin() + 2);
  return frame;
}

}  // namespace

StatusAnswer PicReset(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  ++reader.peripherals().pic.resets;
  return Status(mis::kOk);
}

// [value high][value low][port, when N is 3] -> [value high][value low][port]: the port byte is
// written first when it came, and read back.
StatusAnswer PicExchangePort(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 2 && data.size() != 3) return Status(mis::kByteCount);
  uint8_t& port = reader.peripherals().contactless.port;
  if (data.size() == 3) port = data[2];
  return {mis::kOk, {data[0], data[1], port}};
}

StatusAnswer PicTransmit(Reader& reader, std::span<const uint8_t> data) {
  // N is the frame's length L; the data is the frame without its length byte, then one byte.
  if (data.size() < 2) return Status(mis::kByteCount);
  const uint8_t code = data[0];
  std::span<const uint8_t> payload = data.subspan(1, data.size() - 2);
  PicDevice& pic = reader.peripherals().pic;
  switch (code) {
    case 0x4E: return {mis::kOk, Frame(code, {pic.serial.begin(), pic.serial.end()})};
    case 0x47: {
      if (payload.size() != 11) return Status(mis::kByteCount);
      std::vector<uint8_t> key(8);
      for (size_t i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(payload[3 + i] ^ payload[i % 3] ^ pic.serial[i]);
      return {mis::kOk, Frame(code, key)};
    }
    case 0x46: {
      if (payload.size() != 8) return Status(mis::kByteCount);
      std::vector<uint8_t> check(payload.begin(), payload.end());
      for (uint8_t& byte : check) byte = static_cast<uint8_t>(~byte);
      return {mis::kOk, Frame(code, check)};
    }
    case 0x42: {
      if (payload.size() != 1) return Status(mis::kByteCount);
      return {mis::kOk, Frame(code, {payload[0], 0x53, 0x49, 0x47})};
    }
    default: break;
  }
  auto row = std::find_if(kSelectorRows.begin(), kSelectorRows.end(), [&](const SelectorRow& r) { return r.code == code; });
  if (row == kSelectorRows.end()) return Status(mis::kCode);
  std::vector<uint8_t> answer(static_cast<size_t>(row->length) - 2);
  for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(code + i);
  return {mis::kOk, Frame(code, answer)};
}

}  // namespace sim
