// The two-wire chains: PSC presentation (the shared chain of access_chains.h given the two-wire
// steps), and main-memory reads and writes for applications. Each step is one synchronous
// command; a negative step result ends the chain.
#include "cards/caldrenix.h"
#include "cards/core/answer_parser.h"
#include "cards/memory/access_chains.h"
#include "cards/memory/two_wire.h"

namespace caldrenix {
namespace {

constexpr int kReadSecurity = 0x31;

bool CountInRange(int count) { return count >= 1 && count <= 100; }

// The error counter and PSC area: security memory bytes 0..3 (the PSC reads as 0 while locked).
int ReadCounter(int channel, uint8_t* counter, int* delivered, int timeoutMs) {
  uint8_t security[4 + 2] = {};
  const int r = ReadSynchronousCard(kTwoWireFamily, channel, 0, 4, security, kReadSecurity, timeoutMs, delivered);
  *counter = security[0];
  return r;
}

int WriteCounter(int channel, uint8_t counter, int timeoutMs) {
  return ICC_2W_UpdateSecurityMemory(channel, 0, 1, &counter, timeoutMs);
}

int ComparePsc(int channel, const uint8_t* psc, int timeoutMs) {
  const uint8_t code[3] = {psc[0], psc[1], psc[2]};
  return ICC_2W_CompareVerificationData(channel, 1, 3, code, timeoutMs);
}

int RestoreCounter(int channel, int timeoutMs) { return WriteCounter(channel, 0xFF, timeoutMs); }

}  // namespace

// Three attempts: the counter's three bits read back as 7 once restored. A counter of 0 is
// refused before anything is written.
const PscPresentation kTwoWirePscPresentation{ReadCounter, WriteCounter, ComparePsc, RestoreCounter, 0x07, true};

}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int API_2W_AccessInit(int channel, const uint8_t* psc, int timeoutMs) {
  return PresentPsc(kTwoWirePscPresentation, channel, psc, timeoutMs);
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
