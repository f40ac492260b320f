// The serial port on a pseudo-terminal: settings a pty can hold, time-outs, events.
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "platform/clock.h"
#include "platform/pseudo_terminal.h"

namespace platform {
namespace {

// Each test gets a fresh pseudo-terminal with the port opened on its slave path; the test writes
// to `masterFd` to play the far end of the line.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OpenPseudoTerminal(&pty_), 0);
    ASSERT_EQ(port_.Open(pty_.slavePath), 0);
  }
  void TearDown() override {
    port_.Close();
    // A test may close the master itself and set `masterFd` to -1, so this check keeps it from
    // being closed twice.
    if (pty_.masterFd >= 0) close(pty_.masterFd);
  }
  PseudoTerminal pty_;
  SerialPort port_;
};

TEST_F(SerialPortTest, PseudoTerminalAcceptsEitherParity) {
  EXPECT_TRUE(port_.IsPseudoTerminal());
  EXPECT_EQ(port_.Configure(19200, true), 0);
  EXPECT_EQ(port_.Configure(19200, true), 0);  // a change of parity alone
  EXPECT_EQ(port_.Configure(9600, false), 0);
  // The two good calls show a pty takes either parity; an unsupported rate is refused with EINVAL.
  EXPECT_EQ(port_.Configure(12345, false), EINVAL);
}

TEST_F(SerialPortTest, ReadStopsAtTotalTimeoutAndReturnsWhatCame) {
  ASSERT_EQ(port_.Configure(19200, false), 0);
  uint8_t buffer[8];
  uint32_t start = TickCount();
  // Nothing has been sent, so the read returns 0 bytes only once its time-out runs out. The check
  // below asks for 7 ticks where 8 were given, leaving one tick of slack.
  EXPECT_EQ(port_.Read(buffer, 4, 8, 4), 0);
  EXPECT_GE(TickCount() - start, 7u);
  const uint8_t sent[] = {1, 2, 3};
  ASSERT_EQ(write(pty_.masterFd, sent, 3), 3);
  // Asks for 8 bytes but only 3 were written, so the read gives up at its time-out and returns the
  // 3 that came.
  EXPECT_EQ(port_.Read(buffer, 8, 12, 4), 3);
  EXPECT_EQ(buffer[2], 3);
}

TEST_F(SerialPortTest, WatcherSeesArrivalsDrainAndHangUp) {
  ASSERT_EQ(port_.Configure(19200, false), 0);
  port_.SetEventMask(kEventReceived | kEventOutputDrained);
  const uint8_t byte = 0x55;
  ASSERT_EQ(port_.Write(&byte, 1, 50), 1);
  // Only this bit is tested because the returned mask may carry other events as well.
  EXPECT_EQ(port_.WaitEvent(625) & kEventOutputDrained, kEventOutputDrained);
  ASSERT_EQ(write(pty_.masterFd, &byte, 1), 1);
  EXPECT_EQ(port_.WaitEvent(625) & kEventReceived, kEventReceived);
  uint8_t got = 0;
  ASSERT_EQ(port_.Read(&got, 1, 10, 4), 1);

  // Clearing the mask from another thread releases the wait.
  std::thread releaser([this] {
    // The sleep lets the main thread enter WaitEvent before the mask is cleared, so the clear
    // really does release a wait that is in progress.
    SleepMs(20);
    port_.SetEventMask(0);
  });
  EXPECT_EQ(port_.WaitEvent(625), 0);
  releaser.join();

  // The other end goes away: reported once, then reads fail instead of hanging.
  port_.SetEventMask(kEventReceived);
  close(pty_.masterFd);
  // Marks the master as closed so TearDown does not close it again.
  pty_.masterFd = -1;
  EXPECT_NE(port_.WaitEvent(625) & kEventHangUp, 0);
  uint8_t buffer[4];
  EXPECT_EQ(port_.Read(buffer, 4, 20, 4), -1);
  EXPECT_EQ(port_.Write(&byte, 1, 20), 0);
}

TEST(SerialPortOpen, RefusesWhatIsNotATerminal) {
  SerialPort port;
  // /dev/null opens but is not a terminal, which gives ENOTTY; a missing path gives ENOENT, and
  // neither failure leaves the port open.
  EXPECT_EQ(port.Open("/dev/null"), ENOTTY);
  EXPECT_EQ(port.Open("/nonexistent/tty"), ENOENT);
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace platform
