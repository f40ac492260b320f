// Auto-reset and manual-reset events, the hand-off signals between the link threads.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

// Events of one group share one futex word (a bit per event), so a thread can wait for any of
// them. Setting an event is one atomic operation, plus a wake-up only when someone waits.
struct EventGroup {
  std::atomic<int32_t> signals{0};
  std::atomic<int32_t> waiters{0};
  int32_t nextBit = 1;  // handed out to the group's events as they are constructed
};

class Event {
 public:
  // An auto-reset event releases one waiter and clears itself; a manual-reset event stays
  // signalled until Reset(). Without a group the event is a group of its own. Events join a group
  // before any thread uses it (at most 31 events a group).
  explicit Event(bool manualReset = false, EventGroup* group = nullptr);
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
  // Takes the signal (auto-reset: clears it). True when it was set.
  bool Take();
  // Waits until a bit of `bits` is set in the group's word, at most until `deadline` (tick count;
  // `forever` ignores it). False on time-out.
  static bool AwaitBits(EventGroup* group, int32_t bits, bool forever, uint32_t deadline);

  const bool manualReset_;
  std::unique_ptr<EventGroup> own_;
  EventGroup* group_;
  int32_t bit_;
};

// Blocks while `word` holds `expected`, at most `timeoutMs` (negative: no limit).
// Returns as soon as another thread changed the value and called WakeWaiters(word).
// Spurious returns are possible: callers re-check the value.
void WaitWhileEqual(const std::atomic<int32_t>& word, int32_t expected, int timeoutMs);

// Wakes every thread blocked in WaitWhileEqual on `word`.
void WakeWaiters(const std::atomic<int32_t>& word);

}  // namespace platform
