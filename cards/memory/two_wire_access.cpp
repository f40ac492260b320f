// The two-wire chains: PSC presentation, and main-memory reads and writes for applications. Each
// step is one synchronous command; a negative step result ends the chain.
#include "cards/caldrenix.h"
#include "cards/core/answer_parser.h"
#include "cards/core/result_codes.h"
#include "cards/memory/two_wire.h"

namespace {

using namespace caldrenix;

constexpr uint8_t kCounterAllAttempts = 0x07;  // three attempts: the counter's three bits

bool CountInRange(int count) { return count >= 1 && count <= 100; }

// The error counter and PSC area: security memory bytes 0..3 (the PSC reads as 0 while locked).
// A read that delivers no byte is a failure, as on three-wire cards: a counter taken as 0 would be
// reported as a locked card.
int ReadErrorCounter(int channel, uint8_t* counter, int timeoutMs) {
  constexpr int kReadSecurity = 0x31;
  uint8_t security[4 + 2] = {};
  int delivered = 0;
  const int read = ReadSynchronousCard(kTwoWireFamily, channel, 0, 4, security, kReadSecurity, timeoutMs, &delivered);
  if (read < 0) return read;
  if (delivered < 1) return kNoRecord;
  *counter = security[0];
  return read;
}

}  // namespace

extern "C" {

int API_2W_AccessInit(int channel, const uint8_t* psc, int timeoutMs) {
  if (!psc) return kNullBuffer;
  uint8_t counter = 0;
  if (int r = ReadErrorCounter(channel, &counter, timeoutMs); r < 0) return r;
  if (counter == 0) return kPscRefused;
  // The card takes a comparison only after one bit of its counter was cleared: the attempt is
  // spent first, and only a card that accepted the code lets the counter be set again.
  const uint8_t spent = counter & (counter - 1);
  if (int r = ICC_2W_UpdateSecurityMemory(channel, 0, 1, &spent, timeoutMs); r < 0) return r;
  uint8_t code[3] = {psc[0], psc[1], psc[2]};
  if (int r = ICC_2W_CompareVerificationData(channel, 1, 3, code, timeoutMs); r < 0) return r;
  const uint8_t restore = 0xFF;
  if (int r = ICC_2W_UpdateSecurityMemory(channel, 0, 1, &restore, timeoutMs); r < 0) return r;
  if (int r = ReadErrorCounter(channel, &counter, timeoutMs); r < 0) return r;
  return counter == kCounterAllAttempts ? 0 : kPscRefused;
}

int API_2W_ReadCard(int channel, int address, int count, uint8_t* buffer, int timeoutMs) {
  // A refused count is passed on: 0 would report a read that never happened.
  if (!CountInRange(count)) return kCountRefused;
  if (int r = ICC_2W_ReadMainMemory(channel, address, count, buffer, timeoutMs); r < 0) return r;
  uint8_t atr[kAnswerOutputSize];
  if (int r = ICC_ATR_Syncronous(channel, atr, timeoutMs); r < 0) return r;
  return 0;
}

int API_2W_WriteCard(int channel, int address, int count, const uint8_t* data, int timeoutMs) {
  // The update's refusals of the count are passed on, not reported as a write.
  if (count == 0 || count > 100) return kCountRefused;
  if (count < 0) return kNegativeCount;
  const int r = ICC_2W_UpdateMainMemory(channel, address, count, data, timeoutMs);
  return r < 0 ? r : 0;
}

}  // extern "C"
