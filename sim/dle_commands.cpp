// Reader commands of DLE mode ([code][N][data], answered [status][M][data]), and their table.
// The contactless, card-slot, PIC and MPW9 rows have their handlers in their own sources.
#include <array>
#include <string_view>

#include "sim/contactless_commands.h"
#include "sim/reader.h"
#include "sim/reader_commands.h"

namespace sim {
namespace {

// Copied into a 16-byte answer of zeros, so a shorter text ends in zero padding and anything past
// 16 characters would be cut off.
constexpr std::string_view kInformation = "CCDSIM 1.0";
constexpr uint8_t kVersion = 0x10;  // 1.0

// [04][00] -> [00][01][s]: the reader status byte, as in packet mode.
StatusAnswer ReaderStatus(Reader& reader, std::span<const uint8_t>) {
  // The status byte is the same one SlotStatus returns, so both commands agree on the card-present
  // and powered bits.
  return {kStatusOk, {reader.StatusByte()}};
}

// [4F][00] -> [00][03][s][SAM bits][cards in the field].
StatusAnswer GetStatus(Reader& reader, std::span<const uint8_t>) {
  // Bit n is set when SAM slot n is occupied: with slots 0 and 2 filled, samBits is 0b101 = 0x05.
  uint8_t samBits = 0;
  for (size_t slot = 0; slot < reader.sams().size(); ++slot) {
    if (reader.sams()[slot]) samBits |= static_cast<uint8_t>(1u << slot);
  }
  // The count of cards in the field must fit one byte, so it is capped: 300 cards are reported as
  // 255.
  size_t inField = reader.field().size();
  return {kStatusOk, {reader.StatusByte(), samBits, static_cast<uint8_t>(inField > 255 ? 255 : inField)}};
}

// [58][N][...] -> [00][10][identification text padded with zeros to 16 bytes].
StatusAnswer GetInformation(Reader&, std::span<const uint8_t>) {
  // The answer starts as 16 zero bytes, so padding needs no extra step.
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
  // With no data there is no count byte to read, so the request is refused before data[0] is
  // touched.
  if (data.empty()) return {kStatusByteCount, {}};
  // The count is one byte, so the loop runs at most 255 times: n = 4 gives 00 01 02 03, and n = 0
  // gives empty answer data.
  for (uint8_t i = 0; i < data[0]; ++i) answer.data.push_back(i);
  return answer;
}

// Each row pairs a request's code byte with its handler; local and device handlers all take the
// reader and the request data and return a status with answer data.
constexpr std::array kDleCommands = {
    DleCommand{0x04, ReaderStatus},
    DleCommand{0x30, MifareHlDecrement},
    DleCommand{0x31, MifareHlIncrement},
    DleCommand{0x32, MifareHlWrite},
    DleCommand{0x33, MifareHlRead},
    DleCommand{0x34, MifareHlInitValue},
    DleCommand{0x40, MifareHlAuthentication},
    DleCommand{0x41, MifareRequest},
    DleCommand{0x42, MifareAnticoll},
    DleCommand{0x43, MifareSelect},
    DleCommand{0x44, MifareAuthentication},
    DleCommand{0x45, MifareHalt},
    DleCommand{0x46, MifareRead},
    DleCommand{0x47, MifareWrite},
    DleCommand{0x48, MifareIncrement},
    DleCommand{0x49, MifareDecrement},
    DleCommand{0x4A, MifareRestore},
    DleCommand{0x4B, MifareTransfer},
    DleCommand{0x4C, MifareLoadKey},
    DleCommand{0x4E, MifareFieldReset},
    DleCommand{0x4F, GetStatus},
    DleCommand{0x50, MifareSetControlBit},
    DleCommand{0x51, MifareClearControlBit},
    DleCommand{0x52, MifareConfig},
    DleCommand{0x53, MifareCheckWrite},
    DleCommand{0x54, MifareSetPort},
    DleCommand{0x55, MifareGetPort},
    DleCommand{0x56, MifareAuthenticationWithKey},
    DleCommand{0x58, GetInformation},
    DleCommand{0x60, SlotOpen},
    DleCommand{0x61, SlotClose},
    DleCommand{0x62, SlotEject},
    DleCommand{0x63, SlotStatus},
    DleCommand{0x64, SlotAnswerToReset},
    DleCommand{0x65, SlotApduIn},
    DleCommand{0x66, SlotApduOut},
    DleCommand{0x67, SlotApduExchange},
    DleCommand{0x70, Mpw9Write},
    DleCommand{0x71, Mpw9Read},
    DleCommand{0x72, Mpw9Punch},
    DleCommand{0x73, Mpw9Move},
    DleCommand{0x80, PicReset},
    DleCommand{0x88, PicExchangePort},
    DleCommand{0x89, PicTransmit},
    DleCommand{0x90, GetVersion},
    DleCommand{kTestPatternCode, TestPattern},
};

}  // namespace

// The span views the static table, so it stays valid for the whole run without copying.
std::span<const DleCommand> DleCommands() { return kDleCommands; }

}  // namespace sim
