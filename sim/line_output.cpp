/*
 * AppendJunk fills answers with pseudo-random bytes that avoid the framing and control bytes.
 * PacedOutput queues bytes, each with the gap it must wait after the byte before it. OnTime
 * releases what is due to the LineOutput, and NextEvent tells the caller when to wake next.
 */
#include "sim/line_output.h"

#include "sim/wire_bytes.h"

namespace sim {

void AppendJunk(int count, uint32_t* seed, std::vector<uint8_t>* out) {
  while (count > 0) {
    *seed = *seed * 1664525u + 1013904223u;
    // Uses the top byte of a linear congruential step; rejected bytes are drawn again, so `count`
    // counts only appended bytes.
    uint8_t b = static_cast<uint8_t>(*seed >> 24);
    if (b == wire::kPacketStart || b == wire::kAnswerMarker || b == wire::kAddressBase || b == wire::kStx ||
        b == wire::kEtx || b == wire::kAck || b == wire::kDle || b == wire::kNak) {
      continue;
    }
    out->push_back(b);
    --count;
  }
}

void PacedOutput::Send(std::span<const uint8_t> bytes, std::chrono::milliseconds gap, LineClock::time_point now) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Example: three bytes with a 50 ms gap: the first is due once the queue ahead has gone, the
    // second 50 ms after it, the third 50 ms later.
    queue_.push_back({bytes[i], i == 0 ? std::chrono::milliseconds::zero() : gap});
  }
  OnTime(now);
}

std::optional<LineClock::time_point> PacedOutput::NextEvent() const {
  if (queue_.empty()) return std::nullopt;
  // lastSent_ starts at the clock's epoch, so on a fresh queue the first byte is already due.
  return lastSent_ + queue_.front().gapBefore;
}

void PacedOutput::OnTime(LineClock::time_point now) {
  std::vector<uint8_t> due;
  while (!queue_.empty() && now >= lastSent_ + queue_.front().gapBefore) {
    due.push_back(queue_.front().byte);
    queue_.pop_front();
    // The gap runs from when a byte really left, so that a late wake-up never squeezes two
    // trickled bytes together.
    lastSent_ = now;
  }
  // Everything due in this pass leaves in one Send, keeping its order.
  if (!due.empty()) line_.Send(due);
}

}  // namespace sim
