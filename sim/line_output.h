// What the wire protocols of the serving thread share: the clock, the outgoing byte queue, and the
// result of handing one received byte to a protocol.
#pragma once
#include <chrono>
#include <cstdint>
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

enum class FeedResult {
  kMore,     // taken; the frame or handshake goes on
  kDone,     // taken; the frame or handshake is over
  kNotMine,  // not taken; the exchange is over and the byte starts something else
};

// Appends `count` junk bytes: never 0x80, 0x7F, 0xA0 nor a DLE-mode control byte, so that junk
// cannot open or close a frame by itself. `seed` advances so that consecutive junk differs.
void AppendJunk(int count, uint32_t* seed, std::vector<uint8_t>* out);

}  // namespace sim
