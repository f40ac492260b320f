/*
 * Reads numbers and hex bytes from ccdtool's argument words and prints byte runs for the command
 * modules.
 */
#include "tools/command_line_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

bool ParseNumber(const std::string& text, int base, long low, long high, long* value) {
  // strtol of an empty string yields 0 with nothing left over, which the final check would accept.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  *value = std::strtol(text.c_str(), &end, base);
  // errno rejects out-of-range text; *end rejects trailing characters, as in "12x".
  return errno == 0 && *end == '\0' && *value >= low && *value <= high;
}

bool ParseHexBytes(const std::vector<std::string>& words, size_t first, std::vector<uint8_t>* bytes) {
  for (size_t i = first; i < words.size(); ++i) {
    long value = 0;
    // On a bad word, the bytes parsed before it stay appended to `*bytes`.
    if (!ParseNumber(words[i], 16, 0, 255, &value)) return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

void PrintBytes(const char* label, const uint8_t* bytes, int count, bool withText) {
  std::printf("%s", label);
  for (int i = 0; i < count; ++i) std::printf(" %02X", bytes[i]);
  if (withText) {
    std::printf("  \"");
    for (int i = 0; i < count; ++i) std::putchar(bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.');
    std::printf("\"");
  }
  std::printf("\n");
}
