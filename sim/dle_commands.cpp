// Reader commands of DLE mode ([code][N][data], answered [status][M][data]), and their table.
// The contactless command set joins this table when the field gets card models.
#include <array>
#include <string_view>

#include "sim/reader.h"
#include "sim/reader_commands.h"

namespace sim {
namespace {

constexpr std::string_view kInformation = "CCDSIM 1.0";
constexpr uint8_t kVersion = 0x10;  // 1.0

// [04][00] -> [00][01][s]: the reader status byte, as in packet mode.
StatusAnswer ReaderStatus(Reader& reader, std::span<const uint8_t>) {
  return {kStatusOk, {reader.StatusByte()}};
}

// [4F][00] -> [00][03][s][SAM bits][cards in the field].
StatusAnswer GetStatus(Reader& reader, std::span<const uint8_t>) {
  uint8_t samBits = 0;
  for (size_t slot = 0; slot < reader.sams().size(); ++slot) {
    if (reader.sams()[slot]) samBits |= static_cast<uint8_t>(1u << slot);
  }
  size_t inField = reader.field().size();
  return {kStatusOk, {reader.StatusByte(), samBits, static_cast<uint8_t>(inField > 255 ? 255 : inField)}};
}

// [58][N][...] -> [00][10][identification text padded with zeros to 16 bytes].
StatusAnswer GetInformation(Reader&, std::span<const uint8_t>) {
  StatusAnswer answer{kStatusOk, std::vector<uint8_t>(16, 0)};
  for (size_t i = 0; i < kInformation.size() && i < answer.data.size(); ++i) {
    answer.data[i] = static_cast<uint8_t>(kInformation[i]);
  }
  return answer;
}

// [90][00] -> [00][01][version].
StatusAnswer GetVersion(Reader&, std::span<const uint8_t>) { return {kStatusOk, {kVersion}}; }

// [7E][N][n][...] -> [00][n][n pattern bytes 00 01 02 ...]: the reader's line test.
StatusAnswer TestPattern(Reader&, std::span<const uint8_t> data) {
  StatusAnswer answer{kStatusOk, {}};
  if (data.empty()) return {kStatusByteCount, {}};
  for (uint8_t i = 0; i < data[0]; ++i) answer.data.push_back(i);
  return answer;
}

constexpr std::array kDleCommands = {
    DleCommand{0x04, ReaderStatus},
    DleCommand{0x4F, GetStatus},
    DleCommand{0x58, GetInformation},
    DleCommand{0x90, GetVersion},
    DleCommand{kTestPatternCode, TestPattern},
};

}  // namespace

std::span<const DleCommand> DleCommands() { return kDleCommands; }

}  // namespace sim
