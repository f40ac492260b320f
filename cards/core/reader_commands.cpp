// The reader-level exports: session, status, identification, answers-to-reset, the port command,
// and the byte comparison the families share.
#include "cards/caldrenix.h"
#include "cards/core/command_cycle.h"
#include "cards/core/result_codes.h"

namespace caldrenix {

static_assert(CALDRENIX_ANSWER_SIZE == kAnswerOutputSize);

namespace {

constexpr int kStatusCommand = 0x04;
constexpr int kFullStatusRecord = 0x0B;
constexpr int kInformationCommand = 0x06;
constexpr int kPortCommand = 0x21;
constexpr int kOpenCommand = 0x30;
constexpr int kCloseCommand = 0x31;
constexpr int kSynchronousResetCommand = 0x37;
constexpr int kAsynchronousResetCommand = 0x38;

// Builds [code]; refuses a null output buffer when the command exists to fill one.
auto OneBytePacket(int code, bool needsOutput = false, const uint8_t* output = nullptr) {
  return [=](PacketBuffer& packet, int* length) {
    if (needsOutput && !output) return kNullBuffer;
    const uint8_t byte = static_cast<uint8_t>(code);
    return PktAppendData(packet, &byte, 1, length) ? 0 : kPacketTooLong;
  };
}

// Session commands report an acknowledgement as 0 (a collecting call keeps the parser's 1).
int AcknowledgementAsZero(const ParsedAnswer& answer) { return answer.result == 1 ? 0 : answer.result; }

int SessionCommand(int channel, int code, int timeoutMs) {
  WantedAnswer wanted{.type = code};
  return RunCommandCycle(channel, timeoutMs, wanted, OneBytePacket(code), AcknowledgementAsZero);
}

int AnswerToReset(int channel, int code, uint8_t* atr, int timeoutMs) {
  WantedAnswer wanted{.type = code, .output = atr, .outputCapacity = kAnswerOutputSize};
  return RunCommandCycle(channel, timeoutMs, wanted, OneBytePacket(code, true, atr), ParserResult);
}

}  // namespace

int SendSimpleCommand(int channel, int code, uint8_t* output, int timeoutMs, int outputCapacity) {
  WantedAnswer wanted{.type = code, .output = output, .outputCapacity = outputCapacity};
  return RunCommandCycle(channel, timeoutMs, wanted, OneBytePacket(code), ParserResult);
}

}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int CCD_Open(int channel, int timeoutMs) {
  if (IsPcscChannel(channel)) return PCSC_Open(channel);
  return SessionCommand(channel, kOpenCommand, timeoutMs);
}

int CCD_Close(int channel, int timeoutMs) {
  if (IsPcscChannel(channel)) return PCSC_Close(channel);
  return SessionCommand(channel, kCloseCommand, timeoutMs);
}

int CCD_Status(int channel, int timeoutMs) {
  if (IsPcscChannel(channel)) return 1;
  // The status bit starts as 0: a reader that answers with a bare acknowledgement reports no
  // status, which reads as "no card" rather than as whatever the buffer held.
  uint8_t status[4] = {};
  WantedAnswer wanted{.type = kStatusCommand, .output = status, .outputCapacity = sizeof status};
  return RunCommandCycle(channel, timeoutMs, wanted, OneBytePacket(kStatusCommand), [&](const ParsedAnswer& answer) {
    return answer.result == 1 ? status[0] : answer.result;
  });
}

int CCD_StatusFull(int channel, uint8_t* output, int* outputLength, int timeoutMs) {
  // The answer is parsed twice: for the status record (which decides the result) and for the full
  // status block (which goes to the caller). Both run on either kind of channel, and the result
  // is the status parse's on both, so a collecting call means what a synchronous one means.
  uint8_t status[4] = {};
  WantedAnswer wanted{.type = kStatusCommand, .output = status, .outputCapacity = sizeof status};
  if (outputLength) *outputLength = 0;
  return RunCommandCycle(channel, timeoutMs, wanted, OneBytePacket(kStatusCommand, true, output),
                         [&](const ParsedAnswer& answer) {
                           int ownLength = 0;
                           ParseAnswer(channel, answer.bytes, answer.length, kFullStatusRecord, output,
                                       outputLength ? outputLength : &ownLength, 0, kAnswerOutputSize);
                           return answer.result;
                         });
}

int CCD_GetInfo(int channel, uint8_t* output, int* length, int timeoutMs) {
  if (length) *length = 0;
  WantedAnswer wanted{
      .type = kInformationCommand, .output = output, .outputLength = length, .outputCapacity = kAnswerOutputSize};
  return RunCommandCycle(channel, timeoutMs, wanted, OneBytePacket(kInformationCommand, true, output),
                         [&](const ParsedAnswer& answer) {
                           if (answer.result > 0) return 0;
                           if (length) *length = 0;
                           return answer.result;
                         });
}

int ICC_ATR_Syncronous(int channel, uint8_t* atr, int timeoutMs) {
  if (channel == 0) return kTimedOut;
  return AnswerToReset(channel, kSynchronousResetCommand, atr, timeoutMs);
}

int ICC_ATR_Assyncronous(int channel, uint8_t* atr, int timeoutMs) {
  if (IsPcscChannel(channel)) return atr ? PCSC_Reset(channel, atr) : kNullBuffer;
  return AnswerToReset(channel, kAsynchronousResetCommand, atr, timeoutMs);
}

int ICC_PortWriteRead(int channel, int b1, int b2, int b3, int b4, uint8_t* output, int timeoutMs) {
  WantedAnswer wanted{.type = kPortCommand, .output = output, .outputCapacity = kAnswerOutputSize};
  auto build = [=](PacketBuffer& packet, int* length) {
    if (!output) return kNullBuffer;
    bool built = PktAppend5(kPortCommand, b1, b2, b3, b4, packet, length);
    // A fourth byte other than 0 asks for a second record with the first three bytes inverted in
    // their low nibble.
    if ((b4 & 0xFF) != 0) built = built && PktAppend5(kPortCommand, b1 ^ 0x0F, b2 ^ 0x0F, b3 ^ 0x0F, 0, packet, length);
    return built ? 0 : kPacketTooLong;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, ParserResult);
}

int MemComp(const uint8_t* a, const uint8_t* b, int count) {
  if (count <= 0) return 0;
  if (!a || !b) return kNullBuffer;
  for (int i = 0; i < count; ++i) {
    if (a[i] != b[i]) return 1;
  }
  return 0;
}

}  // extern "C"
