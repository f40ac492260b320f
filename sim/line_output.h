// What the wire protocols of the serving thread share: the clock, the outgoing byte queue, and the
// result of handing one received byte to a protocol.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace sim {

using LineClock = std::chrono::steady_clock;

// Bytes for the host, queued in order and written by the serving thread as the line takes them.
class LineOutput {
 public:
  virtual ~LineOutput() = default;
  virtual void Send(std::span<const uint8_t> bytes) = 0;
};

// A wire protocol's own ordered output: bytes handed to it leave in the order given, either at once
// or (a trickled answer) one at a time with a gap between them. Bytes queued behind a trickle wait
// for it, so that a later answer never overtakes an earlier one. Driven by the protocol's timers.
class PacedOutput {
 public:
  explicit PacedOutput(LineOutput& line) : line_(line) {}

  // Queues `bytes` behind everything queued before; the first goes as soon as the bytes before it
  // have gone, each further one at least `gap` after the one before it (a zero gap: at once).
  void Send(std::span<const uint8_t> bytes, std::chrono::milliseconds gap, LineClock::time_point now);
  bool Idle() const { return queue_.empty(); }
  // When the next queued byte is due; none when nothing waits.
  std::optional<LineClock::time_point> NextEvent() const;
  // Hands every byte that is due to the line.
  void OnTime(LineClock::time_point now);

 private:
  struct Piece {
    uint8_t byte;
    std::chrono::milliseconds gapBefore;
  };
  LineOutput& line_;
  std::deque<Piece> queue_;
  LineClock::time_point lastSent_{};
};

enum class FeedResult {
  kMore,     // taken; the frame or handshake goes on
  kDone,     // taken; the frame or handshake is over
  kNotMine,  // not taken; the exchange is over and the byte starts something else
};

// Appends `count` junk bytes: never 0x80, 0x7F, 0xA0 nor a DLE-mode control byte, so that junk
// cannot open or close a frame by itself. `seed` advances so that consecutive junk differs.
void AppendJunk(int count, uint32_t* seed, std::vector<uint8_t>* out);

}  // namespace sim
