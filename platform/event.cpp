#include "platform/event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>

namespace platform {

void Event::Set() {
  std::lock_guard<std::mutex> lock(group_->mutex);
  signalled_ = true;
  group_->cond.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(group_->mutex);
  signalled_ = false;
}

bool Event::TakeLocked() {
  if (!signalled_) return false;
  if (!manualReset_) signalled_ = false;
  return true;
}

bool Event::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(group_->mutex);
  auto ready = [this] { return signalled_; };
  if (timeoutMs < 0)
    group_->cond.wait(lock, ready);
  else if (!group_->cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return false;
  return TakeLocked();
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(group_->mutex);
  return signalled_;
}

int Event::WaitAny(Event& first, Event& second, int timeoutMs) {
  std::unique_lock<std::mutex> lock(first.group_->mutex);
  auto ready = [&] { return first.signalled_ || second.signalled_; };
  if (timeoutMs < 0)
    first.group_->cond.wait(lock, ready);
  else if (!first.group_->cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return -1;
  return first.TakeLocked() ? 0 : (second.TakeLocked() ? 1 : -1);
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
  syscall(SYS_futex, reinterpret_cast<const int32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace platform
