/*
 * Runs the two-wire memory-card commands on an open channel. Arguments are checked first, and any
 * failing check returns exit code 2; then one library call, or a short sequence of them, runs and
 * its result is printed. card-type matches the answer-to-reset against the card-type pattern
 * table, and 2w-psc presents the code and then reads the error counter from security memory.
 */
#include "tools/memory_card_commands.h"

#include <cstdio>

#include "cards/caldrenix.h"
#include "cards/memory/card_type_patterns.h"
#include "tools/command_line_text.h"

namespace {

// Hex bytes, one to `limit` of them.
bool ParseBytes(const std::vector<std::string>& words, size_t first, size_t limit, std::vector<uint8_t>* bytes) {
  // Rejects zero words or more than `limit` before any parsing, so `bytes` stays empty on that
  // path.
  if (words.size() <= first || words.size() - first > limit) return false;
  return ParseHexBytes(words, first, bytes);
}

int CardType(int handle, int timeoutMs) {
  uint8_t atr[CALDRENIX_ANSWER_SIZE] = {};
  const int length = ICC_ATR_Syncronous(handle, atr, timeoutMs);
  // Fewer than four bytes cannot be matched, since every pattern is compared on its first four
  // bytes.
  if (length < 4) {
    std::printf("answer-to-reset: failed (%d)\n", length);
    return 1;
  }
  PrintBytes("answer-to-reset:", atr, length, true);
  for (const caldrenix::CardTypePattern& pattern : caldrenix::kCardTypePatterns) {
    if (MemComp(atr, pattern.bytes, 4) == 0) {
      std::printf("card type: %s ('%c')\n", pattern.family, pattern.cardType);
      return 0;
    }
  }
  std::printf("card type: unknown\n");
  return 1;
}

int PresentPsc(int handle, const std::vector<uint8_t>& psc, int timeoutMs) {
  const int result = API_2W_AccessInit(handle, psc.data(), timeoutMs);
  uint8_t security[4 + 2] = {};
  // Read after the PSC attempt, whatever its result, so the printed counter shows the state the
  // attempt left.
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
  // card-type with arguments falls through to the address check and ends in exit code 2.
  if (command == "card-type" && arguments.empty()) return CardType(handle, timeoutMs);
  std::vector<uint8_t> bytes;
  if (command == "2w-psc") {
    if (!ParseBytes(arguments, 0, 3, &bytes) || bytes.size() != 3) return 2;
    return PresentPsc(handle, bytes, timeoutMs);
  }
  long address = 0;
  // Base 0 takes C prefixes: "0x10" and "16" both give 16, while "010" gives 8.
  if (arguments.empty() || !ParseNumber(arguments[0], 0, 0, 255, &address)) return 2;
  if (command == "2w-read" && arguments.size() == 2) {
    long count = 0;
    if (!ParseNumber(arguments[1], 0, 1, 100, &count)) return 2;
    uint8_t buffer[100 + 2] = {};
    const int read = ICC_2W_ReadMainMemory(handle, static_cast<int>(address), static_cast<int>(count), buffer, timeoutMs);
    // Only a positive return counts as a read, and the bytes printed are the count returned, not
    // the count asked for.
    if (read <= 0) {
      std::printf("read of %ld bytes at %ld: failed (%d)\n", count, address, read);
      return 1;
    }
    const std::string label = "read of " + std::to_string(count) + " bytes at " + std::to_string(address) + ":";
    PrintBytes(label.c_str(), buffer, read, true);
    return 0;
  }
  if (command == "2w-write" && ParseBytes(arguments, 1, 100, &bytes)) {
    const int written = ICC_2W_UpdateMainMemory(handle, static_cast<int>(address), static_cast<int>(bytes.size()),
                                                bytes.data(), timeoutMs);
    std::printf("write of %zu bytes at %ld: %s (%d)\n", bytes.size(), address, written == 1 ? "done" : "refused",
                written);
    // Only a return of 1 counts as written.
    return written == 1 ? 0 : 1;
  }
  return 2;
}
