// The two-wire card commands: one 0x40 record per card command, one command cycle per call.
#include <array>

#include "cards/caldrenix.h"
#include "cards/memory/two_wire.h"

namespace caldrenix {
namespace {

// Card command bytes. Each named export below passes one of them as `command`, and each appears
// once in kTwoWireCommands, built either as a Read row or a Write row.
constexpr int kReadMain = 0x30;
constexpr int kReadSecurity = 0x31;
constexpr int kReadProtection = 0x34;
constexpr int kUpdateMain = 0x38;
constexpr int kUpdateSecurity = 0x39;
constexpr int kWriteProtection = 0x3C;
constexpr int kCompareVerificationData = 0x33;

// A read row holds the command byte, the address's low byte and a fixed third byte of 0xFF. Write
// differs only in taking its third byte from the data.
constexpr CardCommand Read(int code) {
  return {static_cast<uint8_t>(code), false, AddressByte::kLow, 0, ThirdByte::kFixed, 0xFF};
}
constexpr CardCommand Write(int code) {
  return {static_cast<uint8_t>(code), false, AddressByte::kLow, 0, ThirdByte::kData, 0};
}

// Seven rows, one per command constant. kTwoWireFamily holds this table and Encode2WCommand passes
// it to EncodeCardCommand. CompareVerificationData is a write row because it sends bytes to the
// card.
constexpr std::array kTwoWireCommands = {
    Read(kReadMain),          Read(kReadSecurity),       Read(kReadProtection),        Write(kUpdateMain),
    Write(kUpdateSecurity),   Write(kWriteProtection),   Write(kCompareVerificationData),
};

}  // namespace

int Encode2WCommand(int code, int address, int data, PacketBuffer& packet, int* length) {
  return EncodeCardCommand(kTwoWireCommands, code, address, data, packet, length);
}

// Ties the table to its encoder. ReadSynchronousCard and WriteSynchronousCard take it as the
// family for every two-wire read and write.
const SynchronousCardFamily kTwoWireFamily{0x08, kTwoWireCommands, Encode2WCommand};

}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

// The command byte is passed on as given; the named exports below each fix it to one constant.
int ICC_2W_Read(int channel, int address, int count, uint8_t* buffer, int command, int timeoutMs) {
  return ReadSynchronousCard(kTwoWireFamily, channel, address, count, buffer, command, timeoutMs);
}

int ICC_2W_Write(int channel, int address, int count, const uint8_t* data, int command, int timeoutMs) {
  return WriteSynchronousCard(kTwoWireFamily, channel, address, count, data, command, timeoutMs);
}

int ICC_2W_ReadMainMemory(int channel, int address, int count, uint8_t* buffer, int timeoutMs) {
  return ICC_2W_Read(channel, address, count, buffer, kReadMain, timeoutMs);
}

int ICC_2W_ReadSecurityMemory(int channel, int address, int count, uint8_t* buffer, int timeoutMs) {
  return ICC_2W_Read(channel, address, count, buffer, kReadSecurity, timeoutMs);
}

int ICC_2W_ReadProtectionMemory(int channel, int address, int count, uint8_t* buffer, int timeoutMs) {
  return ICC_2W_Read(channel, address, count, buffer, kReadProtection, timeoutMs);
}

int ICC_2W_UpdateMainMemory(int channel, int address, int count, const uint8_t* data, int timeoutMs) {
  return ICC_2W_Write(channel, address, count, data, kUpdateMain, timeoutMs);
}

int ICC_2W_UpdateSecurityMemory(int channel, int address, int count, const uint8_t* data, int timeoutMs) {
  return ICC_2W_Write(channel, address, count, data, kUpdateSecurity, timeoutMs);
}

int ICC_2W_WriteProtectionMemory(int channel, int address, int count, const uint8_t* data, int timeoutMs) {
  return ICC_2W_Write(channel, address, count, data, kWriteProtection, timeoutMs);
}

// Goes through the write path because it sends data. ComparePsc in two_wire_access.cpp calls it
// with address 1 and the three PSC bytes.
int ICC_2W_CompareVerificationData(int channel, int address, int count, const uint8_t* data, int timeoutMs) {
  return ICC_2W_Write(channel, address, count, data, kCompareVerificationData, timeoutMs);
}

}  // extern "C"
