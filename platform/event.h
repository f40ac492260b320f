// Auto-reset and manual-reset events, the hand-off signals between the link threads.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class Event {
 public:
  // An auto-reset event releases one waiter and clears itself; a manual-reset event stays
  // signalled until Reset().
  explicit Event(bool manualReset = false) : manualReset_(manualReset) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits until the event is signalled or `timeoutMs` passed (negative: no limit).
  // Returns true when signalled (and, for an auto-reset event, consumes the signal).
  bool Wait(int timeoutMs);
  // True when signalled, without waiting or consuming.
  bool IsSet() const;

 private:
  const bool manualReset_;
  mutable std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_ = false;
};

// Blocks while `word` holds `expected`, at most `timeoutMs` (negative: no limit).
// Returns as soon as another thread changed the value and called WakeWaiters(word).
// Spurious returns are possible: callers re-check the value.
void WaitWhileEqual(const std::atomic<int32_t>& word, int32_t expected, int timeoutMs);

// Wakes every thread blocked in WaitWhileEqual on `word`.
void WakeWaiters(const std::atomic<int32_t>& word);

}  // namespace platform
