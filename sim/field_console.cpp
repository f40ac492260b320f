/*
 * Runs the console's "field" command. It checks the word count and form, parses the reader address
 * and the card's serial number, and then either clears the reader's field or builds a fresh MIFARE
 * Classic card of the given size and places it there. Each failure becomes an "error: ..." reply.
 */
#include "sim/field_console.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "sim/cards/mifare_classic_card.h"

namespace sim {
namespace {

ConsoleReply Error(const std::string& what) { return {"error: " + what, false}; }

constexpr const char* kUsage = "usage: field add <addr> 1k|4k <uid hex> | field clear <addr>";

// Decimal only; rejects empty text, trailing characters such as "3x", out-of-range values (errno)
// and anything outside 0..31.
bool ParseAddress(const std::string& text, int* address) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || *end != '\0' || value < 0 || value > 31) return false;
  *address = static_cast<int>(value);
  return true;
}

// Hex digits; the limit of 8 characters keeps plain digits within 32 bits, e.g. "A1B2C3D4".
bool ParseUid(const std::string& text, uint32_t* uid) {
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (text.empty() || text.size() > 8 || errno != 0 || *end != '\0') return false;
  *uid = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

ConsoleReply RunFieldCommand(Simulator& simulator, const std::vector<std::string>& words) {
  int address = 0;
  // The three-word clear form is tried first; anything else must be the five-word add form.
  if (words.size() == 3 && words[1] == "clear") {
    if (!ParseAddress(words[2], &address)) return Error("reader address must be 0..31");
    simulator.ClearField(address);
    return {"ok"};
  }
  if (words.size() != 5 || words[1] != "add") return Error(kUsage);
  if (!ParseAddress(words[2], &address)) return Error("reader address must be 0..31");
  MifareClassicCard::Size size;
  if (words[3] == "1k") {
    size = MifareClassicCard::Size::k1K;
  } else if (words[3] == "4k") {
    size = MifareClassicCard::Size::k4K;
  } else {
    return Error(kUsage);
  }
  uint32_t uid = 0;
  if (!ParseUid(words[4], &uid)) return Error("the serial number is up to 8 hex digits");
  // A false result from PlaceInField is reported as no reader at that address.
  if (!simulator.PlaceInField(address, std::make_shared<MifareClassicCard>(size, uid))) {
    return Error("no reader at address " + words[2]);
  }
  return {"ok"};
}

}  // namespace sim
