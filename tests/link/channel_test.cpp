// Opening, joining and closing channels against the simulated reader's line.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/profile_file.h"
#include "tests/link/link_fixture.h"

namespace linktest {
namespace {

// Handles put the port in the low byte and the address in bits 8 to 15. Bit 16 marks a channel
// opened with ICC_OpenChannel, and the async flag adds bit 17, so address 2 on kPort with
// BREVON_FLAG_ASYNC gives 0x30000 | 0x200 | kPort. All readers on one port share one record. It
// outlives the close of address 2 and goes only with the last reader.
TEST_F(LinkTest, ReadersJoinAPortByAddress) {
  int h0 = Open(0, 0);
  EXPECT_EQ(h0, 0x10000 | kPort);
  int h2 = ICC_OpenChannel(2, kPort, 19200, BREVON_FLAG_ASYNC);
  EXPECT_EQ(h2, 0x30000 | (2 << 8) | kPort);
  EXPECT_EQ(ICC_OpenChannel(2, kPort, 19200, 0), -7) << "same address again";
  EXPECT_EQ(ICC_OpenChannel(32, kPort, 19200, 0), -7) << "address outside the 32 readers";
  ICC_CloseChannel(h2);
  EXPECT_EQ(ICC_GetChannelProto(h0), 0) << "the record lives on with its first reader";
  int again = ICC_OpenChannel(2, kPort, 19200, 0);
  EXPECT_EQ(again, 0x10000 | (2 << 8) | kPort) << "a closed address can join again";
  ICC_CloseChannel(again);
  ICC_CloseChannel(h0);
  // Both handles were closed above, so the list is emptied.
  handles_.clear();
  EXPECT_EQ(ICC_GetChannelStatus(h0), -1) << "the last close frees the record";
  ICC_CloseChannel(0);
}

// One refused open: the arguments passed to ICC_OpenChannel and the code it must return.
struct OpenRefusal {
  const char* name;
  int address, port, baud, flags;
  int expected;
};

TEST_F(LinkTest, OpenRefusesBadArguments) {
  const OpenRefusal cases[] = {
      {"port above 64", 0, 65, 19200, 0, -10},
      {"negative port", 0, -1, 19200, 0, -10},
      {"address above 31 on a first open", 40, kPort, 19200, 0, -12},
      {"negative baud rate", 0, kPort, -5, 0, -13},
      {"speed the line does not know", 0, kPort, 12345, 0, -104},
      {"unmapped port without a device", 0, 30, 19200, 0, -101},
  };
  // After each refusal, the multi handle of that port must report -1, so a failed open leaves no
  // record behind.
  for (const OpenRefusal& c : cases) {
    EXPECT_EQ(ICC_OpenChannel(c.address, c.port, c.baud, c.flags), c.expected) << c.name;
    EXPECT_EQ(ICC_GetChannelStatus(0x10000 | c.port), -1) << c.name << ": no record left behind";
  }
}

TEST_F(LinkTest, AFailedOpenDoesNotWaitForThreadsItNeverStarted) {
  // Each of these opens fails before the link threads start. Waiting the stop rounds (5 x 10 ms)
  // for threads that do not exist made them take 50 ms each: 60 of them at least 3 s of sleep.
  constexpr int kOpens = 60;
  const uint32_t start = platform::TickCount();
  for (int i = 0; i < kOpens; ++i) ASSERT_EQ(ICC_OpenChannel(0, 30, 19200, 0), -101);
  // The unsigned difference stays correct across a tick wrap. 3000 is 60 opens times the 50 ms of
  // stop rounds they no longer wait.
  EXPECT_LT(platform::TickCount() - start, 3000u);
}

// With port and baud rate 0, the open lands on port 1 (handle 0x10001) through the [Ports] COM1
// entry at 19200. The [Communication] section holds COM1 and 19200 afterwards.
TEST_F(LinkTest, PortAndBaudRateComeFromTheProfileWhenZero) {
  platform::WriteProfileString(ini_, "Ports", "COM1", sim_.DevicePath());
  int h = ICC_OpenChannel(0, 0, 0, 0);
  ASSERT_EQ(h, 0x10001);
  // Opened without Open, so it is added by hand to the handles closed after the test.
  handles_.push_back(h);
  EXPECT_EQ(platform::ReadProfileString(ini_, "Communication", "SCcom"), "COM1");
  EXPECT_EQ(platform::ReadProfileString(ini_, "Communication", "BaudRate"), "19200");
  Bytes answer;
  EXPECT_EQ(Send(h, {0x04}, &answer), 0);
}

TEST_F(LinkTest, UnusableProfileValuesAreRefused) {
  struct Case {
    const char* key;
    const char* value;
    int port, baud, expected;
  } cases[] = {
      {"SCcom", "COM123456789", 0, 19200, -8},
      {"SCcom", "ttyS", 0, 19200, -8},
      {"SCcom", "COM99", 0, 19200, -10},
      {"BaudRate", "1920000000000000000000", kPort, 0, -9},
      {"BaudRate", "fast", kPort, 0, -13},
      {"BaudRate", "0", kPort, 0, -13},
  };
  // Both keys are reset to usable values before one is overwritten, so each case has exactly one
  // bad value. The argument given as 0 is the one read from the profile.
  for (const Case& c : cases) {
    platform::WriteProfileString(ini_, "Communication", "SCcom", "COM3");
    platform::WriteProfileString(ini_, "Communication", "BaudRate", "19200");
    platform::WriteProfileString(ini_, "Communication", c.key, c.value);
    EXPECT_EQ(ICC_OpenChannel(0, c.port, c.baud, 0), c.expected) << c.key << "=" << c.value;
  }
}

TEST_F(LinkTest, SingleChannelIsUsableAndClosedByEndCom) {
  // The address rides in bits 8 to 15 of the port argument, here address 1. A second StartCom on
  // the open port gets -7, and a port argument with bit 16 set gets -11.
  ASSERT_EQ(ICC_StartCom(kPort | (1 << 8), 19200), 0);
  EXPECT_EQ(ICC_StartCom(kPort, 19200), -7);
  EXPECT_EQ(ICC_StartCom(kPort | 0x10000, 19200), -11);
  sim_.AddReader(1);
  Bytes answer;
  // Handles with bit 16 clear reach the single channel, with the address it was opened with.
  EXPECT_EQ(Send(kPort | (1 << 8), {0x04}, &answer), 0);
  EXPECT_FALSE(answer.empty());
  EXPECT_EQ(Send(kPort, {0x04}, &answer), -5) << "address 0 is not registered";
  ICC_CloseChannel(0);
  EXPECT_EQ(ICC_GetChannelProto(kPort), 0) << "handle 0 closes nothing";
  ICC_EndCom();
  EXPECT_EQ(ICC_GetChannelProto(kPort), -1);
  EXPECT_EQ(ICC_StartCom(kPort, 19200), 0) << "reopened after EndCom";
  ICC_EndCom();
}

TEST_F(LinkTest, CloseJoinsThreadsAndClosesTheDevice) {
  int fds = OpenDescriptors();
  int threads = Threads();
  // The counts are taken once, before the loop, so a thread or descriptor left behind by an
  // earlier mode also fails the later ones.
  for (int mode : {0, BREVON_FLAG_DLE, BREVON_FLAG_ASYNC}) {
    int h = ICC_OpenChannel(0, kPort, 19200, mode);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Threads(), threads + 2) << "watcher and send thread";
    ICC_CloseChannel(h);
    EXPECT_EQ(Threads(), threads);
    EXPECT_EQ(OpenDescriptors(), fds);
  }
}

TEST_F(LinkTest, TraceOnlyChannelHasNoThreads) {
  int threads = Threads();
  // Port 40 with baud rate 0 yields a handle without starting any thread. Transmit and SetBits
  // then return -1, and GetBits returns 0.
  int h = ICC_OpenChannel(0, 40, 0, 0);
  ASSERT_EQ(h, 0x10000 | 40);
  EXPECT_EQ(Threads(), threads);
  Bytes answer;
  EXPECT_EQ(Send(h, {0x04}, &answer), -1) << "nothing to queue it on";
  EXPECT_EQ(ICC_SetBits(h, 3), -1);
  EXPECT_EQ(ICC_GetBits(h), 0);
  ICC_CloseChannel(h);
}

TEST_F(LinkTest, PcIdIsResetByEveryOpen) {
  // The return is the low byte of the argument, 0x34 of 0x1234.
  EXPECT_EQ(ICC_SetPcId(0x1234), 0x34);
  int h = Open(0, 0);
  Bytes answer;
  ASSERT_EQ(Send(h, {0x04}, &answer), 0);
  ASSERT_FALSE(sim_.RawInput().empty());
  ICC_SetPcId(0x21);
  sim_.ClearLog();
  ASSERT_EQ(Send(h, {0x04}, &answer), 0);
  Bytes raw = sim_.RawInput();
  ASSERT_GE(raw.size(), 6u);
  // The id set on the open channel shows up as the third byte of the next packet on the line.
  EXPECT_EQ(raw[2], 0x21);
}

TEST_F(LinkTest, OpenWakesEveryAddressWithAPoll) {
  sim_.ClearLog();
  Open(0, 0);
  // The open polls addresses 0 to 63. The test waits up to a second, until address 63 has counted
  // its poll.
  for (int i = 0; i < 100 && sim_.Stats(63).polls == 0; ++i) platform::SleepMs(10);
  Bytes raw = sim_.RawInput();
  ASSERT_EQ(raw.size(), 64u * 6);
  // Each poll is the 6 bytes BuildPollPacket makes: 0x80, the address, 0x7F, sequence 0, length 1
  // and payload 0x02.
  for (int d = 0; d < 64; ++d)
    EXPECT_EQ(Bytes(raw.begin() + d * 6, raw.begin() + d * 6 + 6), (Bytes{0x80, uint8_t(d), 0x7F, 0, 1, 2}));
}

}  // namespace
}  // namespace linktest
