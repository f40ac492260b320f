/*
 * Runs the SMWA commands. Keys are opened from the fixed seed and application code on every call.
 * Personalisation then runs on its own, while each other command first verifies the card and stops
 * on any verification failure. Personalisation and verification count CALDRENIX_OK as success; the
 * data calls count CALDRENIX_SMWA_DONE.
 */
#include "tools/smwa_commands.h"

#include <cstdio>

#include "cards/caldrenix.h"
#include "tools/command_line_text.h"

namespace {

constexpr int kSeed = 0x37;
constexpr int kApplicationCode = 0x5A;

int Report(const char* what, int result, int success) {
  std::printf("%s: %s (%d)\n", what, result == success ? "done" : "failed", result);
  return result == success ? 0 : 1;
}

int PrintValue(int handle) {
  int32_t value = 0;
  uint16_t code = 0;
  uint16_t counter = 0;
  int32_t reference = 0;
  const int result = SMWA_GetDataValue(handle, &value, &code, &counter, &reference);
  if (result != CALDRENIX_SMWA_DONE) return Report("value", result, CALDRENIX_SMWA_DONE);
  // The value is in hundredths: -1250 prints as -12.50.
  std::printf("value: %d.%02d (update %u, record code %04X, reference %d)\n", value / 100,
              (value < 0 ? -value : value) % 100, counter, code, reference);
  return 0;
}

}  // namespace

// Prefix match: an unknown smwa- command without arguments still verifies the card before
// returning 2.
bool IsSmwaCommand(const std::string& command) { return command.rfind("smwa-", 0) == 0; }

int RunSmwaCommand(int handle, const std::string& command, const std::vector<std::string>& arguments) {
  SMWA_OpenKeys(kSeed, kApplicationCode);
  if (command == "smwa-personalize" && arguments.size() == 4) {
    long number = 0;
    long value = 0;
    // NUMBER must be 1..999999, ISSUE exactly one character and VALUE non-negative; NAME is passed
    // as given.
    if (!ParseNumber(arguments[0], 10, 1, 999999, &number) || arguments[1].size() != 1 ||
        !ParseNumber(arguments[3], 10, 0, 2147483647L, &value)) {
      return 2;
    }
    const int32_t reference = 0;
    return Report("personalisation",
                  SMWA_VerifyAndPersonalize(handle, static_cast<int>(number), arguments[1][0], arguments[2].c_str(),
                                            static_cast<int32_t>(value), &reference),
                  CALDRENIX_OK);
  }
  if (!arguments.empty() && command != "smwa-add") return 2;
  const int verified = SMWA_VerifyCard(handle);
  // smwa-verify ends here and reports the verification result.
  if (command == "smwa-verify" || verified != CALDRENIX_OK) return Report("verification", verified, CALDRENIX_OK);
  if (command == "smwa-id") {
    char text[16] = {};
    char name[16] = {};
    const int result = SMWA_GetUserID(handle, text, name);
    if (result != CALDRENIX_SMWA_DONE) return Report("identification", result, CALDRENIX_SMWA_DONE);
    // The first 14 characters are printed as text and the 15th byte as a status in hex.
    std::printf("identification: %.14s (status %02X), holder: %s\n", text, static_cast<uint8_t>(text[14]), name);
    return 0;
  }
  if (command == "smwa-value") return PrintValue(handle);
  if (command == "smwa-add" && arguments.size() == 1) {
    long amount = 0;
    if (!ParseNumber(arguments[0], 10, -2147483647L, 2147483647L, &amount)) return 2;
    // A negative amount debits; on success the value record is read back and printed.
    const int result = SMWA_AddDataValue(handle, static_cast<int32_t>(amount), 10, nullptr, nullptr);
    if (result != CALDRENIX_SMWA_DONE) return Report(amount < 0 ? "debit" : "credit", result, CALDRENIX_SMWA_DONE);
    return PrintValue(handle);
  }
  return 2;
}
