// The I2C card commands: one 0x40 record per call, one command cycle.
#include "cards/caldrenix.h"
#include "cards/core/command_cycle.h"
#include "cards/memory/i2c.h"

namespace caldrenix {
namespace {

constexpr int kCardRecord = 0x40;
constexpr int kMaxCount = 100;

bool TwoByteAddressing(int memorySize) { return memorySize > kI2CLargestOneByteMemory; }

// The length of the device command of `deviceCode`, 0 for a code the encoder does not know.
int DeviceCommandLength(int deviceCode, bool twoByteAddressing) {
  const int code = deviceCode & 0xFF;
  if (code == 0xA0) return twoByteAddressing ? 3 : 2;
  if (code == 0xA1 || code == 0xB6 || code == 0xB7) return 1;
  if (code >= 0xB0 && code <= 0xB5) return 2;
  return 0;
}

// The record header and the device command. The command-length byte counts the bytes the encoder
// really appends: a fixed 1 on reads (or 3 on two-byte-addressed writes of a one-address-byte
// code) would make the reader take address bytes for data or for the next record.
bool AppendRecord(bool write, int address, int count, int deviceCode, int memorySize, PacketBuffer& packet,
                  int* length) {
  const bool twoByte = TwoByteAddressing(memorySize);
  const int commandLength = DeviceCommandLength(deviceCode, twoByte);
  return PktAppend5(kCardRecord, 0x05, twoByte ? 0x20 : 0x10, write ? 0x05 : 0x00, write ? 0xA0 : 0x20, packet,
                    length) &&
         PktAppend2(packet, commandLength, count, length) &&
         EncodeI2CCommand(packet, deviceCode, address, twoByte, length) == commandLength;
}

}  // namespace

int EncodeI2CCommand(PacketBuffer& packet, int deviceCode, int address, bool twoByteAddressing, int* length) {
  const int code = deviceCode & 0xFF;
  const int n = DeviceCommandLength(code, twoByteAddressing);
  uint8_t bytes[3] = {static_cast<uint8_t>(code), 0, 0};
  if (code == 0xA0 && !twoByteAddressing) {
    bytes[0] = static_cast<uint8_t>(0xA0 | ((address >> 7) & 0x0E));
    bytes[1] = static_cast<uint8_t>(address);
  } else if (code == 0xA0) {
    bytes[1] = static_cast<uint8_t>(address >> 8);
    bytes[2] = static_cast<uint8_t>(address);
  } else if (n == 2) {
    bytes[1] = static_cast<uint8_t>(address);
  }
  if (n == 0 || !PktAppendData(packet, bytes, n, length)) return kUnknownCardCommand;
  return n;
}

int WriteI2C(int channel, int address, int count, const uint8_t* data, int deviceCode, int memorySize,
             int timeoutMs, bool allowNoData) {
  WantedAnswer wanted{.type = kCardRecord};
  auto build = [&](PacketBuffer& packet, int* length) {
    const int least = allowNoData ? 0 : 1;
    if (count < least || count > kMaxCount) return kCountRefused;
    if (count > 0 && !data) return kNullBuffer;
    // A code the encoder does not know is refused before anything is sent.
    if (DeviceCommandLength(deviceCode, TwoByteAddressing(memorySize)) == 0) return kUnknownCardCommand;
    const bool built = AppendRecord(true, address, count, deviceCode, memorySize, packet, length) &&
                       PktAppendData(packet, data, count, length);
    return built ? 0 : kPacketTooLong;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, ParserResult);
}

}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int ICC_I2C_Write(int channel, int address, int count, const uint8_t* data, int deviceCode, int memorySize,
                  int timeoutMs) {
  return WriteI2C(channel, address, count, data, deviceCode, memorySize, timeoutMs, false);
}

int ICC_I2C_Read(int channel, int address, int count, uint8_t* buffer, int deviceCode, int memorySize,
                 int timeoutMs) {
  const bool countOk = count >= 1 && count <= kMaxCount;
  WantedAnswer wanted{.type = kCardRecord, .output = buffer, .outputCapacity = countOk ? count + 2 : 0};
  auto build = [&](PacketBuffer& packet, int* length) {
    if (!countOk) return kCountRefused;
    if (!buffer) return kNullBuffer;
    if (DeviceCommandLength(deviceCode, TwoByteAddressing(memorySize)) == 0) return kUnknownCardCommand;
    return AppendRecord(false, address, count, deviceCode, memorySize, packet, length) ? 0 : kPacketTooLong;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, ParserResult);
}

}  // extern "C"
