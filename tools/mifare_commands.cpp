/*
 * Runs MIFARE Classic commands through the library's high-level calls. Arguments are parsed and
 * range-checked, the transport key is loaded for the block's sector, and then one read, init,
 * credit or debit call runs on the block. Serial numbers and values travel as four little-endian
 * bytes, and every library call here is judged successful only on 100.
 */
#include "tools/mifare_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cards/caldrenix.h"
#include "tools/command_line_text.h"

namespace {

constexpr int kKeyA = 0x60;
constexpr int kOk = 100;
constexpr uint8_t kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Blocks below 128 lie four to a sector; from block 128 on, sixteen to a sector starting at sector
// 32. So block 6 gives 1, block 130 gives 32, and block 144 gives 33.
int SectorOf(int block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }

int32_t LittleEndian(const uint8_t* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

void PutLittleEndian(int32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

}  // namespace

bool IsMifareCommand(const std::string& command) {
  return command == "mifare-read" || command == "mifare-init" || command == "mifare-credit" ||
         command == "mifare-debit";
}

int RunMifareCommand(int handle, const std::string& command, const std::vector<std::string>& arguments, int timeoutMs) {
  const bool withValue = command != "mifare-read";
  // mifare-read takes UID and BLOCK; the other commands also take an amount.
  if (arguments.size() != (withValue ? 3u : 2u)) return 2;
  long uidValue = 0, block = 0, amount = 0;
  if (!ParseNumber(arguments[0], 16, 0, 0xFFFFFFFFL, &uidValue) || !ParseNumber(arguments[1], 10, 0, 255, &block)) {
    return 2;
  }
  if (withValue && !ParseNumber(arguments[2], 10, INT32_MIN, INT32_MAX, &amount)) return 2;
  const auto uid = static_cast<uint32_t>(uidValue);
  uint8_t serial[4];
  // UID 11223344 becomes serial 44 33 22 11.
  PutLittleEndian(static_cast<int32_t>(uid), serial);

  int rc = ICC_MIFS_Load_Key(handle, 0, SectorOf(static_cast<int>(block)), kTransportKey, kTransportKey, timeoutMs);
  if (rc != kOk) {
    std::printf("ICC_MIFS_Load_Key: %d\n", rc);
    return 1;
  }
  uint8_t data[64] = {};
  uint8_t value[4];
  // Encoded before the branch; for mifare-read the amount stays 0 and these bytes go unused.
  PutLittleEndian(static_cast<int32_t>(amount), value);
  const int b = static_cast<int>(block);
  if (command == "mifare-read") {
    rc = ICC_MIFS_HL_Read(handle, kKeyA, b, serial, data, timeoutMs);
    std::printf("ICC_MIFS_HL_Read(block %d): %d\n", b, rc);
    if (rc == kOk) PrintBytes("data:", data, 16);
  } else if (command == "mifare-init") {
    std::copy(value, value + 4, data);
    // Unlike the other calls, this one takes the serial as an int and the value in the first four
    // bytes of data.
    rc = ICC_MIFS_HL_InitVal(handle, kKeyA, b, static_cast<int>(uid), data, timeoutMs);
    std::printf("ICC_MIFS_HL_InitVal(block %d, %ld): %d\n", b, amount, rc);
  } else if (command == "mifare-credit") {
    rc = ICC_MIFS_HL_Increment(handle, kKeyA, b, serial, value, data, timeoutMs);
    std::printf("ICC_MIFS_HL_Increment(block %d, %ld): %d\n", b, amount, rc);
  } else {
    rc = ICC_MIFS_HL_Decrement(handle, kKeyA, b, serial, value, data, timeoutMs);
    std::printf("ICC_MIFS_HL_Decrement(block %d, %ld): %d\n", b, amount, rc);
  }
  // The first four bytes of data, read back as a little-endian signed value.
  if (rc == kOk && withValue) std::printf("value: %d\n", LittleEndian(data));
  return rc == kOk ? 0 : 1;
}
