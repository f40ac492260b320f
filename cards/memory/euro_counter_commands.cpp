// Euro counter cards: each export sends one packet of 0x25 steps (reset, clock pulses that move
// the card's address pointer, bits read or written, reload, authentication, transport code) and
// reads the answer to one step, chosen by its ordinal.
//
// F below is 0x80 when the caller's mode flag is not 0. The steps:
//   reset           [25 05 00 00 21 00 01] then [25 05 00 00 20 00 00]
//   advance by a    [25 05 F 00 20 20 a]
//   read b bits     [25 05 F 60 20 20 b]
//   write b bits    [25 n+5 F|15 52 A0 20 b][n data bytes], n = (b + 7) / 8
//   reload          [25 06 F|11 52 A0 20 02 00]
//   write one bit   [25 06 F|15 52 A0 20 01 00] (authentication), F|01 (transport code)
//   authentication  [25 0B F|11 D0 40 40 30][6 challenge bytes]
//   transport code  [25 09 F|11 D0 40 40 1A][4 code bytes]
#include "cards/caldrenix.h"
#include "cards/memory/bit_step_sequence.h"

namespace caldrenix {
namespace {

// b / 8 may reach 100: 807 bits, whose count byte carries 807 mod 256.
constexpr int kMaxBits = 100 * 8 + 7;
// The transport code is presented at bit 80: the steps before it clock the pointer there.
constexpr int kTransportCodeAddress = 80;
constexpr int kChallengeBytes = 6;
constexpr int kCodeBytes = 4;
// Record indexes: the answer to the second step (the last one of these packets), to the
// authentication step (the sixth), and to the fifth step or the last one when fewer were sent.
constexpr int kSecondStep = 1;
constexpr int kAuthenticationStep = 5;
constexpr int kTransportCodeStep = 4;

const uint8_t kZeroByte = 0x00;

int Flag(int mode) { return mode != 0 ? 0x80 : 0x00; }

void AddReset(BitStepSequence& steps) {
  steps.Add(0x00, 0x00, 0x21, 0x00, 0x01);
  steps.Add(0x00, 0x00, 0x20, 0x00, 0x00);
}

void AddAdvance(BitStepSequence& steps, int f, int pulses) { steps.Add(f, 0x00, 0x20, 0x20, pulses); }

void AddAdvanceUnlessZero(BitStepSequence& steps, int f, int pulses) {
  if (pulses != 0) AddAdvance(steps, f, pulses);
}

// A bit count of 1..807 (22 otherwise, a negative one too: it would travel as a count byte the
// caller never asked for); the clock pulses 0..255.
int CheckCounts(int pulses, int bits) {
  if (bits < 1 || bits > kMaxBits) return kCountRefused;
  return PulseCountFits(pulses) ? 0 : kCountRefused;
}

int RunWithoutOutput(int channel, const BitStepSequence& steps, int recordIndex, int refusal, int timeoutMs) {
  return RunBitSteps(channel, timeoutMs, steps, recordIndex, nullptr, 0, [&] { return refusal; }, ParserResult);
}

}  // namespace
}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int ICC_Euro_Reset(int channel, int timeoutMs) {
  BitStepSequence steps;
  AddReset(steps);
  return RunWithoutOutput(channel, steps, kSecondStep, 0, timeoutMs);
}

int ICC_Euro_Write(int channel, int a, int bits, const uint8_t* data, int mode, int timeoutMs) {
  const int refusal = CheckCounts(a, bits) != 0 ? kCountRefused : (data ? 0 : kNullBuffer);
  BitStepSequence steps;
  if (refusal == 0) {
    const int f = Flag(mode);
    AddAdvanceUnlessZero(steps, f, a);
    steps.Add(f | 0x15, 0x52, 0xA0, 0x20, bits, data, BitBytes(bits));
  }
  return RunWithoutOutput(channel, steps, kSecondStep, refusal, timeoutMs);
}

int ICC_Euro_Read(int channel, int a, int bits, uint8_t* buffer, int mode, int timeoutMs) {
  const bool countsOk = CheckCounts(a, bits) == 0;
  const int refusal = !countsOk ? kCountRefused : (!buffer ? kNullBuffer : 0);
  BitStepSequence steps;
  if (countsOk) {
    const int f = Flag(mode);
    AddAdvanceUnlessZero(steps, f, a);
    steps.Add(f, 0x60, 0x20, 0x20, bits);
  }
  const int capacity = countsOk ? BitBytes(bits) + 2 : 0;
  return RunBitSteps(channel, timeoutMs, steps, kSecondStep, buffer, capacity, [&] { return refusal; }, ParserResult);
}

int ICC_Euro_Reloading(int channel, int a, int mode, int timeoutMs) {
  const int refusal = PulseCountFits(a) ? 0 : kCountRefused;
  BitStepSequence steps;
  if (refusal == 0) {
    const int f = Flag(mode);
    AddAdvanceUnlessZero(steps, f, a);
    steps.Add(f | 0x11, 0x52, 0xA0, 0x20, 0x02, &kZeroByte, 1);
  }
  return RunWithoutOutput(channel, steps, kSecondStep, refusal, timeoutMs);
}

int ICC_Euro_Authenticate(int channel, int a, const uint8_t* challenge, int mode, int timeoutMs) {
  const int refusal = !PulseCountFits(a) ? kCountRefused : (!challenge ? kNullBuffer : 0);
  BitStepSequence steps;
  if (refusal == 0) {
    const int f = Flag(mode);
    AddReset(steps);
    AddAdvance(steps, f, a);
    steps.Add(f | 0x15, 0x52, 0xA0, 0x20, 0x01, &kZeroByte, 1);
    AddAdvance(steps, f, a);
    steps.Add(f | 0x11, 0xD0, 0x40, 0x40, kChallengeBytes * 8, challenge, kChallengeBytes);
  }
  return RunWithoutOutput(channel, steps, kAuthenticationStep, refusal, timeoutMs);
}

int ICC_Euro_TransportCode(int channel, int a, uint8_t* code, int mode, int timeoutMs) {
  const int refusal = !PulseCountFits(a) ? kCountRefused : (!code ? kNullBuffer : 0);
  BitStepSequence steps;
  if (refusal == 0) {
    const int f = Flag(mode);
    // The bit at a is written, then the pointer (at a + 1) is clocked on to the transport code.
    AddAdvanceUnlessZero(steps, f, a);
    steps.Add(f | 0x01, 0x52, 0xA0, 0x20, 0x01, &kZeroByte, 1);
    if (kTransportCodeAddress - 1 - a > 0) AddAdvance(steps, f, kTransportCodeAddress - 1 - a);
    // The card reads 26 bits of the code: three bytes and the top two bits of the fourth.
    steps.Add(f | 0x11, 0xD0, 0x40, 0x40, 0x1A, code, kCodeBytes);
  }
  // The fourth code byte is sent as 0xFF, and the caller's copy says so: it is set only on the
  // call that sends, after the checks.
  auto prepare = [&] {
    if (refusal == 0) code[3] = 0xFF;
    return refusal;
  };
  return RunBitSteps(channel, timeoutMs, steps, kTransportCodeStep, nullptr, 0, prepare, ParserResult);
}

}  // extern "C"
