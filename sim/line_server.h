// The serving thread's loop: reads the pseudo-terminal master, hands each byte to the wire
// protocol it belongs to, runs their time-outs and writes their answers. Every wait is a poll()
// with a time-out; a stop is signalled through an eventfd.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "sim/dle_wire.h"
#include "sim/line_output.h"
#include "sim/packet_wire.h"
#include "sim/reader_bank.h"

namespace sim {

class LineServer : public LineOutput {
 public:
  // Output that the host does not read is kept up to this many bytes; more is dropped.
  static constexpr size_t kMaxQueuedOutput = 1 << 20;

  // `masterFd` non-blocking; `wakeFd` an eventfd written by Stop. Neither is owned.
  LineServer(ReaderBank& bank, int masterFd, int wakeFd, const std::atomic<bool>& stop)
      : bank_(bank),
        masterFd_(masterFd),
        wakeFd_(wakeFd),
        stop_(stop),
        packet_(bank, *this),
        dle_(bank, *this) {}

  // Serves until `stop` is set and the eventfd is written.
  void Run();

  void Send(std::span<const uint8_t> bytes) override;

 private:
  void ReadInput();
  // True when bytes wait to be read on the master side.
  bool InputWaiting() const;
  void OnByte(uint8_t byte, LineClock::time_point now);
  void RunTimers(LineClock::time_point now);
  int PollTimeoutMs(LineClock::time_point now) const;
  void Flush();
  void MarkLineDown(LineClock::time_point now);

  ReaderBank& bank_;
  const int masterFd_;
  const int wakeFd_;
  const std::atomic<bool>& stop_;
  PacketWire packet_;
  DleWire dle_;
  std::vector<uint8_t> output_;
  size_t outputSent_ = 0;
  // Set when the master reports a hang-up or EIO (which the held slave descriptor should prevent):
  // the master is then left out of poll() until `recheckAt_`, instead of waking the loop without end.
  bool lineDown_ = false;
  LineClock::time_point recheckAt_{};
};

}  // namespace sim
