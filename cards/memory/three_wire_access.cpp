// The three-wire chains: PSC presentation and a write verified by reading it back, the shared
// chains (access_chains.h) given the three-wire steps.
#include "cards/caldrenix.h"
#include "cards/memory/access_chains.h"
#include "cards/memory/three_wire.h"

namespace caldrenix {
namespace {

constexpr int kErrorCounterAddress = 1021;
constexpr int kReadWithoutProtectBit = 0x0E;

int ReadCounter(int channel, uint8_t* counter, int* delivered, int timeoutMs) {
  uint8_t read[1 + 2] = {};
  const int r = ReadSynchronousCard(kThreeWireFamily, channel, kErrorCounterAddress, 1, read, kReadWithoutProtectBit,
                                    timeoutMs, delivered);
  *counter = read[0];
  return r;
}

int WriteCounter(int channel, uint8_t counter, int timeoutMs) {
  return ICC_3W_WriteErrorCounter(channel, counter, timeoutMs);
}

// The PSC's two bytes, with address byte 0xFE under the comparison command.
int ComparePsc(int channel, const uint8_t* psc, int timeoutMs) {
  const uint8_t code[2] = {psc[0], psc[1]};
  return ICC_3W_VerifyPSC(channel, 0, 2, code, timeoutMs);
}

int RestoreCounter(int channel, int timeoutMs) {
  const uint8_t allAttempts = 0xFF;
  return ICC_3W_WriteWithoutProtectBit(channel, kErrorCounterAddress, 1, &allAttempts, timeoutMs);
}

}  // namespace

// Eight attempts, one bit each. A counter of 0 is not refused up front: the card then refuses any
// code, which the final read shows.
const PscPresentation kThreeWirePscPresentation{ReadCounter, WriteCounter, ComparePsc, RestoreCounter, 0xFF, false};

}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int API_3W_AccessInit(int channel, const uint8_t* psc, int timeoutMs) {
  return PresentPsc(kThreeWirePscPresentation, channel, psc, timeoutMs);
}

int API_3W_WriteChk(int channel, int address, int count, const uint8_t* data, int timeoutMs) {
  return WriteAndReadBack(
      count, data, [&] { return ICC_3W_WriteWithoutProtectBit(channel, address, count, data, timeoutMs); },
      [&](uint8_t* readBack, int* bytesRead) {
        *bytesRead = ICC_3W_ReadDataWithoutProtectBit(channel, address, count, readBack, timeoutMs);
        return *bytesRead;
      });
}

}  // extern "C"
