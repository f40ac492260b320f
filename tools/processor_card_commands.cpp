/*
 * Runs processor-card commands. atr resets the card and prints its answer; apdu parses a T=0
 * command from hex words, sends it through one exchange call and prints the response bytes and the
 * status word.
 */
#include "tools/processor_card_commands.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cards/caldrenix.h"
#include "tools/command_line_text.h"

namespace {

int Atr(int handle, int timeoutMs) {
  uint8_t atr[CALDRENIX_ANSWER_SIZE] = {};
  const int n = ICC_ATR_Assyncronous(handle, atr, timeoutMs);
  if (n <= 0) {
    std::printf("answer-to-reset: failed (%d)\n", n);
    return 1;
  }
  PrintBytes("answer-to-reset:", atr, n);
  return 0;
}

int Apdu(int handle, const std::vector<std::string>& arguments, int timeoutMs) {
  std::vector<uint8_t> apdu;
  if (!ParseHexBytes(arguments, 0, &apdu) || apdu.size() < 4) return 2;
  // A bare four-byte header gets P3 = 0, so lc below is 0.
  if (apdu.size() == 4) apdu.push_back(0);
  // lc counts the bytes past the five header bytes: "00 A4 04 00 02 3F 00" gives lc 2 and data 3F
  // 00.
  const int lc = static_cast<int>(apdu.size()) - 5;
  uint8_t data[CALDRENIX_APDU_SIZE] = {};
  for (int i = 0; i < lc && i < CALDRENIX_APDU_SIZE; ++i) data[i] = apdu[5 + static_cast<size_t>(i)];
  int sw1 = 0, sw2 = 0;
  PrintBytes("command: ", apdu.data(), static_cast<int>(apdu.size()));
  const int r = ICC_T0_APDU_Exchange(handle, apdu[0], apdu[1], apdu[2], apdu[3], apdu[4], lc, data, &sw1, &sw2,
                                     timeoutMs);
  // The result is treated as response bytes plus the two status bytes: below 2 is a failure, and r
  // - 2 bytes of data are printed.
  if (r < 2) {
    std::printf("failed: %d\n", r);
    return 1;
  }
  if (r > 2) {
    PrintBytes("response:", data, r - 2);
    std::printf("text:     \"");
    for (int i = 0; i < r - 2; ++i) std::putchar(data[i] >= 0x20 && data[i] < 0x7F ? data[i] : '.');
    std::printf("\"\n");
  }
  std::printf("status:   %02X %02X\n", sw1, sw2);
  // Any status word, including an error one, gives exit code 0.
  return 0;
}

}  // namespace

bool IsProcessorCardCommand(const std::string& command) { return command == "atr" || command == "apdu"; }

int RunProcessorCardCommand(int handle, const std::string& command, const std::vector<std::string>& arguments,
                            int timeoutMs) {
  if (command == "atr") return arguments.empty() ? Atr(handle, timeoutMs) : 2;
  return Apdu(handle, arguments, timeoutMs);
}
