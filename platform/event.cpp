/*
 * Events built on Linux futexes: each event owns one bit of its group's signals word, Set ORs that
 * bit in, and a waiter sleeps on the word itself until a bit it wants appears. The waiters counter
 * lets Set skip the wake-up system call when no thread is inside AwaitBits. Wait and WaitAny first
 * try to take a signal, then block in AwaitBits until a wanted bit is set or the tick-count
 * deadline passes, then try again.
 */
#include "platform/event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include "platform/clock.h"

namespace platform {

// own_ is declared before group_, so it is already set when group_ takes own_.get().
Event::Event(bool manualReset, EventGroup* group)
    : manualReset_(manualReset), own_(group ? nullptr : new EventGroup), group_(group ? group : own_.get()) {
  // Bits go out in construction order: the first event of a group gets 1, the second 2, the third
  // 4.
  bit_ = group_->nextBit;
  group_->nextBit <<= 1;
}

void Event::Set() {
  // Sequentially consistent with the waiter's count and load: either the waiter sees the bit, or
  // this thread sees the waiter and wakes it.
  group_->signals.fetch_or(bit_);
  if (group_->waiters.load() > 0) WakeWaiters(group_->signals);
}

void Event::Reset() { group_->signals.fetch_and(~bit_); }

bool Event::IsSet() const { return (group_->signals.load() & bit_) != 0; }

bool Event::Take() {
  if (manualReset_) return IsSet();
  // fetch_and returns the old word, so when two threads race for one auto-reset signal only one of
  // them sees the bit.
  return (group_->signals.fetch_and(~bit_) & bit_) != 0;
}

bool Event::AwaitBits(EventGroup* group, int32_t bits, bool forever, uint32_t deadline) {
  // The count is raised before the word is loaded, which is what lets Set see this waiter.
  group->waiters.fetch_add(1);
  bool seen = true;
  for (;;) {
    int32_t value = group->signals.load();
    if (value & bits) break;
    int left = forever ? -1 : TicksUntil(deadline, TickCount());
    if (!forever && left <= 0) {
      seen = false;
      break;
    }
    // The futex sleeps only while the word still holds the value just loaded; a change in between
    // makes it return at once, and the loop checks again.
    WaitWhileEqual(group->signals, value, left);
  }
  group->waiters.fetch_sub(1);
  return seen;
}

bool Event::Wait(int timeoutMs) {
  // A negative time-out gives no deadline; AwaitBits is then called with forever set.
  const uint32_t deadline = TickCount() + static_cast<uint32_t>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (Take()) return true;
    // One last Take after the time-out still catches a signal that arrived just as the deadline
    // passed.
    if (!AwaitBits(group_, bit_, timeoutMs < 0, deadline)) return Take();
  }
}

int Event::WaitAny(Event& first, Event& second, int timeoutMs) {
  const uint32_t deadline = TickCount() + static_cast<uint32_t>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (first.Take()) return 0;
    if (second.Take()) return 1;
    if (!AwaitBits(first.group_, first.bit_ | second.bit_, timeoutMs < 0, deadline))
      return first.Take() ? 0 : (second.Take() ? 1 : -1);
  }
}

// std::atomic<int32_t> is a plain 32-bit word on Linux, which is what the futex call works on.
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));

void WaitWhileEqual(const std::atomic<int32_t>& word, int32_t expected, int timeoutMs) {
  timespec ts;
  timespec* timeout = nullptr;
  if (timeoutMs >= 0) {
    ts.tv_sec = timeoutMs / 1000;
    ts.tv_nsec = (timeoutMs % 1000) * 1000000L;
    timeout = &ts;
  }
  syscall(SYS_futex, reinterpret_cast<const int32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void WakeWaiters(const std::atomic<int32_t>& word) {
  // INT_MAX wakes every thread sleeping on the word, not just one.
  syscall(SYS_futex, reinterpret_cast<const int32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace platform
