#include "cards/memory/access_chains.h"

namespace caldrenix {

int ReadErrorCounter(const PscPresentation& family, int channel, uint8_t* counter, int timeoutMs) {
  int delivered = 0;
  const int r = family.readCounter(channel, counter, &delivered, timeoutMs);
  if (r < 0) return r;
  return delivered < 1 ? kNoRecord : r;
}

int PresentPsc(const PscPresentation& family, int channel, const uint8_t* psc, int timeoutMs) {
  if (!psc) return kNullBuffer;
  uint8_t counter = 0;
  if (int r = ReadErrorCounter(family, channel, &counter, timeoutMs); r < 0) return r;
  if (counter == 0 && family.refuseExhausted) return kPscRefused;
  // The card takes a comparison only after one bit of its counter was cleared: the attempt is
  // spent first, and only a card that accepted the code lets the counter be set again.
  const uint8_t spent = counter & (counter - 1);
  if (int r = family.writeCounter(channel, spent, timeoutMs); r < 0) return r;
  if (int r = family.comparePsc(channel, psc, timeoutMs); r < 0) return r;
  if (int r = family.restoreCounter(channel, timeoutMs); r < 0) return r;
  if (int r = ReadErrorCounter(family, channel, &counter, timeoutMs); r < 0) return r;
  return counter == family.allAttempts ? 0 : kPscRefused;
}

}  // namespace caldrenix
