// The secure-memory card commands: the zone-in-the-code set through SecureMemoryCommand, the
// selected-user-zone set through the I2C exports.
#include <algorithm>

#include "cards/caldrenix.h"
#include "cards/core/command_cycle.h"
#include "cards/memory/i2c.h"
#include "cards/memory/secure_memory.h"

namespace caldrenix {
namespace {

constexpr int kCardRecord = 0x40;
constexpr int kMaxCount = 100;
constexpr int kWriteChunk = 8;          // a zone write never crosses an 8-byte boundary of the card
constexpr int kZonePage = 16;           // nor a 16-byte page in the selected-user-zone set
constexpr int kMaxZoneRead = 16;
constexpr int kConfigurationSize = 128;
constexpr int kZoneMemorySize = 16;     // one address byte on the I2C bus
constexpr int kLastUserZone = 7;

constexpr int kReadFuse = 0xBE;
constexpr int kWriteFuse = 0xBA;
constexpr int kInitializeAuthentication = 0xB2;
constexpr int kVerifyAuthentication = 0xB6;
constexpr int kFuseAddress = 0x80;

bool IsFuseRead(const uint8_t* command, int commandLength) {
  return command[0] == kReadFuse || (commandLength == 2 && command[0] == 0xB5 && command[1] == kFuseAddress);
}

int SendWithData(int channel, int code, const uint8_t* data, int count, int timeoutMs) {
  const uint8_t command = static_cast<uint8_t>(code);
  return SecureMemoryCommand(channel, &command, 1, const_cast<uint8_t*>(data), count, kSecureMemoryWriteParameter,
                             timeoutMs);
}

// Counts that travel as one byte: 1..255, else 22 (a negative count or one above 255 would
// otherwise be cut to its low byte and read or write something the caller did not ask for).
bool ByteCount(int count) { return count >= 1 && count <= 0xFF; }

// The bytes from `address` that lie in one `page`-byte page.
bool InOnePage(int address, int count, int page) { return address / page == (address + count - 1) / page; }

}  // namespace

int SecureMemoryCommand(int channel, const uint8_t* command, int commandLength, uint8_t* data, int count, int mode,
                        int timeoutMs, int* delivered) {
  if (delivered) *delivered = 0;
  const bool read = mode == kSecureMemoryRead;
  const bool countOk = count >= 1 && count <= kMaxCount;
  const bool fuse = read && count == 1 && command && commandLength >= 1 && IsFuseRead(command, commandLength);
  // A fuse read is parsed into a buffer of its own: the caller's may hold the one byte only.
  uint8_t fuseAnswer[kMaxCount + 2] = {};
  int carried = 0;
  WantedAnswer wanted{.type = kCardRecord};
  if (read) {
    wanted.output = fuse ? fuseAnswer : data;
    wanted.outputLength = &carried;
    wanted.outputCapacity = countOk ? count + 2 : 0;
  }
  auto build = [&](PacketBuffer& packet, int* length) {
    if (!countOk) return kCountRefused;
    if (!data || !command) return kNullBuffer;
    if (commandLength < 1 || commandLength > 2) return kMalformed;
    if (mode != kSecureMemoryWrite && mode != kSecureMemoryRead && mode != kSecureMemoryWriteParameter) {
      return kMalformed;
    }
    const bool built = (read ? PktAppend5(kCardRecord, 0x05, 0x20, 0x00, 0x20, packet, length)
                             : PktAppend5(kCardRecord, 0x05, 0x00, 0x05, 0xA0, packet, length)) &&
                       PktAppend2(packet, commandLength, count, length) &&
                       PktAppendData(packet, command, commandLength, length) &&
                       (read || PktAppendData(packet, data, count, length));
    return built ? 0 : kPacketTooLong;
  };
  // What the record really carried (an empty record is delivered as one byte the card never
  // sent); the fuse byte reaches the caller only when the card sent it.
  auto finish = [&](const ParsedAnswer& answer) {
    if (!read || answer.result < 0) return answer.result;
    carried = std::min(carried, CarriedDataLength(answer.bytes, answer.length, kCardRecord));
    if (fuse && carried > 0 && data) data[0] = fuseAnswer[0];
    if (delivered) *delivered = carried;
    return answer.result;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, finish);
}

}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int ICC_SMWAReadZone(int channel, int zone, int address, uint8_t* buffer, int count, int timeoutMs) {
  const uint8_t command[2] = {static_cast<uint8_t>(0xB1 + 4 * zone), static_cast<uint8_t>(address)};
  return SecureMemoryCommand(channel, command, 2, buffer, count, kSecureMemoryRead, timeoutMs);
}

int ICC_SMWAWriteZone(int channel, int zone, int address, const uint8_t* data, int count, int timeoutMs) {
  if (!ByteCount(count)) return kCountRefused;
  if (!data) return kNullBuffer;
  int result = kCountRefused;
  for (int offset = 0; offset < count;) {
    const int at = (address + offset) & 0xFF;
    const int chunk = std::min(kWriteChunk - (at & (kWriteChunk - 1)), count - offset);
    const uint8_t command[2] = {static_cast<uint8_t>(0xB0 + 4 * zone), static_cast<uint8_t>(at)};
    result = SecureMemoryCommand(channel, command, 2, const_cast<uint8_t*>(data + offset), chunk, kSecureMemoryWrite,
                                 timeoutMs);
    // A failed chunk ends the write; the chunks before it stay written. The chunks go one after
    // the other, each waiting for its answer: a chained write for synchronous channels.
    if (result <= 0) return result;
    offset += chunk;
  }
  return result;
}

int ICC_SMWAReadFuse(int channel, uint8_t* buffer, int timeoutMs) {
  const uint8_t command = kReadFuse;
  return SecureMemoryCommand(channel, &command, 1, buffer, 1, kSecureMemoryRead, timeoutMs);
}

int ICC_SMWAWriteFuse(int channel, const uint8_t* data, int timeoutMs) {
  return SendWithData(channel, kWriteFuse, data, 1, timeoutMs);
}

int ICC_SMWAVerifyPWD(int channel, int index, const uint8_t* password, int timeoutMs) {
  return SendWithData(channel, 0xB3 + 4 * index, password, 3, timeoutMs);
}

int ICC_SMWAInitializeAuthentication(int channel, const uint8_t* data, int timeoutMs) {
  return SendWithData(channel, kInitializeAuthentication, data, 8, timeoutMs);
}

int ICC_SMWAVerifyAuthentication(int channel, const uint8_t* data, int timeoutMs) {
  return SendWithData(channel, kVerifyAuthentication, data, 8, timeoutMs);
}

int ICC_ReadFuse(int channel, uint8_t* buffer, int timeoutMs) {
  const uint8_t command[2] = {0xB5, kFuseAddress};
  return SecureMemoryCommand(channel, command, 2, buffer, 1, kSecureMemoryRead, timeoutMs);
}

int ICC_VerifyPWD(int channel, int index, const uint8_t* password, int timeoutMs) {
  const uint8_t command[2] = {0xB3, static_cast<uint8_t>(index)};
  return SecureMemoryCommand(channel, command, 2, const_cast<uint8_t*>(password), 3, kSecureMemoryWriteParameter,
                             timeoutMs);
}

int ICC_InitializeAuthentication(int channel, const uint8_t* data, int timeoutMs) {
  return SendWithData(channel, 0xB6, data, 8, timeoutMs);
}

int ICC_VerifyAuthentication(int channel, const uint8_t* data, int timeoutMs) {
  return SendWithData(channel, 0xB7, data, 8, timeoutMs);
}

int ICC_SetUserZoneAddress(int channel, int zone, int timeoutMs) {
  if (zone < 0 || zone > kLastUserZone) return CALDRENIX_ZONE_REFUSED;
  return WriteI2C(channel, zone, 0, nullptr, 0xB2, kZoneMemorySize, timeoutMs, true);
}

int ICC_ReadUserZone(int channel, int address, uint8_t* buffer, int count, int timeoutMs) {
  const int n = count & 0xFF;
  if (n > kMaxZoneRead) return CALDRENIX_ZONE_COUNT_REFUSED;
  return ICC_I2C_Read(channel, address, n, buffer, 0xB1, kZoneMemorySize, timeoutMs);
}

int ICC_ReadConfZone(int channel, int address, uint8_t* buffer, int count, int timeoutMs) {
  const int n = count & 0xFF;
  if (n > kMaxZoneRead) return CALDRENIX_ZONE_COUNT_REFUSED;
  if (address < 0 || address >= kConfigurationSize) return CALDRENIX_ZONE_ADDRESS_REFUSED;
  return ICC_I2C_Read(channel, address, n, buffer, 0xB5, kZoneMemorySize, timeoutMs);
}

int ICC_WriteUserZone(int channel, int address, const uint8_t* data, int count, int timeoutMs) {
  const int n = count & 0xFF;
  if (n == 0) return kCountRefused;
  // One address byte reaches the card: an address outside 0..255 would land elsewhere.
  if (address < 0 || address > 0xFF || !InOnePage(address, n, kZonePage)) return CALDRENIX_ZONE_ADDRESS_REFUSED;
  return ICC_I2C_Write(channel, address, n, data, 0xB0, kZoneMemorySize, timeoutMs);
}

int ICC_WriteConfZone(int channel, int address, const uint8_t* data, int count, int timeoutMs) {
  const int n = count & 0xFF;
  if (n == 0) return kCountRefused;
  if (address < 0 || address >= kConfigurationSize || !InOnePage(address, n, kZonePage)) {
    return CALDRENIX_ZONE_ADDRESS_REFUSED;
  }
  return ICC_I2C_Write(channel, address, n, data, 0xB4, kZoneMemorySize, timeoutMs);
}

int ICC_WriteFuse(int channel, int timeoutMs) {
  return WriteI2C(channel, kFuseAddress, 0, nullptr, 0xB4, kZoneMemorySize, timeoutMs, true);
}

}  // extern "C"
