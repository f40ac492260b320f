// 8C cards: bit-addressed memory read and written with sequences of 0x25 steps, one packet per
// export:
//   reset                     [25 05 00 00 28 00 01]
//   advance by a              [25 05 00 00 2A 00 a]
//   incremental read of b     [25 05 00 60 2A 00 b]
//   read of b                 [25 05 00 66 2A 00 b]
//   write of b                [25 n+5 51 5B W1 W2 b][n data bytes], n = (b + 7) / 8;
//                             W1 W2 = 32 B3 when the mode flag is not 0, else 36 B7
// The reads deliver the bits of their read step into the caller's buffer, as the Euro counter
// card's read does: the answer to the read step decides their result. The other exports take
// their result from the answer to the first step.
#include <cstring>

#include "cards/caldrenix.h"
#include "cards/memory/bit_step_sequence.h"

namespace caldrenix {
namespace {

// (b + 7) / 8 bytes of 1..100: b of 1..800.
constexpr int kMaxBits = 100 * 8;
constexpr int kFirstStep = 0;

constexpr int kIncrementalRead = 0x60;
constexpr int kRead = 0x66;

void AddReset(BitStepSequence& steps) { steps.Add(0x00, 0x00, 0x28, 0x00, 0x01); }

void AddAdvance(BitStepSequence& steps, int pulses) { steps.Add(0x00, 0x00, 0x2A, 0x00, pulses); }

// [reset,] and an advance by a unless a is 0: where a read or write starts.
void AddStart(BitStepSequence& steps, bool reset, int a) {
  if (reset) AddReset(steps);
  if (a != 0) AddAdvance(steps, a);
}

void AddRead(BitStepSequence& steps, int kind, int bits) { steps.Add(0x00, kind, 0x2A, 0x00, bits); }

// W1 W2: write without erasing when the mode flag is not 0.
void AddWrite(BitStepSequence& steps, int bits, const uint8_t* data, int mode) {
  const bool withoutErase = mode != 0;
  steps.Add(0x51, 0x5B, withoutErase ? 0x32 : 0x36, withoutErase ? 0xB3 : 0xB7, bits, data, BitBytes(bits));
}

// 22 for a bit count outside 1..800 (a negative one too) or clock pulses outside 0..255; -21 for
// a missing buffer; else 0.
int CheckArguments(int pulses, int bits, const void* buffer) {
  if (bits < 1 || bits > kMaxBits || !PulseCountFits(pulses)) return kCountRefused;
  return buffer ? 0 : kNullBuffer;
}

int Run(int channel, const BitStepSequence& steps, int recordIndex, uint8_t* output, int outputCapacity,
        int refusal, int timeoutMs) {
  return RunBitSteps(channel, timeoutMs, steps, recordIndex, output, outputCapacity, [&] { return refusal; },
                     ParserResult);
}

// A read of `kind` after a reset (or from where the pointer stands) and `a` clock pulses, delivered
// into `buffer` ((b + 7) / 8 + 2 bytes): the answer to the read step decides.
int RunRead(int channel, bool reset, int a, int kind, int bits, uint8_t* buffer, int timeoutMs) {
  const int refusal = CheckArguments(a, bits, buffer);
  BitStepSequence steps;
  if (refusal != 0) return Run(channel, steps, kFirstStep, nullptr, 0, refusal, timeoutMs);
  AddStart(steps, reset, a);
  AddRead(steps, kind, bits);
  return Run(channel, steps, steps.size() - 1, buffer, BitBytes(bits) + 2, 0, timeoutMs);
}

// A write after a reset (or from where the pointer stands) and `a` clock pulses.
int RunWrite(int channel, bool reset, int a, int bits, const uint8_t* data, int mode, int timeoutMs) {
  const int refusal = CheckArguments(a, bits, data);
  BitStepSequence steps;
  if (refusal == 0) {
    AddStart(steps, reset, a);
    AddWrite(steps, bits, data, mode);
  }
  return Run(channel, steps, kFirstStep, nullptr, 0, refusal, timeoutMs);
}

// True when the first `bits` bits of a and b are equal (bits packed from the most significant bit).
bool SameBits(const uint8_t* a, const uint8_t* b, int bits) {
  const int whole = bits / 8;
  if (std::memcmp(a, b, static_cast<size_t>(whole)) != 0) return false;
  if (bits % 8 == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - bits % 8));
  return ((a[whole] ^ b[whole]) & mask) == 0;
}

}  // namespace
}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int ICC_8C_CardReset(int channel, int timeoutMs) {
  BitStepSequence steps;
  AddReset(steps);
  return Run(channel, steps, kFirstStep, nullptr, 0, 0, timeoutMs);
}

int ICC_8C_IncPointer(int channel, int a, int timeoutMs) {
  const int refusal = PulseCountFits(a) ? 0 : kCountRefused;
  BitStepSequence steps;
  if (refusal == 0) AddAdvance(steps, a);
  return Run(channel, steps, kFirstStep, nullptr, 0, refusal, timeoutMs);
}

int ICC_8C_IncRead(int channel, int a, int bits, uint8_t* buffer, int, int timeoutMs) {
  return RunRead(channel, false, a, kIncrementalRead, bits, buffer, timeoutMs);
}

int ICC_8C_Read(int channel, int a, int bits, uint8_t* buffer, int, int timeoutMs) {
  return RunRead(channel, true, a, kRead, bits, buffer, timeoutMs);
}

int ICC_8C_IncWrite(int channel, int a, int bits, const uint8_t* data, int mode, int timeoutMs) {
  return RunWrite(channel, false, a, bits, data, mode, timeoutMs);
}

int ICC_8C_Write(int channel, int a, int bits, const uint8_t* data, int mode, int timeoutMs) {
  return RunWrite(channel, true, a, bits, data, mode, timeoutMs);
}

int ICC_8C_WriteChk(int channel, int a, int bits, const uint8_t* data, int mode, int timeoutMs) {
  const int refusal = CheckArguments(a, bits, data);
  BitStepSequence steps;
  if (refusal == 0) {
    AddStart(steps, true, a);
    AddWrite(steps, bits, data, mode);
    AddStart(steps, true, a);
    AddRead(steps, kIncrementalRead, bits);
  }
  // The bits read back go to a buffer of the call's own and are compared with the bits written:
  // 0 equal (an asynchronous channel's collecting call returns the number of bytes read back, as
  // 0 there means "still waiting"), -3 different or fewer bits came back than were written.
  const int readStep = steps.size() - 1;
  uint8_t readBack[kMaxBits / 8 + 2] = {};
  auto compare = [&](const ParsedAnswer& answer) {
    if (refusal != 0) return CALDRENIX_E_CHECK_DIFFERS;  // nothing was written to compare with
    const int carried = CarriedDataLength(answer.bytes, answer.length, kBitStepRecord, readStep);
    if (carried < BitBytes(bits) || !SameBits(readBack, data, bits)) return CALDRENIX_E_CHECK_DIFFERS;
    return CALDRENIX_OK;
  };
  return RunBitSteps(channel, timeoutMs, steps, readStep, readBack, refusal == 0 ? BitBytes(bits) + 2 : 0,
                     [&] { return refusal; }, compare);
}

}  // extern "C"
