/*
 * Runs the purse commands on an open channel. purse-format formats the card and then ends the
 * card's session; the other commands call the one-call value and header functions and print what
 * they return. Amounts are in hundredths, split into whole units and hundredths for the library.
 */
#include "tools/purse_commands.h"

#include <cstdio>

#include "cards/caldrenix.h"
#include "tools/command_line_text.h"

namespace {

constexpr uint16_t kRecordCode = 10;

int Failed(const char* what, int result) {
  std::printf("%s: failed (%d)\n", what, result);
  return 1;
}

int PrintBalance(int handle, int timeoutMs) {
  int32_t units = 0;
  int16_t hundredths = 0;
  const int result = GetValueVMCC(handle, 0, 0, 0, &units, &hundredths, timeoutMs);
  if (result != CALDRENIX_OK) return Failed("balance", result);
  std::printf("balance: %d.%02d\n", units, hundredths);
  return 0;
}

}  // namespace

// Any "purse-" prefix matches, so an unknown purse- command reaches RunPurseCommand and gets exit
// code 2.
bool IsPurseCommand(const std::string& command) { return command.rfind("purse-", 0) == 0; }

int RunPurseCommand(int handle, const std::string& command, const std::vector<std::string>& arguments, int timeoutMs) {
  if (command == "purse-format" && arguments.size() == 2) {
    const int result = ICC_PURSE_FormatCard(handle, arguments[0].c_str(), arguments[1].c_str(), 1, timeoutMs);
    // Ends the card's session: the next presentation starts locked, as a terminal meets it.
    CCD_Close(handle, timeoutMs);
    // Checked after the close, so the session ends even when formatting failed.
    if (result != CALDRENIX_OK) return Failed("format", result);
    std::printf("format: done\n");
    return 0;
  }
  if (command == "purse-add" && arguments.size() == 1) {
    long amount = 0;
    // INT32_MIN is left out so that its magnitude still fits an int32_t.
    if (!ParseNumber(arguments[0], 10, -2147483647L, 2147483647L, &amount)) return 2;
    // An amount of -1250 gives magnitude 1250, passed as 12 units and 50 hundredths with flag
    // 0x80.
    const long magnitude = amount < 0 ? -amount : amount;
    const int result = AddValueVMCC(handle, 0, 0, kRecordCode, static_cast<int32_t>(magnitude / 100),
                                    static_cast<int16_t>(magnitude % 100), amount < 0 ? 0x80 : 0, timeoutMs);
    if (result != CALDRENIX_OK) return Failed(amount < 0 ? "debit" : "credit", result);
    return PrintBalance(handle, timeoutMs);
  }
  // purse-value and purse-id take no arguments.
  if (!arguments.empty()) return 2;
  if (command == "purse-value") return PrintBalance(handle, timeoutMs);
  if (command == "purse-id") {
    char name[19] = {};
    char text[29] = {};
    const int result = GetAppHdrVMCC(handle, 0, 0, name, text, timeoutMs);
    if (result != CALDRENIX_OK) return Failed("identification", result);
    std::printf("holder: %s, text: %s\n", name, text);
    return 0;
  }
  return 2;
}
