// The reader's contactless command set (DLE mode: [code][N][data] answered [status][M][data]),
// the processor-card slot, the PIC device and the MPW9 device; and the display and keyboard
// records of packet mode. Each handler is a row of the command tables.
#pragma once
#include <cstdint>
#include <span>

#include "sim/reader_commands.h"

namespace sim {

// Status codes of the contactless answers.
namespace mis {
constexpr uint8_t kOk = 0;
constexpr uint8_t kNoTag = 1;
constexpr uint8_t kAuth = 4;
constexpr uint8_t kCode = 6;
constexpr uint8_t kSerialNumber = 8;
constexpr uint8_t kNotAuthenticated = 10;
constexpr uint8_t kByteCount = 12;
constexpr uint8_t kTransfer = 14;
constexpr uint8_t kWrite = 15;
constexpr uint8_t kIncrement = 16;
constexpr uint8_t kDecrement = 17;
constexpr uint8_t kRead = 18;
constexpr uint8_t kQuit = 30;
constexpr uint8_t kHlCompare = 40;
constexpr uint8_t kHlStructure = 41;
}  // namespace mis

// MIFARE: request, anticollision, select, authentication (stored keys by number, or a key in the
// command), halt, block and value commands, keys, control bits, port, configuration, reset of the
// field, and the high-level sequences with their serial-number check.
StatusAnswer MifareRequest(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareAnticoll(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareSelect(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareAuthentication(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareHalt(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareRead(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareWrite(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareIncrement(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareDecrement(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareRestore(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareTransfer(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareLoadKey(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareFieldReset(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareSetControlBit(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareClearControlBit(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareConfig(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareCheckWrite(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareSetPort(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareGetPort(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareAuthenticationWithKey(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareHlDecrement(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareHlIncrement(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareHlWrite(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareHlRead(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareHlInitValue(Reader& reader, std::span<const uint8_t> data);
StatusAnswer MifareHlAuthentication(Reader& reader, std::span<const uint8_t> data);

// Processor-card slot 0x60..0x67.
StatusAnswer SlotOpen(Reader& reader, std::span<const uint8_t> data);
StatusAnswer SlotClose(Reader& reader, std::span<const uint8_t> data);
StatusAnswer SlotEject(Reader& reader, std::span<const uint8_t> data);
StatusAnswer SlotStatus(Reader& reader, std::span<const uint8_t> data);
StatusAnswer SlotAnswerToReset(Reader& reader, std::span<const uint8_t> data);
StatusAnswer SlotApduIn(Reader& reader, std::span<const uint8_t> data);
StatusAnswer SlotApduOut(Reader& reader, std::span<const uint8_t> data);
StatusAnswer SlotApduExchange(Reader& reader, std::span<const uint8_t> data);

// PIC device: reset 0x80, port exchange 0x88, frame 0x89.
StatusAnswer PicReset(Reader& reader, std::span<const uint8_t> data);
StatusAnswer PicExchangePort(Reader& reader, std::span<const uint8_t> data);
StatusAnswer PicTransmit(Reader& reader, std::span<const uint8_t> data);

// MPW9 device: write 0x70, read 0x71, punch 0x72, move 0x73.
StatusAnswer Mpw9Write(Reader& reader, std::span<const uint8_t> data);
StatusAnswer Mpw9Read(Reader& reader, std::span<const uint8_t> data);
StatusAnswer Mpw9Punch(Reader& reader, std::span<const uint8_t> data);
StatusAnswer Mpw9Move(Reader& reader, std::span<const uint8_t> data);

// Packet-mode records of the display ([0F] open, [10] close, [11][n] command, [13][n] write) and
// the keyboard ([0C] open: reports the next key press, [0D] close).
RecordOutcome DisplayOpen(Reader& reader, std::span<const uint8_t> record);
RecordOutcome DisplayClose(Reader& reader, std::span<const uint8_t> record);
RecordOutcome DisplayCommand(Reader& reader, std::span<const uint8_t> record);
RecordOutcome DisplayWrite(Reader& reader, std::span<const uint8_t> record);
RecordOutcome KeyboardOpen(Reader& reader, std::span<const uint8_t> record);
RecordOutcome KeyboardClose(Reader& reader, std::span<const uint8_t> record);

}  // namespace sim
