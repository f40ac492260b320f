// Auto-reset and manual-reset events, the hand-off signals between the link threads.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

// Events of one group share a lock and a condition, so a thread can wait for any of them.
struct EventGroup {
  std::mutex mutex;
  std::condition_variable cond;
};

class Event {
 public:
  // An auto-reset event releases one waiter and clears itself; a manual-reset event stays
  // signalled until Reset(). Without a group the event is a group of its own.
  explicit Event(bool manualReset = false, EventGroup* group = nullptr)
      : manualReset_(manualReset), own_(group ? nullptr : new EventGroup), group_(group ? group : own_.get()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits until the event is signalled or `timeoutMs` passed (negative: no limit).
  // Returns true when signalled (and, for an auto-reset event, consumes the signal).
  bool Wait(int timeoutMs);
  // True when signalled, without waiting or consuming.
  bool IsSet() const;

  // Waits until one of `first`, `second` (both of one group) is signalled or `timeoutMs` passed
  // (negative: no limit). Returns 0 or 1 for the event taken (consumed when auto-reset, `first`
  // preferred), -1 on time-out.
  static int WaitAny(Event& first, Event& second, int timeoutMs);

 private:
  bool TakeLocked();
  const bool manualReset_;
  std::unique_ptr<EventGroup> own_;
  EventGroup* group_;
  bool signalled_ = false;
};

// Blocks while `word` holds `expected`, at most `timeoutMs` (negative: no limit).
// Returns as soon as another thread changed the value and called WakeWaiters(word).
// Spurious returns are possible: callers re-check the value.
void WaitWhileEqual(const std::atomic<int32_t>& word, int32_t expected, int timeoutMs);

// Wakes every thread blocked in WaitWhileEqual on `word`.
void WakeWaiters(const std::atomic<int32_t>& word);

}  // namespace platform
