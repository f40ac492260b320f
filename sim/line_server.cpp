#include "sim/line_server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "sim/wire_bytes.h"

namespace sim {
namespace {

// How long the master is left alone after a hang-up or EIO before it is looked at again.
constexpr std::chrono::milliseconds kLineDownPause{100};

}  // namespace

void LineServer::Run() {
  while (!stop_.load(std::memory_order_acquire)) {
    LineClock::time_point now = LineClock::now();
    // Timers run only while nothing waits on the line: bytes that arrived while this thread was
    // not scheduled (a loaded machine) are taken first, as a reader takes them in time. A host
    // that really paused lets the wait below time out with the line empty.
    if (!InputWaiting()) RunTimers(now);
    Flush();
    if (lineDown_ && now >= recheckAt_) lineDown_ = false;

    // poll() skips a negative descriptor: the master is left out while the line is down.
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {lineDown_ ? -1 : masterFd_, POLLIN, 0}};
    if (outputSent_ < output_.size()) fds[1].events |= POLLOUT;
    int ready = ::poll(fds, 2, PollTimeoutMs(now));
    if (ready < 0) {
      if (errno == EINTR) continue;
      // poll() itself failing (out of memory) is not worth spinning on: pause, then try again.
      ::poll(nullptr, 0, static_cast<int>(kLineDownPause.count()));
      continue;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t value;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof value);
    }
    if (fds[1].fd < 0 || fds[1].revents == 0) continue;
    if (fds[1].revents & POLLIN) {
      ReadInput();
    } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      MarkLineDown(LineClock::now());
      continue;
    }
    if (fds[1].revents & POLLOUT) Flush();
  }
}

void LineServer::MarkLineDown(LineClock::time_point now) {
  lineDown_ = true;
  recheckAt_ = now + kLineDownPause;
}

void LineServer::ReadInput() {
  uint8_t buffer[512];
  while (true) {
    ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
    if (n > 0) {
      std::span<const uint8_t> bytes(buffer, static_cast<size_t>(n));
      bank_.RecordInput(bytes);
      LineClock::time_point now = LineClock::now();
      for (uint8_t byte : bytes) OnByte(byte, now);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // EIO: no slave side any more (and everything it wrote has been read).
    MarkLineDown(LineClock::now());
    return;
  }
}

bool LineServer::InputWaiting() const {
  if (lineDown_) return false;
  pollfd line{masterFd_, POLLIN, 0};
  return ::poll(&line, 1, 0) > 0 && (line.revents & POLLIN);
}

void LineServer::OnByte(uint8_t byte, LineClock::time_point now) {
  if (packet_.Active()) {
    packet_.Feed(byte, now);  // a packet takes every byte up to its length
    return;
  }
  if (dle_.Active() && dle_.Feed(byte, now) != FeedResult::kNotMine) return;
  if (byte == wire::kPacketStart) {
    packet_.Start(now);
  } else if (byte == wire::kStx || byte == wire::kDle) {
    dle_.Start(byte, now);
  }
  // Any other byte on an idle line is noise and is dropped.
}

void LineServer::RunTimers(LineClock::time_point now) {
  packet_.OnTime(now);
  dle_.OnTime(now);
}

int LineServer::PollTimeoutMs(LineClock::time_point now) const {
  std::optional<LineClock::time_point> next = packet_.NextEvent();
  std::optional<LineClock::time_point> dle = dle_.NextEvent();
  if (dle && (!next || *dle < *next)) next = dle;
  if (lineDown_ && (!next || recheckAt_ < *next)) next = recheckAt_;
  if (!next) return -1;
  if (*next <= now) return 0;
  // Rounded up, so that the loop does not wake a fraction of a millisecond early and go round
  // with a zero time-out.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
  return static_cast<int>(wait.count());
}

void LineServer::Send(std::span<const uint8_t> bytes) {
  if (output_.size() - outputSent_ + bytes.size() > kMaxQueuedOutput) return;
  output_.insert(output_.end(), bytes.begin(), bytes.end());
  Flush();
}

void LineServer::Flush() {
  while (outputSent_ < output_.size()) {
    ssize_t n = ::write(masterFd_, output_.data() + outputSent_, output_.size() - outputSent_);
    if (n > 0) {
      outputSent_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // poll() waits for POLLOUT
    // The line is gone: what was queued can no longer reach anyone.
    output_.clear();
    outputSent_ = 0;
    return;
  }
  output_.clear();
  outputSent_ = 0;
}

}  // namespace sim
