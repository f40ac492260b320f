// Millisecond time for the link: a wrapping 32-bit tick count and sleeps.
#pragma once
#include <cstdint>

namespace platform {

// Milliseconds on CLOCK_MONOTONIC, truncated to 32 bits: wraps after ~49.7 days.
// Compare ticks only through TickPassed / TicksUntil, never with plain < on raw values.
uint32_t TickCount();

// True when `deadline` lies before `now` on the wrapping tick count.
inline bool TickPassed(uint32_t deadline, uint32_t now) {
  return static_cast<int32_t>(deadline - now) < 0;
}

// Milliseconds from `now` to `deadline`; 0 when it has passed.
inline int TicksUntil(uint32_t deadline, uint32_t now) {
  int32_t left = static_cast<int32_t>(deadline - now);
  return left > 0 ? left : 0;
}

// Sleeps for `ms` milliseconds (no-op for ms <= 0).
void SleepMs(int ms);

}  // namespace platform
