// The reader's command sets as tables of code -> handler. Packet mode carries command records
// ([code] followed by a layout the code decides) answered by answer records ([type][...]); DLE
// mode carries one command [code][N][data] answered by a status answer [status][M][data].
// A family adds its codes by adding rows to the tables in packet_commands.cpp and
// dle_commands.cpp, with the handlers in its own source.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class Reader;

// Answer record types the reader produces beyond "same type as the command code".
constexpr uint8_t kFullStatusRecord = 0x0B;
// Error record [01][command code][error]: a fixed three-byte record whose type no command asks for,
// so the host's parser skips it and reports that the wanted record is missing.
constexpr uint8_t kErrorRecord = 0x01;

enum class ReaderError : uint8_t {
  kNoCard = 0x01,           // the command needs a card and the slot is empty
  kUnknownCommand = 0x02,   // no such command code
  kMalformedRecord = 0x03,  // the record is shorter than its layout or its lengths disagree
  kCardMute = 0x04,         // the card in the slot does not take this command
  kAnswerTooLong = 0x05,    // the answer would not fit the 255 bytes of one packet
};

// The line-test command of both modes: answers n pattern bytes for a command of any length.
constexpr uint8_t kTestPatternCode = 0x7E;

std::vector<uint8_t> ErrorRecord(uint8_t code, ReaderError error);

// One command record. `record` starts at the code byte and runs to the end of the payload; the
// handler works out its own length. `consumed` 0 means the record could not be delimited: the
// answer (an error record) is sent and the records behind it are not executed.
struct RecordOutcome {
  size_t consumed = 0;
  std::vector<uint8_t> answer;
};
using RecordHandler = RecordOutcome (*)(Reader& reader, std::span<const uint8_t> record);
struct RecordCommand {
  uint8_t code;
  RecordHandler handler;
};
std::span<const RecordCommand> RecordCommands();

// Status codes of DLE-mode answers (the host reports them by name).
constexpr uint8_t kStatusOk = 0;
constexpr uint8_t kStatusCode = 6;        // unknown command code
constexpr uint8_t kStatusByteCount = 12;  // N does not match the bytes that follow

struct StatusAnswer {
  uint8_t status = kStatusOk;
  std::vector<uint8_t> data;
};
// `data` is the N data bytes of the command (N already checked).
using DleHandler = StatusAnswer (*)(Reader& reader, std::span<const uint8_t> data);
struct DleCommand {
  uint8_t code;
  DleHandler handler;
};
std::span<const DleCommand> DleCommands();

}  // namespace sim
