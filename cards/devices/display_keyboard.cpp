// The reader's display and keyboard: plain reader command packets, each answered by a record of
// the command's own type. Nothing is logged.
#include "cards/caldrenix.h"
#include "cards/contactless/mifs_exchange.h"
#include "cards/core/command_cycle.h"
#include "cards/core/result_codes.h"

using namespace caldrenix;

namespace {

constexpr int kKeyboardOpen = 0x0C;
constexpr int kKeyboardClose = 0x0D;
constexpr int kDisplayOpen = 0x0F;
constexpr int kDisplayClose = 0x10;
constexpr int kDisplayCommand = 0x11;
constexpr int kDisplayWrite = 0x13;
// A 128-byte packet holds the code, the count and 126 data bytes.
constexpr int kMaxDisplayData = 126;

// Open: the byte the device reports; close: 0. Both on an acknowledgement (parser result 1; a
// collecting call keeps the 1). The private buffer starts at 0, so a bare acknowledgement, which
// delivers no byte, reports 0 rather than whatever the buffer held.
int OpenOrClose(int channel, int code, bool open, int timeoutMs) {
  uint8_t reported[kAnswerOutputSize] = {};
  WantedAnswer wanted{.type = code, .output = reported, .outputCapacity = sizeof reported};
  auto build = [code](PacketBuffer& packet, int* length) {
    const uint8_t byte = static_cast<uint8_t>(code);
    return PktAppendData(packet, &byte, 1, length) ? 0 : kRecordRefused;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, [&](const ParsedAnswer& answer) {
    if (answer.result != 1) return answer.result;
    return open ? static_cast<int>(reported[0]) : 0;
  });
}

// [code][n][n data bytes], the answer delivered into `data` (CALDRENIX_ANSWER_SIZE bytes).
int DisplayData(int channel, int code, uint8_t* data, int count, int timeoutMs) {
  if (count < 0 || count > kMaxDisplayData) return kRecordRefused;
  if (count > 0 && !data) return kNullBuffer;
  WantedAnswer wanted{.type = code, .output = data, .outputCapacity = CALDRENIX_ANSWER_SIZE};
  auto build = [&](PacketBuffer& packet, int* length) {
    return PktAppend2(packet, code, count, length) && PktAppendData(packet, data, count, length) ? 0
                                                                                                  : kRecordRefused;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, ParserResult);
}

}  // namespace

extern "C" {

int ICC_DI_Open(int channel, int timeoutMs) { return OpenOrClose(channel, kDisplayOpen, true, timeoutMs); }
int ICC_DI_Close(int channel, int timeoutMs) { return OpenOrClose(channel, kDisplayClose, false, timeoutMs); }
int ICC_KB_Open(int channel, int timeoutMs) { return OpenOrClose(channel, kKeyboardOpen, true, timeoutMs); }
int ICC_KB_Close(int channel, int timeoutMs) { return OpenOrClose(channel, kKeyboardClose, false, timeoutMs); }

int ICC_DI_Write(int channel, uint8_t* data, int count, int timeoutMs) {
  return DisplayData(channel, kDisplayWrite, data, count, timeoutMs);
}

int ICC_DI_Cmd(int channel, uint8_t* data, int count, int timeoutMs) {
  return DisplayData(channel, kDisplayCommand, data, count, timeoutMs);
}

}  // extern "C"
