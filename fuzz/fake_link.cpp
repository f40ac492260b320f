#include "fuzz/fake_link.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "link/brevon.h"
#include "link/framing.h"

namespace fuzz {
namespace {

FakeLinkSetup& Setup() {
  static FakeLinkSetup setup;
  return setup;
}

uint8_t Next() { return Setup().input ? Setup().input->Byte() : 0; }

// What the link's callers see of a handle.
bool Exists(int handle) { return handle > 0 && (handle & 0xFF) != 0; }
bool IsPcsc(int handle) { return (handle & 0xFF) >= 32; }
bool IsAsynchronous(int handle) { return (handle & BREVON_HANDLE_ASYNC) != 0; }

// Reads every byte the caller hands over, as the real link copies them, so a buffer shorter than
// its stated length is seen by the sanitizer. The sum keeps the reads from being optimised away.
volatile uint32_t readSum;
void ReadAll(const uint8_t* bytes, int count) {
  uint32_t sum = 0;
  for (int i = 0; i < count; ++i) sum += bytes[i];
  readSum = readSum + sum;
}

// Writes `count` bytes of the input to `out` (zeros past its end).
void Fill(uint8_t* out, int count) {
  uint8_t piece[256] = {};
  const int n = Setup().input ? static_cast<int>(Setup().input->Bytes(piece, static_cast<size_t>(count))) : 0;
  std::memset(piece + n, 0, static_cast<size_t>(count - n));
  std::memcpy(out, piece, static_cast<size_t>(count));
}

// Hands one answer over into `out` as the link does: packet mode n data bytes, DLE mode
// [status][n][n bytes]. Returns the bytes written.
int DeliverAnswer(uint8_t* out) {
  const int n = Next();
  if (!Setup().dleMode) {
    Fill(out, n);
    return n;
  }
  const uint8_t status = Next();
  out[0] = status;
  out[1] = static_cast<uint8_t>(n);
  Fill(out + 2, n);
  return n + 2;
}

// Outcome bytes from 0xC0 up stand for a failure: the low three bits pick its code.
constexpr uint8_t kFailureOutcomes = 0xC0;
bool Failed(uint8_t outcome) { return outcome >= kFailureOutcomes; }

}  // namespace

void SetUpFakeLink(const FakeLinkSetup& setup) { Setup() = setup; }

}  // namespace fuzz

using namespace fuzz;

extern "C" {

int ICC_GetChannelStatus(int handle) {
  if (!Exists(handle)) return BREVON_E_NOT_OPEN;
  // Mostly a free channel; the rest: an answer (or failure) waiting, a command under way (awaited
  // on the line or not), a deadline passed, a channel that went away.
  constexpr int kStatuses[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                 BREVON_STATUS_OUTSTANDING | BREVON_STATUS_SETTLED,
                                 BREVON_STATUS_OUTSTANDING | BREVON_STATUS_SETTLED,
                                 BREVON_STATUS_OUTSTANDING | BREVON_STATUS_SETTLED | BREVON_STATUS_AWAITED,
                                 BREVON_STATUS_OUTSTANDING,
                                 BREVON_STATUS_OUTSTANDING | BREVON_STATUS_AWAITED,
                                 BREVON_STATUS_TIMED_OUT,
                                 BREVON_STATUS_AWAITED,
                                 BREVON_E_NOT_OPEN};
  return kStatuses[Next() & 0x0F];
}

int ICC_Transmit(int handle, uint8_t *data, int *length, int timeoutMs) {
  (void)timeoutMs;
  if (!Exists(handle)) return BREVON_E_NO_CHANNEL;
  if (!data || !length) return BREVON_E_EMPTY;
  const int n = *length;
  if (n > 1024) return BREVON_E_TOO_LONG;
  if (n <= 0) return BREVON_E_EMPTY;
  ReadAll(data, n);
  if (IsPcsc(handle)) return BREVON_E_NO_ANSWER;  // a PC/SC reader has no serial line
  if (Setup().dleMode ? !brevon::IsDlePayload(data, n) : n > 255) return BREVON_E_TOO_LONG;
  const uint8_t outcome = Next();
  if (Failed(outcome)) {
    constexpr int kFailures[8] = {BREVON_E_NO_ANSWER, BREVON_E_GAVE_UP, BREVON_E_SEQUENCE, BREVON_E_BUSY,
                                  BREVON_E_NO_CHANNEL, BREVON_E_NO_ANSWER, BREVON_E_GAVE_UP, BREVON_E_SEQUENCE};
    const int code = kFailures[outcome & 7];
    if (code != BREVON_E_BUSY && code != BREVON_E_NO_CHANNEL) *length = 0;
    return code;
  }
  *length = 0;
  if (IsAsynchronous(handle)) return BREVON_OK;
  const int answered = DeliverAnswer(data);
  *length = answered;
  return Setup().dleMode ? answered : BREVON_OK;
}

int ICC_GetResponse(int handle, uint8_t *buffer) {
  if (!Exists(handle)) return BREVON_E_NO_CHANNEL;
  if (!IsAsynchronous(handle)) return BREVON_E_SYNCHRONOUS;
  if (!buffer) return BREVON_E_EMPTY;
  const uint8_t outcome = Next();
  if (Failed(outcome)) {
    constexpr int kFailures[8] = {BREVON_OK, BREVON_OK, BREVON_E_NO_ANSWER, BREVON_E_DLE_SEQUENCE,
                                  BREVON_E_SEQUENCE, BREVON_E_NO_CHANNEL, BREVON_E_NO_ANSWER, BREVON_E_SEQUENCE};
    return kFailures[outcome & 7];
  }
  return DeliverAnswer(buffer);
}

int ICC_GetChannelProto(int handle) {
  if (!Exists(handle)) return BREVON_E_NOT_OPEN;
  return IsAsynchronous(handle) ? 1 : 0;
}

int ICC_PutMsg(int handle, const char *message) {
  (void)handle;
  if (message) ReadAll(reinterpret_cast<const uint8_t*>(message), static_cast<int>(std::strlen(message)) + 1);
  return 0;
}

int PCSC_Open(int handle) {
  (void)handle;
  constexpr int kResults[4] = {0, 0, BREVON_E_PCSC_FAILED, static_cast<int>(0x8010001DU)};  // no service
  return kResults[Next() & 3];
}

int PCSC_Close(int handle) {
  (void)handle;
  return 1;
}

int PCSC_Reset(int handle, uint8_t *atr) {
  if (handle == 0 || !atr) return BREVON_E_PCSC_FAILED;
  const uint8_t outcome = Next();
  if (Failed(outcome)) return (outcome & 1) ? BREVON_E_PCSC_NO_CARD : BREVON_E_PCSC_FAILED;
  // The answer-to-reset: at most 36 bytes reach the caller.
  constexpr int kMaxAtr = 36;
  const int n = std::min<int>(Next(), kMaxAtr);
  Fill(atr, n);
  return n;
}

int PCSC_ExchangeAPDU(int handle, int cla, int ins, int p1, int p2, int lc, uint8_t *dataIn, int le,
                      uint16_t *outLength, uint8_t *out, uint8_t *sw) {
  (void)cla, (void)ins, (void)p1, (void)p2;
  if (handle == 0) return BREVON_E_PCSC_FAILED;
  const int expected = le & 0xFFFF;
  if (!outLength || !sw) return BREVON_E_PCSC_FAILED;
  if (expected != 0 && !out) return BREVON_E_PCSC_FAILED;
  if (expected == 0 && (lc < 0 || lc > 255 || (lc > 0 && !dataIn))) return BREVON_E_PCSC_FAILED;
  *outLength = 0;
  if (expected == 0) ReadAll(dataIn, lc);
  const uint8_t outcome = Next();
  if (Failed(outcome)) return (outcome & 1) ? BREVON_E_PCSC_NO_CARD : BREVON_E_PCSC_FAILED;
  // The response: its data and the status word. Nothing but the status word comes back to a
  // command that expects no data, and no more than `le` data bytes to one that does.
  uint8_t response[256];
  const int n = Next();
  Fill(response, n);
  if (n < 2 || n - 2 > expected) return BREVON_E_PCSC_FAILED;
  if (n > 2) std::memcpy(out, response, static_cast<size_t>(n - 2));
  *outLength = static_cast<uint16_t>(n - 2);
  sw[0] = response[n - 2];
  sw[1] = response[n - 1];
  return BREVON_OK;
}

}  // extern "C"
