// A line that talks nonsense: a stand-in reader on a pseudo-terminal answers every request with a
// stream of random bytes rich in framing bytes, while the caller keeps sending. The link must keep
// every answer inside the caller's 257 bytes, report only its documented codes, never hang, and
// close cleanly. Under the address and thread sanitizers this also checks the link threads.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "link/brevon.h"
#include "platform/profile_file.h"
#include "platform/pseudo_terminal.h"

namespace linktest {
namespace {

constexpr int kNoisyPort = 7;

// Writes random bytes to the master side (and drains what the link writes) until stopped.
class NoisyReader {
 public:
  explicit NoisyReader(int fd, uint32_t seed) : fd_(fd), random_(seed) { thread_ = std::thread([this] { Run(); }); }
  ~NoisyReader() {
    stop_.store(true);
    thread_.join();
  }

 private:
  void Run() {
    // Framing bytes of both protocols: packet header 80 7F A0, STX ETX DLE NAK ACK, address 0xA0..
    const uint8_t special[] = {0x80, 0x7F, 0xA0, 0x02, 0x03, 0x10, 0x15, 0x06, 0x00, 0xFF, 0xA1};
    uint8_t chunk[300];
    uint8_t drain[512];
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      // Paces the stream: at most one chunk per millisecond, sooner when the link wrote.
      if (poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
        while (read(fd_, drain, sizeof drain) > 0) {
        }
      }
      const size_t n = 1 + random_() % sizeof chunk;
      for (size_t i = 0; i < n; ++i) {
        chunk[i] = random_() % 2 ? special[random_() % sizeof special] : static_cast<uint8_t>(random_());
      }
      if (write(fd_, chunk, n) < 0) {
        pollfd w{fd_, POLLOUT, 0};
        poll(&w, 1, 5);
      }
    }
  }

  int fd_;
  std::mt19937 random_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(RandomWireTest, NonsenseFromTheLineNeverEscapesTheAnswerBuffer) {
  char dir[] = "/tmp/random-wire-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  const std::string ini = folder + "/brevon.ini";
  setenv("BREVON_INI", ini.c_str(), 1);
  setenv("BREVON_TRACE_DIR", folder.c_str(), 1);

  for (int flags : {0, BREVON_FLAG_DLE, BREVON_FLAG_ASYNC, BREVON_FLAG_DLE | BREVON_FLAG_ASYNC}) {
    SCOPED_TRACE(flags);
    platform::PseudoTerminal pty;
    ASSERT_EQ(platform::OpenPseudoTerminal(&pty), 0);
    ASSERT_TRUE(platform::WriteProfileString(ini, "Ports", "COM" + std::to_string(kNoisyPort), pty.slavePath));
    {
      NoisyReader reader(pty.masterFd, 7u + static_cast<uint32_t>(flags));
      const int h = ICC_OpenChannel(0, kNoisyPort, 19200, flags);
      ASSERT_GT(h, 0);
      ICC_TraceWin(h, 5);  // the trace paths see the nonsense too
      const bool dle = (flags & BREVON_FLAG_DLE) != 0;
      for (int i = 0; i < 60; ++i) {
        // The answer buffer sits at the front of a larger block whose tail must stay untouched.
        auto block = std::make_unique<uint8_t[]>(257 + 64);
        std::fill(block.get(), block.get() + 257 + 64, 0xEE);
        block[0] = 0x04;
        block[1] = 0x00;
        int length = dle ? 2 : 1;
        int rc = ICC_Transmit(h, block.get(), &length, 15);
        if ((flags & BREVON_FLAG_ASYNC) && rc == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(15));
          rc = ICC_GetResponse(h, block.get());
          if (rc > 0) length = rc;
        }
        ASSERT_GE(rc, -8) << "request " << i;
        ASSERT_LE(length, 257) << "request " << i;
        for (int j = 257; j < 257 + 64; ++j) ASSERT_EQ(block[j], 0xEE) << "byte " << j << " of request " << i;
      }
      ICC_CloseChannel(h);  // joins the link threads: a hang here fails the run by its time-out
    }
    close(pty.masterFd);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace linktest
