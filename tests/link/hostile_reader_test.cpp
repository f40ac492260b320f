// Readers that misbehave in ways the simulated reader does not: a stand-in reader on a
// pseudo-terminal answers late (after the host gave up and sent the next request), trickles its
// answer a byte at a time, promises bytes it never sends, or falls silent in the middle of a DLE
// answer frame. The link must never hand an answer to a request it does not belong to, and a close
// must not wait for the reader.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "link/brevon.h"
#include "platform/clock.h"
#include "platform/profile_file.h"
#include "platform/pseudo_terminal.h"

namespace linktest {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kStandInPort = 9;

// The reader's behaviour on the line.
enum class Misbehaviour {
  kLateFirstAnswer,  // packet mode: the first request is answered 400 ms late, the others at once
  kTrickle,          // the answer goes out one byte every 300 ms
  kShortAnswer,      // packet mode: a header that promises 255 bytes, then 3 bytes and silence
  kStallMidFrame,    // DLE mode: half of the answer frame, then silence
};

// A reader on the master side of a pseudo-terminal. Packet mode: answers every request (polls
// excepted) with its payload echoed. DLE mode (reader 0): takes STX, the frame and the host's
// DLE as the protocol wants and answers [00][n][payload] per the misbehaviour.
class StandInReader {
 public:
  StandInReader(int fd, bool dle, Misbehaviour misbehaviour) : fd_(fd), dle_(dle), misbehaviour_(misbehaviour) {
    thread_ = std::thread([this] { Run(); });
  }
  ~StandInReader() {
    stop_.store(true);
    thread_.join();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Output {
    Clock::time_point due;
    Bytes bytes;
  };

  void Schedule(Bytes bytes, int delayMs) { outputs_.push_back({Clock::now() + std::chrono::milliseconds(delayMs), bytes}); }

  // Queues `bytes` as the reader's answer, shaped by the misbehaviour.
  void Answer(const Bytes& bytes, int delayMs) {
    if (misbehaviour_ == Misbehaviour::kTrickle) {
      for (size_t i = 0; i < bytes.size(); ++i) Schedule({bytes[i]}, delayMs + 300 * static_cast<int>(i));
    } else if (misbehaviour_ == Misbehaviour::kStallMidFrame) {
      Schedule(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)), delayMs);
    } else {
      Schedule(bytes, delayMs);
    }
  }

  void OnPacket(const Bytes& packet) {
    const uint8_t sequence = packet[3];
    Bytes payload(packet.begin() + 5, packet.end());
    if (payload == Bytes{0x02}) return;  // a poll
    if (misbehaviour_ == Misbehaviour::kShortAnswer) {
      Schedule({0x80, 0x7F, 0x00, sequence, 0xFF, 0x01, 0x02, 0x03}, 0);
      return;
    }
    Bytes answer = {0x80, 0x7F, 0x00, sequence, static_cast<uint8_t>(payload.size())};
    answer.insert(answer.end(), payload.begin(), payload.end());
    const bool late = misbehaviour_ == Misbehaviour::kLateFirstAnswer && requests_++ == 0;
    Answer(answer, late ? 400 : 0);
  }

  void TakePacketBytes(const uint8_t* bytes, int n) {
    input_.insert(input_.end(), bytes, bytes + n);
    for (;;) {
      while (!input_.empty() && input_[0] != 0x80) input_.erase(input_.begin());
      if (input_.size() < 5 || input_.size() < 5u + input_[4]) return;
      Bytes packet(input_.begin(), input_.begin() + 5 + input_[4]);
      input_.erase(input_.begin(), input_.begin() + 5 + input_[4]);
      OnPacket(packet);
    }
  }

  // DLE mode, reader 0: STX -> DLE; frame up to DLE ETX -> DLE, then STX; the host's DLE -> the
  // answer frame.
  void TakeDleBytes(const uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) {
      const uint8_t b = bytes[i];
      if (!inFrame_) {
        if (b == 0x02) {
          Schedule({0x10}, 0);
          inFrame_ = true;
          frame_.clear();
          escape_ = false;
        } else if (b == 0x10 && answerPending_) {
          answerPending_ = false;
          Answer(answer_, 0);
        }
        continue;
      }
      if (escape_) {
        escape_ = false;
        if (b == 0x03) {
          inFrame_ = false;
          Schedule({0x10, 0x02}, 0);
          // [sequence][b0][n][data][check] -> answer [sequence + 1][00][n][data][check]
          Bytes block = {static_cast<uint8_t>(frame_[0] + 1), 0x00};
          block.insert(block.end(), frame_.begin() + 2, frame_.end() - 1);
          uint8_t check = 0;
          for (uint8_t x : block) check ^= x;
          block.push_back(check);
          answer_.clear();
          for (uint8_t x : block) {
            answer_.push_back(x);
            if (x == 0x10) answer_.push_back(x);
          }
          answer_.push_back(0x10);
          answer_.push_back(0x03);
          answerPending_ = true;
          continue;
        }
      } else if (b == 0x10) {
        escape_ = true;
        continue;
      }
      frame_.push_back(b);
    }
  }

  void Run() {
    uint8_t buffer[512];
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) dle_ ? TakeDleBytes(buffer, static_cast<int>(n)) : TakePacketBytes(buffer, static_cast<int>(n));
      }
      const auto now = Clock::now();
      for (auto it = outputs_.begin(); it != outputs_.end();) {
        if (it->due <= now) {
          ssize_t ignored = write(fd_, it->bytes.data(), it->bytes.size());
          (void)ignored;
          it = outputs_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  const int fd_;
  const bool dle_;
  const Misbehaviour misbehaviour_;
  std::atomic<bool> stop_{false};
  std::deque<Output> outputs_;
  Bytes input_;
  int requests_ = 0;
  bool inFrame_ = false, escape_ = false, answerPending_ = false;
  Bytes frame_, answer_;
  std::thread thread_;
};

class HostileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/hostile-reader-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
    setenv("BREVON_INI", (folder_ + "/brevon.ini").c_str(), 1);
    setenv("BREVON_TRACE_DIR", folder_.c_str(), 1);
    ASSERT_EQ(platform::OpenPseudoTerminal(&pty_), 0);
    ASSERT_TRUE(platform::WriteProfileString(folder_ + "/brevon.ini", "Ports", "COM" + std::to_string(kStandInPort),
                                             pty_.slavePath));
  }
  void TearDown() override {
    reader_.reset();
    close(pty_.masterFd);
    std::filesystem::remove_all(folder_);
  }

  int Open(bool dle, Misbehaviour misbehaviour, int flags = 0) {
    reader_ = std::make_unique<StandInReader>(pty_.masterFd, dle, misbehaviour);
    return ICC_OpenChannel(0, kStandInPort, 19200, flags | (dle ? BREVON_FLAG_DLE : 0));
  }

  static int Transmit(int handle, Bytes payload, Bytes* answer, int timeoutMs) {
    uint8_t buffer[300] = {};
    std::copy(payload.begin(), payload.end(), buffer);
    int length = static_cast<int>(payload.size());
    const int rc = ICC_Transmit(handle, buffer, &length, timeoutMs);
    if (answer) answer->assign(buffer, buffer + (length > 0 ? length : 0));
    return rc;
  }

  // Milliseconds a close takes.
  static int TimedClose(int handle) {
    const uint32_t start = platform::TickCount();
    ICC_CloseChannel(handle);
    return static_cast<int>(platform::TickCount() - start);
  }

  std::string folder_;
  platform::PseudoTerminal pty_{};
  std::unique_ptr<StandInReader> reader_;
};

// The goal is a close under 0.5 s whatever the reader does; the bound leaves room for a loaded
// machine while still telling a bounded close from one that waits for the reader (seconds).
constexpr int kCloseBoundMs = 1500;

TEST_F(HostileReaderTest, LateAnswerIsNeverTakenForTheNextRequest) {
  for (int flags : {0, BREVON_FLAG_ASYNC}) {
    SCOPED_TRACE(flags);
    const int h = Open(false, Misbehaviour::kLateFirstAnswer, flags);
    ASSERT_GT(h, 0);
    Bytes answer;
    if (flags & BREVON_FLAG_ASYNC) {
      ASSERT_EQ(Transmit(h, {0x30, 0x10}, nullptr, 100), 0);
      platform::SleepMs(150);
      EXPECT_EQ(ICC_GetChannelStatus(h), BREVON_STATUS_TIMED_OUT);
      ASSERT_EQ(Transmit(h, {0x30, 0x80}, nullptr, 2000), 0);
      uint8_t buffer[300] = {};
      int rc = 0;
      for (int i = 0; i < 300 && (rc = ICC_GetResponse(h, buffer)) == 0; ++i) platform::SleepMs(10);
      ASSERT_EQ(rc, 2);
      answer.assign(buffer, buffer + 2);
    } else {
      EXPECT_EQ(Transmit(h, {0x30, 0x10}, &answer, 100), BREVON_E_NO_ANSWER);
      ASSERT_EQ(Transmit(h, {0x30, 0x80}, &answer, 2000), 0);
    }
    EXPECT_EQ(answer, (Bytes{0x30, 0x80})) << "the second request's own answer, not the late first one";
    // The line stays usable afterwards.
    EXPECT_EQ(Transmit(h, {0x31}, &answer, 1000), 0);
    ICC_CloseChannel(h);
    reader_.reset();
  }
}

TEST_F(HostileReaderTest, CloseDoesNotWaitForAMisbehavingReader) {
  struct Case {
    const char* name;
    bool dle;
    Misbehaviour misbehaviour;
  };
  const Case cases[] = {
      {"packet, trickle", false, Misbehaviour::kTrickle},
      {"packet, 255 bytes promised, 3 sent", false, Misbehaviour::kShortAnswer},
      {"DLE, trickle", true, Misbehaviour::kTrickle},
      {"DLE, silent mid-frame", true, Misbehaviour::kStallMidFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int h = Open(c.dle, c.misbehaviour, BREVON_FLAG_ASYNC);
    ASSERT_GT(h, 0);
    ASSERT_EQ(Transmit(h, {0x04, 0x00}, nullptr, 10000), 0);
    platform::SleepMs(400);  // the link thread is inside the answer by now
    EXPECT_LT(TimedClose(h), kCloseBoundMs);
    reader_.reset();
  }
}

TEST_F(HostileReaderTest, SynchronousRequestToAMisbehavingReaderEndsByItsDeadline) {
  for (bool dle : {false, true}) {
    SCOPED_TRACE(dle ? "DLE" : "packet");
    const int h = Open(dle, Misbehaviour::kTrickle);
    ASSERT_GT(h, 0);
    const uint32_t start = platform::TickCount();
    const int rc = Transmit(h, {0x04, 0x00}, nullptr, 300);
    EXPECT_TRUE(rc == BREVON_E_NO_ANSWER || rc == BREVON_E_GAVE_UP) << rc;
    EXPECT_LT(static_cast<int>(platform::TickCount() - start), 300 + kCloseBoundMs);
    EXPECT_LT(TimedClose(h), kCloseBoundMs);
    reader_.reset();
  }
}

}  // namespace
}  // namespace linktest
