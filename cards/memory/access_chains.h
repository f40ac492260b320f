// The chains the memory-card families share, written once and given each family's steps:
// PSC presentation and a write verified by reading it back. Every step is one synchronous
// command; a negative step result ends the chain.
#pragma once
#include <cstdint>
#include <cstring>

#include "cards/core/result_codes.h"

namespace caldrenix {

// A family's steps of PSC presentation.
struct PscPresentation {
  // Reads the error counter into `*counter`; `*delivered` receives the bytes the read's record
  // carried (0 for a bare acknowledgement). Returns the read's result.
  int (*readCounter)(int channel, uint8_t* counter, int* delivered, int timeoutMs);
  // Writes the counter with one attempt spent.
  int (*writeCounter)(int channel, uint8_t counter, int timeoutMs);
  // Presents the PSC.
  int (*comparePsc)(int channel, const uint8_t* psc, int timeoutMs);
  // Gives the counter all its attempts back (the card lets it only after a matching PSC).
  int (*restoreCounter)(int channel, int timeoutMs);
  uint8_t allAttempts;    // the counter of an unlocked card after the restore
  bool refuseExhausted;   // a counter of 0 is refused (-20) before anything is written
};

// Reads the error counter. A read that delivers no byte (a bare acknowledgement, a DLE-mode answer
// length, a command only sent on an asynchronous channel) is a failure (-3): taken as 0, the
// counter would be written back and lock the card for good.
int ReadErrorCounter(const PscPresentation& family, int channel, uint8_t* counter, int timeoutMs);

// Reads the counter, spends one attempt (clears its lowest set bit) and writes it, presents the
// PSC, restores the counter and reads it again. Returns 0 when the counter came back whole
// (the card is unlocked), -20 when it did not (or, where the family says so, no attempt was left),
// -21 a null PSC, else the first failing step's negative result.
int PresentPsc(const PscPresentation& family, int channel, const uint8_t* psc, int timeoutMs);

// Writes `count` (1..100) bytes with `write()` and reads them back with `read(buffer, &bytesRead)`.
// Returns 0 written and read back equal; CALDRENIX_E_CHECK_WRITE the write failed or the count was
// refused (nothing sent); CALDRENIX_E_CHECK_READ the read-back failed or came short;
// CALDRENIX_E_CHECK_DIFFERS it differs; -21 null data.
template <typename Write, typename Read>
int WriteAndReadBack(int count, const uint8_t* data, Write&& write, Read&& read) {
  constexpr int kMaxCount = 100;
  if (count < 1 || count > kMaxCount) return CALDRENIX_E_CHECK_WRITE;
  if (!data) return kNullBuffer;
  if (write() < 0) return CALDRENIX_E_CHECK_WRITE;
  // Every byte starts as the complement of what it should read back, so a byte the reader did not
  // deliver never passes for a verified one.
  uint8_t readBack[kMaxCount + 2];
  for (int i = 0; i < count; ++i) readBack[i] = static_cast<uint8_t>(~data[i]);
  int bytesRead = 0;
  if (read(readBack, &bytesRead) < 0 || bytesRead < count) return CALDRENIX_E_CHECK_READ;
  return std::memcmp(readBack, data, static_cast<size_t>(count)) == 0 ? 0 : CALDRENIX_E_CHECK_DIFFERS;
}

}  // namespace caldrenix
