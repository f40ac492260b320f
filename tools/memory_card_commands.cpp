#include "tools/memory_card_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cards/caldrenix.h"

namespace {

bool ParseNumber(const std::string& text, int base, long low, long high, long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtol(text.c_str(), &end, base);
  return errno == 0 && *end == '\0' && *value >= low && *value <= high;
}

// Hex bytes, at most `limit` of them.
bool ParseBytes(const std::vector<std::string>& words, size_t first, size_t limit, std::vector<uint8_t>* bytes) {
  if (words.size() <= first || words.size() - first > limit) return false;
  for (size_t i = first; i < words.size(); ++i) {
    long value = 0;
    if (!ParseNumber(words[i], 16, 0, 255, &value)) return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

void PrintBytes(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) std::printf(" %02X", bytes[i]);
  std::printf("  \"");
  for (int i = 0; i < count; ++i) std::printf("%c", bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.');
  std::printf("\"\n");
}

int CardType(int handle, int timeoutMs) {
  uint8_t atr[CALDRENIX_ANSWER_SIZE] = {};
  const int length = ICC_ATR_Syncronous(handle, atr, timeoutMs);
  if (length < 4) {
    std::printf("answer-to-reset: failed (%d)\n", length);
    return 1;
  }
  std::printf("answer-to-reset:");
  PrintBytes(atr, length);
  // The patterns the card-type codes stand for: '+' two-wire, ')' three-wire, ',' secure memory.
  const struct {
    uint8_t bytes[4];
    const char* name;
  } kinds[] = {{{0xA2, 0x13, 0x10, 0x91}, "two-wire ('+')"},
               {{0x92, 0x23, 0x10, 0x91}, "three-wire (')')"},
               {{0x2C, 0xAA, 0x55, 0xA1}, "secure memory (',')"}};
  for (const auto& kind : kinds) {
    if (MemComp(atr, kind.bytes, 4) == 0) {
      std::printf("card type: %s\n", kind.name);
      return 0;
    }
  }
  std::printf("card type: unknown\n");
  return 1;
}

int PresentPsc(int handle, const std::vector<uint8_t>& psc, int timeoutMs) {
  const int result = API_2W_AccessInit(handle, psc.data(), timeoutMs);
  uint8_t security[4 + 2] = {};
  const int read = ICC_2W_ReadSecurityMemory(handle, 0, 4, security, timeoutMs);
  std::printf("PSC %02X %02X %02X: %s (%d)", psc[0], psc[1], psc[2], result == 0 ? "accepted" : "refused", result);
  if (read == 4) std::printf(", error counter %02X", security[0]);
  std::printf("\n");
  return result == 0 ? 0 : 1;
}

}  // namespace

bool IsMemoryCardCommand(const std::string& command) {
  return command == "card-type" || command == "2w-psc" || command == "2w-read" || command == "2w-write";
}

int RunMemoryCardCommand(int handle, const std::string& command, const std::vector<std::string>& arguments,
                         int timeoutMs) {
  if (command == "card-type" && arguments.empty()) return CardType(handle, timeoutMs);
  std::vector<uint8_t> bytes;
  if (command == "2w-psc") {
    if (!ParseBytes(arguments, 0, 3, &bytes) || bytes.size() != 3) return 2;
    return PresentPsc(handle, bytes, timeoutMs);
  }
  long address = 0;
  if (arguments.empty() || !ParseNumber(arguments[0], 0, 0, 255, &address)) return 2;
  if (command == "2w-read" && arguments.size() == 2) {
    long count = 0;
    if (!ParseNumber(arguments[1], 0, 1, 100, &count)) return 2;
    uint8_t buffer[100 + 2] = {};
    const int read = ICC_2W_ReadMainMemory(handle, static_cast<int>(address), static_cast<int>(count), buffer, timeoutMs);
    if (read <= 0) {
      std::printf("read of %ld bytes at %ld: failed (%d)\n", count, address, read);
      return 1;
    }
    std::printf("read of %ld bytes at %ld:", count, address);
    PrintBytes(buffer, read);
    return 0;
  }
  if (command == "2w-write" && ParseBytes(arguments, 1, 100, &bytes)) {
    const int written = ICC_2W_UpdateMainMemory(handle, static_cast<int>(address), static_cast<int>(bytes.size()),
                                                bytes.data(), timeoutMs);
    std::printf("write of %zu bytes at %ld: %s (%d)\n", bytes.size(), address, written == 1 ? "done" : "refused",
                written);
    return written == 1 ? 0 : 1;
  }
  return 2;
}
