// The three-wire card commands: one 0x40 record per card command, one command cycle per call.
#include <array>

#include "cards/caldrenix.h"
#include "cards/memory/three_wire.h"

namespace caldrenix {
namespace {

constexpr int kWriteWithProtectBit = 0x31;
constexpr int kWriteWithoutProtectBit = 0x33;
constexpr int kWriteProtectBitWithDataComparison = 0x30;
constexpr int kReadWithoutProtectBit = 0x0E;
constexpr int kReadWithProtectBit = 0x0C;
constexpr int kWriteErrorCounter = 0xF2;
constexpr int kVerifyPsc = 0xCD;
constexpr int kMaxRawCount = 100;

constexpr CardCommand Paged(int code, ThirdByte third) {
  return {static_cast<uint8_t>(code), true, AddressByte::kLow, 0, third, 0x00};
}

constexpr std::array kThreeWireCommands = {
    Paged(kWriteWithProtectBit, ThirdByte::kData),
    Paged(kWriteWithoutProtectBit, ThirdByte::kData),
    Paged(kWriteProtectBitWithDataComparison, ThirdByte::kData),
    Paged(kReadWithoutProtectBit, ThirdByte::kFixed),
    Paged(kReadWithProtectBit, ThirdByte::kFixed),
    CardCommand{kWriteErrorCounter, false, AddressByte::kFixed, 0xFD, ThirdByte::kData, 0},
    CardCommand{kVerifyPsc, false, AddressByte::kLowMinusTwo, 0, ThirdByte::kData, 0},
};

// The card sends data and protect bits as one stream of nine-bit groups, least significant bit
// first from bit 0 of the first byte: group i holds data byte i in its bits 0-7 and the byte's
// protect bit (1: protected) in bit 8. So the first data byte is the first raw byte, and the
// protect bit of byte i is stream bit 9i + 8.
void UnpackProtectBitStream(const uint8_t* raw, int count, uint8_t* buffer) {
  auto bit = [raw](int index) { return (raw[index / 8] >> (index % 8)) & 1; };
  for (int i = 0; i < count; ++i) {
    int data = 0;
    for (int j = 0; j < 8; ++j) data |= bit(9 * i + j) << j;
    buffer[i] = static_cast<uint8_t>(data);
    buffer[count + i] = static_cast<uint8_t>(bit(9 * i + 8));
  }
}

}  // namespace

int Encode3WCommand(int code, int address, int data, PacketBuffer& packet, int* length) {
  return EncodeCardCommand(kThreeWireCommands, code, address, data, packet, length);
}

const SynchronousCardFamily kThreeWireFamily{0x09, kThreeWireCommands, Encode3WCommand};

}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int ICC_3W_Read(int channel, int address, int count, uint8_t* buffer, int command, int timeoutMs) {
  return ReadSynchronousCard(kThreeWireFamily, channel, address, count, buffer, command, timeoutMs);
}

int ICC_3W_Write(int channel, int address, int count, const uint8_t* data, int command, int timeoutMs) {
  return WriteSynchronousCard(kThreeWireFamily, channel, address, count, data, command, timeoutMs);
}

int ICC_3W_WriteWithProtectBit(int channel, int address, int count, const uint8_t* data, int timeoutMs) {
  return ICC_3W_Write(channel, address, count, data, kWriteWithProtectBit, timeoutMs);
}

int ICC_3W_WriteWithoutProtectBit(int channel, int address, int count, const uint8_t* data, int timeoutMs) {
  return ICC_3W_Write(channel, address, count, data, kWriteWithoutProtectBit, timeoutMs);
}

int ICC_3W_WriteProtectBitWithDataComparison(int channel, int address, int count, const uint8_t* data,
                                             int timeoutMs) {
  return ICC_3W_Write(channel, address, count, data, kWriteProtectBitWithDataComparison, timeoutMs);
}

int ICC_3W_VerifyPSC(int channel, int address, int count, const uint8_t* data, int timeoutMs) {
  return ICC_3W_Write(channel, address, count, data, kVerifyPsc, timeoutMs);
}

int ICC_3W_ReadDataWithoutProtectBit(int channel, int address, int count, uint8_t* buffer, int timeoutMs) {
  return ICC_3W_Read(channel, address, count, buffer, kReadWithoutProtectBit, timeoutMs);
}

int ICC_3W_ReadDataWithProtectBit(int channel, int address, int count, uint8_t* buffer, int timeoutMs) {
  // Nine bits per data byte. Counts above 88 need more than 100 raw bytes: the raw read refuses
  // them (22), and so does this call, without unpacking anything.
  const bool countOk = count >= 1 && count <= 88;
  const int raw = countOk ? count + (count + 7) / 8 : (count < 1 ? 0 : kMaxRawCount + 1);
  const int result = ICC_3W_Read(channel, address, raw, buffer, kReadWithProtectBit, timeoutMs);
  if (result <= 0 || !countOk) return result;
  uint8_t stream[kMaxRawCount + 2] = {};
  for (int i = 0; i < raw && i < result; ++i) stream[i] = buffer[i];
  UnpackProtectBitStream(stream, count, buffer);
  return result;
}

int ICC_3W_WriteErrorCounter(int channel, int value, int timeoutMs) {
  const uint8_t counter = static_cast<uint8_t>(value);
  return ICC_3W_Write(channel, 0, 1, &counter, kWriteErrorCounter, timeoutMs);
}

}  // extern "C"
