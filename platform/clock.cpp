/*
 * Milliseconds on the monotonic clock, cut to 32 bits, and sleeps that carry on through signals.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

uint32_t TickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The product is formed in 64 bits, so it cannot overflow before the result is cut down to its
  // low 32 bits.
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SleepMs(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
