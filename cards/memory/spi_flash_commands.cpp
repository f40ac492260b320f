// SPI flash cards: every export sends one packet of three 0x40 records, the transfer between two
// chip-select framing records:
//   write  [40 05 01 00 7B 00 00] [40 05 01 F1 63 c n][c command bytes][n data bytes] [40 05 01 00 7B 00 00]
//   read   [40 05 01 00 3B 00 00] [40 05 01 F0 23 c n][c command bytes]                [40 05 01 00 3B 00 00]
// with c = SpiCommandLength(opcode) and n the byte count. The answer to the transfer (the second
// 0x40 record) decides the result.
#include <array>
#include <cstdint>

#include "cards/caldrenix.h"
#include "cards/core/command_cycle.h"
#include "cards/memory/spi_flash.h"

namespace caldrenix {
namespace {

constexpr int kCardRecord = 0x40;
constexpr int kMaxCount = 100;
constexpr int kTransferRecord = 1;
constexpr int kRecords = 3;

// What follows the opcode.
enum class Operands : uint8_t {
  kPageAndByteThenFour,  // A1 A2 A3 00 00 00 00
  kBufferByteThenOne,    // 00, B bits 8-15, B bits 0-7, 00
  kNone,
  kPage,                 // A1, (P << 1) & 0xFF, 00
  kBufferByte,           // 00, B bits 8-15, B bits 0-7
  kPageAndByte,          // A1 A2 A3
};

struct FlashCommand {
  uint8_t opcode;
  Operands operands;
};

constexpr std::array<FlashCommand, 18> kFlashCommands = {{
    {0x52, Operands::kPageAndByteThenFour},                                        // main memory page read
    {0x54, Operands::kBufferByteThenOne},   {0x56, Operands::kBufferByteThenOne},  // buffer 1 / 2 read
    {0x57, Operands::kNone},                                                       // status register read
    {0x53, Operands::kPage},                {0x55, Operands::kPage},               // page to buffer 1 / 2
    {0x60, Operands::kPage},                {0x61, Operands::kPage},               // page compare with buffer 1 / 2
    {0x58, Operands::kPage},                {0x59, Operands::kPage},               // auto page rewrite
    {0x83, Operands::kPage},                {0x86, Operands::kPage},               // buffer to page, with erase
    {0x88, Operands::kPage},                {0x89, Operands::kPage},               // buffer to page, without erase
    {0x84, Operands::kBufferByte},          {0x87, Operands::kBufferByte},         // buffer 1 / 2 write
    {0x82, Operands::kPageAndByte},         {0x85, Operands::kPageAndByte},        // page program through buffer
}};

const FlashCommand* FindFlashCommand(int opcode) {
  const uint8_t code = static_cast<uint8_t>(opcode);
  for (const FlashCommand& command : kFlashCommands) {
    if (command.opcode == code) return &command;
  }
  return nullptr;
}

constexpr int kBuffer1 = 1;

// Opcode of buffer 1 when the selector's low byte is 1, else of buffer 2.
int ForBuffer(int selector, int buffer1Opcode, int buffer2Opcode) {
  return (selector & 0xFF) == kBuffer1 ? buffer1Opcode : buffer2Opcode;
}

// The records around the transfer, and its header, for a write or a read.
bool AppendFraming(bool write, PacketBuffer& packet, int* length) {
  return PktAppend5(kCardRecord, 0x05, 0x01, 0x00, write ? 0x7B : 0x3B, packet, length) &&
         PktAppend2(packet, 0x00, 0x00, length);
}

bool AppendTransferHeader(bool write, int opcode, int count, PacketBuffer& packet, int* length) {
  return PktAppend5(kCardRecord, 0x05, 0x01, write ? 0xF1 : 0xF0, write ? 0x63 : 0x23, packet, length) &&
         PktAppend2(packet, SpiCommandLength(opcode), count, length);
}

// One cycle for either direction. `data` is written (write) or receives the bytes read (read,
// count + 2 bytes).
int RunTransfer(bool write, int channel, int page, int byte, int count, const uint8_t* data, uint8_t* output,
                int opcode, int timeoutMs) {
  // A count above 100 is refused (-11), and so is a negative one (its low byte would travel as a
  // count the caller did not ask for) and, on reads, 0 (nothing to read; the card's empty answer
  // would read as one byte).
  const bool countOk = count >= (write ? 0 : 1) && count <= kMaxCount;
  const WantedAnswer wanted{.type = kCardRecord,
                            .output = output,
                            .outputCapacity = countOk && output ? count + 2 : 0,
                            .recordIndex = kTransferRecord,
                            .timedOut = CALDRENIX_E_SPI_TIMED_OUT};
  auto build = [&](PacketBuffer& packet, int* length) {
    if (!countOk) return CALDRENIX_E_SPI_COUNT;
    if (write ? (count > 0 && !data) : !output) return kNullBuffer;
    // An opcode outside the table is refused before anything is sent: its transfer record would
    // say 0 command bytes while carrying the opcode, and the reader would cut the packet wrong.
    if (!FindFlashCommand(opcode)) return kUnknownCardCommand;
    const bool built = AppendFraming(write, packet, length) &&
                       AppendTransferHeader(write, opcode, count, packet, length) &&
                       EncodeSPICommand(packet, opcode, page, byte, length) == 0 &&
                       (!write || PktAppendData(packet, data, count, length)) && AppendFraming(write, packet, length);
    return built ? 0 : kPacketTooLong;
  };
  // The transfer's answer alone would not do: when the card refuses the transfer, the record index
  // selects the answer to the closing framing record.
  auto finish = [](const ParsedAnswer& answer) {
    if (answer.result < 0) return answer.result;
    return AnswersEveryRecord(answer.bytes, answer.length, kCardRecord, kRecords) ? answer.result : kNoRecord;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, finish);
}

}  // namespace

int SpiCommandLength(int opcode) {
  const FlashCommand* command = FindFlashCommand(opcode);
  if (!command) return 0;
  switch (command->operands) {
    case Operands::kPageAndByteThenFour:
      return 8;
    case Operands::kBufferByteThenOne:
      return 5;
    case Operands::kNone:
      return 1;
    case Operands::kPage:
    case Operands::kBufferByte:
    case Operands::kPageAndByte:
      return 4;
  }
  return 0;
}

int EncodeSPICommand(PacketBuffer& packet, int opcode, int page, int byte, int* length) {
  const FlashCommand* command = FindFlashCommand(opcode);
  if (!command) return -1;
  // Shifts on the unsigned value: any page number the caller passes is taken by its bits.
  const uint32_t p = static_cast<uint32_t>(page);
  const uint32_t b = static_cast<uint32_t>(byte);
  const uint8_t a1 = static_cast<uint8_t>(p >> 7);
  const uint8_t pageLow = static_cast<uint8_t>(p << 1);
  const uint8_t a2 = static_cast<uint8_t>(pageLow | ((b >> 8) & 1));
  const uint8_t a3 = static_cast<uint8_t>(b);
  const uint8_t byteHigh = static_cast<uint8_t>(b >> 8);
  std::array<uint8_t, 8> bytes{command->opcode};
  int n = 1;
  auto put = [&](std::initializer_list<uint8_t> operands) {
    for (uint8_t operand : operands) bytes[static_cast<size_t>(n++)] = operand;
  };
  switch (command->operands) {
    case Operands::kPageAndByteThenFour:
      put({a1, a2, a3, 0, 0, 0, 0});
      break;
    case Operands::kBufferByteThenOne:
      put({0, byteHigh, a3, 0});
      break;
    case Operands::kNone:
      break;
    case Operands::kPage:
      put({a1, pageLow, 0});
      break;
    case Operands::kBufferByte:
      put({0, byteHigh, a3});
      break;
    case Operands::kPageAndByte:
      put({a1, a2, a3});
      break;
  }
  return PktAppendData(packet, bytes.data(), n, length) ? 0 : -1;
}

}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int ICC_SPI_Write(int channel, int page, int byte, int count, const uint8_t* data, int opcode, int timeoutMs) {
  return RunTransfer(true, channel, page, byte, count, data, nullptr, opcode, timeoutMs);
}

int ICC_SPI_Read(int channel, int page, int byte, int count, uint8_t* buffer, int opcode, int timeoutMs) {
  return RunTransfer(false, channel, page, byte, count, nullptr, buffer, opcode, timeoutMs);
}

int ICC_SPI_MMPRead(int channel, int page, int byte, int count, uint8_t* buffer, int timeoutMs) {
  return ICC_SPI_Read(channel, page, byte, count, buffer, 0x52, timeoutMs);
}

int ICC_SPI_BufferRead(int channel, int byte, int count, int selector, uint8_t* buffer, int timeoutMs) {
  return ICC_SPI_Read(channel, 0, byte, count, buffer, ForBuffer(selector, 0x54, 0x56), timeoutMs);
}

int ICC_SPI_StatusRegister(int channel, uint8_t* buffer, int timeoutMs) {
  return ICC_SPI_Read(channel, 0, 0, 1, buffer, 0x57, timeoutMs);
}

int ICC_SPI_MMPToBufferTransfer(int channel, int page, int selector, int timeoutMs) {
  return ICC_SPI_Write(channel, page, 0, 0, nullptr, ForBuffer(selector, 0x53, 0x55), timeoutMs);
}

int ICC_SPI_MMPToBufferCompare(int channel, int page, int selector, int timeoutMs) {
  return ICC_SPI_Write(channel, page, 0, 0, nullptr, ForBuffer(selector, 0x60, 0x61), timeoutMs);
}

int ICC_SPI_BufferWrite(int channel, int byte, int count, int selector, const uint8_t* data, int timeoutMs) {
  return ICC_SPI_Write(channel, 0, byte, count, data, ForBuffer(selector, 0x84, 0x87), timeoutMs);
}

int ICC_SPI_BufferToMMPPWithBuiltInErase(int channel, int page, int selector, int timeoutMs) {
  return ICC_SPI_Write(channel, page, 0, 0, nullptr, ForBuffer(selector, 0x83, 0x86), timeoutMs);
}

int ICC_SPI_BufferToMMPPWithOutBuiltInErase(int channel, int page, int selector, int timeoutMs) {
  return ICC_SPI_Write(channel, page, 0, 0, nullptr, ForBuffer(selector, 0x88, 0x89), timeoutMs);
}

int ICC_SPI_MMPPThroughBuffer(int channel, int page, int byte, int selector, int count, const uint8_t* data,
                              int timeoutMs) {
  return ICC_SPI_Write(channel, page, byte, count, data, ForBuffer(selector, 0x82, 0x85), timeoutMs);
}

int ICC_SPI_AutoPageReWriteThroughBuffer(int channel, int page, int selector, int timeoutMs) {
  return ICC_SPI_Write(channel, page, 0, 0, nullptr, ForBuffer(selector, 0x58, 0x59), timeoutMs);
}

}  // extern "C"
