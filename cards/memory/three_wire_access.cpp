// The three-wire chains: PSC presentation and a write verified by reading it back. Each step is
// one synchronous command; a negative step result ends the chain.
#include <cstring>

#include "cards/caldrenix.h"
#include "cards/core/result_codes.h"
#include "cards/memory/three_wire.h"

namespace {

using namespace caldrenix;

constexpr int kErrorCounterAddress = 1021;
constexpr uint8_t kCounterAllAttempts = 0xFF;  // eight attempts: one bit each
constexpr int kMaxCount = 100;

constexpr int kReadWithoutProtectBit = 0x0E;

// Reads the error counter. A read that delivers no byte (a bare acknowledgement, or a DLE-mode
// answer length) is a failure: the chain would otherwise take 0 for the counter and write it,
// which locks the card for good.
int ReadErrorCounter(int channel, uint8_t* counter, int timeoutMs) {
  uint8_t read[1 + 2] = {};
  int delivered = 0;
  const int r = ReadSynchronousCard(kThreeWireFamily, channel, kErrorCounterAddress, 1, read,
                                    kReadWithoutProtectBit, timeoutMs, &delivered);
  if (r < 0) return r;
  if (delivered < 1) return kNoRecord;
  *counter = read[0];
  return r;
}

}  // namespace

extern "C" {

int API_3W_AccessInit(int channel, const uint8_t* psc, int timeoutMs) {
  if (!psc) return kNullBuffer;
  uint8_t counter = 0;
  if (int r = ReadErrorCounter(channel, &counter, timeoutMs); r < 0) return r;
  // One attempt is spent before the comparison (a counter of 0 stays 0: the card then refuses any
  // code, which the final read shows).
  const uint8_t spent = counter & (counter - 1);
  if (int r = ICC_3W_WriteErrorCounter(channel, spent, timeoutMs); r < 0) return r;
  const uint8_t code[2] = {psc[0], psc[1]};
  if (int r = ICC_3W_VerifyPSC(channel, 0, 2, code, timeoutMs); r < 0) return r;
  const uint8_t restore = kCounterAllAttempts;
  if (int r = ICC_3W_WriteWithoutProtectBit(channel, kErrorCounterAddress, 1, &restore, timeoutMs); r < 0) return r;
  if (int r = ReadErrorCounter(channel, &counter, timeoutMs); r < 0) return r;
  return counter == kCounterAllAttempts ? 0 : kPscRefused;
}

int API_3W_WriteChk(int channel, int address, int count, const uint8_t* data, int timeoutMs) {
  // The read-back buffer holds every count a read accepts (up to 100, and the two zero bytes);
  // other counts are refused as a failed write before anything is sent.
  if (count < 1 || count > kMaxCount) return CALDRENIX_E_CHECK_WRITE;
  if (!data) return kNullBuffer;
  if (ICC_3W_WriteWithoutProtectBit(channel, address, count, data, timeoutMs) < 0) return CALDRENIX_E_CHECK_WRITE;
  // Every byte starts as the complement of what it should read back, so a byte the reader did not
  // deliver can never pass for a verified one.
  uint8_t readBack[kMaxCount + 2];
  for (int i = 0; i < count; ++i) readBack[i] = static_cast<uint8_t>(~data[i]);
  const int read = ICC_3W_ReadDataWithoutProtectBit(channel, address, count, readBack, timeoutMs);
  if (read <= 0 || read < count) return CALDRENIX_E_CHECK_READ;
  return std::memcmp(readBack, data, static_cast<size_t>(count)) == 0 ? 0 : CALDRENIX_E_CHECK_DIFFERS;
}

}  // extern "C"
