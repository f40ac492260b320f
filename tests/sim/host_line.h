// The host end of the simulator's line for the tests: plain POSIX I/O on the slave device and the
// host's side of both frame formats, written here from the wire description (not taken from the
// link library), so that the simulator is checked against an independent peer.
#pragma once
#include <poll.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kDle = 0x10, kNak = 0x15;

// 80 dest pcId seq n payload.
inline Bytes CommandPacket(uint8_t destination, uint8_t sequence, const Bytes& payload, uint8_t pcId = 0x7F) {
  Bytes packet{0x80, destination, pcId, sequence, static_cast<uint8_t>(payload.size())};
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

inline Bytes PollPacket(uint8_t destination) { return CommandPacket(destination, 0, {0x02}); }

// 80 7F sender seq n answer, as the reader should send it.
inline Bytes AnswerPacket(uint8_t sender, uint8_t sequence, const Bytes& answer) {
  Bytes packet{0x80, 0x7F, sender, sequence, static_cast<uint8_t>(answer.size())};
  packet.insert(packet.end(), answer.begin(), answer.end());
  return packet;
}

inline uint8_t Xor(const Bytes& bytes) {
  uint8_t x = 0;
  for (uint8_t b : bytes) x ^= b;
  return x;
}

// The stuffed frame [seq][payload][BCC] DLE ETX; `bccDelta` spoils the check on purpose.
inline Bytes DleFrame(uint8_t sequence, const Bytes& payload, uint8_t bccDelta = 0) {
  Bytes block{sequence};
  block.insert(block.end(), payload.begin(), payload.end());
  block.push_back(static_cast<uint8_t>(Xor(block) ^ bccDelta));
  Bytes frame;
  for (uint8_t b : block) {
    frame.push_back(b);
    if (b == kDle) frame.push_back(kDle);
  }
  frame.push_back(kDle);
  frame.push_back(kEtx);
  return frame;
}

// Undoes the stuffing of a frame that ends with DLE ETX. `ok` is false for a DLE followed by
// anything else or a missing trailer.
inline Bytes Unstuff(const Bytes& frame, bool* ok) {
  Bytes block;
  *ok = false;
  for (size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] != kDle) {
      block.push_back(frame[i]);
      continue;
    }
    if (i + 1 >= frame.size()) return block;
    if (frame[i + 1] == kDle) {
      block.push_back(kDle);
      ++i;
    } else if (frame[i + 1] == kEtx) {
      *ok = i + 2 == frame.size();
      return block;
    } else {
      return block;
    }
  }
  return block;
}

class HostLine {
 public:
  explicit HostLine(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios tio;
    if (::tcgetattr(fd_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~HostLine() {
    if (fd_ >= 0) ::close(fd_);
  }
  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  void Write(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      } else {
        return;
      }
    }
  }

  // Reads until `count` bytes came or `timeoutMs` passed.
  Bytes Read(size_t count, int timeoutMs = 1000) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
      int left = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      uint8_t buffer[512];
      size_t want = std::min(sizeof buffer, count - out.size());
      ssize_t n = ::read(fd_, buffer, want);
      if (n <= 0) {
        if (n < 0 && errno == EAGAIN) continue;
        break;
      }
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  // Reads whatever arrives: waits up to `firstMs` for the first byte, then until the line has
  // been quiet for `quietMs`. The first wait is generous so that a loaded machine does not turn
  // a late answer into "no answer".
  Bytes ReadUntilQuiet(int firstMs = 250, int quietMs = 60) {
    Bytes out = Read(1, firstMs);
    if (out.empty()) return out;
    while (true) {
      Bytes more = Read(4096, quietMs);
      if (more.empty()) return out;
      out.insert(out.end(), more.begin(), more.end());
    }
  }

  // Reads up to and including DLE ETX (stuffing respected), at most `timeoutMs`.
  Bytes ReadFrame(int timeoutMs = 1000) {
    Bytes out;
    bool afterDle = false;
    while (true) {
      Bytes b = Read(1, timeoutMs);
      if (b.empty()) return out;
      out.push_back(b[0]);
      if (afterDle) {
        afterDle = false;
        if (b[0] == kEtx) return out;
      } else if (b[0] == kDle) {
        afterDle = true;
      }
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace simtest
