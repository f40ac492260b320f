// Handles that name no open reader, two callers on one channel, a close under a waiting caller,
// extreme time-outs and fork: the channel table must never use a record it freed, nor let one
// caller's misuse disturb another reader's channel.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/profile_file.h"
#include "sim/sim_process.h"
#include "tests/link/link_fixture.h"

namespace linktest {
namespace {

// Generous against a loaded machine, far below the seconds an unbounded wait would take.
constexpr int kPromptMs = 1500;

TEST_F(LinkTest, SingleChannelAndPortOneAreNeverConfused) {
  ASSERT_TRUE(platform::WriteProfileString(ini_, "Ports", "COM1", folder_ + "/no-such-line"));
  ASSERT_EQ(ICC_StartCom(kPort, 19200), 0);
  ICC_CloseChannel(BREVON_HANDLE_MULTI | 1);  // port 1 is not open: nothing happens
  EXPECT_EQ(ICC_GetChannelProto(kPort), 0) << "the single channel is still open";
  EXPECT_EQ(ICC_GetChannelStatus(BREVON_HANDLE_MULTI | 1), BREVON_E_NOT_OPEN);
  EXPECT_EQ(ICC_OpenChannel(1, 1, 19200, 0), BREVON_E_OPEN_DEVICE) << "port 1 is COM1, not the single channel's COM3";
  EXPECT_EQ(ICC_OpenChannel(0, kPort, 19200, 0), BREVON_E_PORT_TAKEN) << "COM3 is held by the single channel";
  Bytes answer;
  EXPECT_EQ(Send(kPort, {0x04}, &answer), 0);
  ICC_EndCom();
  EXPECT_EQ(ICC_GetChannelProto(kPort), BREVON_E_NOT_OPEN);
  ICC_EndCom();  // nothing left to close
}

TEST_F(LinkTest, CloseOfAHandleNotOpenChangesNothing) {
  sim_.AddReader(1);
  const int h0 = Open(0, 0);
  const int h1 = Open(1, 0);
  ICC_CloseChannel(h1);
  ICC_CloseChannel(h1);                                           // a second close of the same handle
  ICC_CloseChannel(BREVON_HANDLE_MULTI | (5 << 8) | kPort);       // an address that never joined
  ICC_CloseChannel(BREVON_HANDLE_MULTI | (200 << 8) | kPort);     // an address outside the readers
  Bytes answer;
  EXPECT_EQ(Send(h0, {0x04}, &answer), 0) << "reader 0 keeps its channel";
  EXPECT_EQ(ICC_GetChannelStatus(h0) & BREVON_STATUS_OUTSTANDING, 0);
  EXPECT_EQ(Send(h1, {0x04}, &answer), BREVON_E_NO_CHANNEL) << "the closed reader is gone";
}

TEST_F(LinkTest, SecondCallerIsBusyAndACloseReleasesAWaitingCaller) {
  const int h = Open(0, 0);
  handles_.clear();  // closed by the test itself
  sim_.InjectFault(0, sim::Fault::kSilence, 1, 0);
  std::atomic<int> waiterResult{1};
  std::thread waiter([&] { waiterResult = Send(h, {0x04}, nullptr, 20000); });
  while (!(ICC_GetChannelStatus(h) & BREVON_STATUS_OUTSTANDING)) platform::SleepMs(1);
  EXPECT_EQ(Send(h, {0x04}, nullptr, 100), BREVON_E_BUSY);
  const uint32_t start = platform::TickCount();
  ICC_CloseChannel(h);
  waiter.join();
  EXPECT_LT(static_cast<int>(platform::TickCount() - start), kPromptMs);
  EXPECT_EQ(waiterResult.load(), BREVON_E_NO_CHANNEL);
  EXPECT_EQ(ICC_GetChannelStatus(h), BREVON_E_NOT_OPEN);
}

TEST_F(LinkTest, TwoThreadsOnOneChannelNeverShareARequest) {
  const int h = Open(0, 0);
  std::atomic<int> answered{0}, unexpected{0};
  auto caller = [&](uint8_t code) {
    for (int i = 0; i < 150; ++i) {
      Bytes answer;
      const int rc = Send(h, {code}, &answer, 2000);
      if (rc == 0 && !answer.empty() && answer[0] == code)
        ++answered;
      else if (rc != BREVON_E_BUSY)
        ++unexpected;
    }
  };
  std::thread first(caller, 0x04), second(caller, 0x06);
  first.join();
  second.join();
  EXPECT_EQ(unexpected.load(), 0) << "every request got its own answer or was refused as busy";
  EXPECT_GT(answered.load(), 0);
}

TEST_F(LinkTest, LongestTimeOutsAreTaken) {
  Bytes answer;
  for (int flags : {0, BREVON_FLAG_ASYNC}) {
    const int h = Open(0, flags);
    int rc = Send(h, {0x04}, &answer, INT_MAX);
    if (flags & BREVON_FLAG_ASYNC) rc = Collect(h, &answer) > 0 ? 0 : -1;
    EXPECT_EQ(rc, 0) << "flags " << flags;
    ICC_CloseChannel(h);
    handles_.clear();
  }
}

TEST_F(LinkTest, DeviceOfAPortCanComeFromTheEnvironment) {
  constexpr int kUnmappedPort = 12;
  setenv("BREVON_COM12", sim_.DevicePath().c_str(), 1);
  const int h = ICC_OpenChannel(0, kUnmappedPort, 19200, 0);
  unsetenv("BREVON_COM12");
  ASSERT_GT(h, 0) << "no [Ports] entry needed";
  Bytes answer;
  EXPECT_EQ(Send(h, {0x04}, &answer), 0);
  ICC_CloseChannel(h);
}

TEST_F(LinkTest, AFailedOpenKeepsItsDeviceAndSystemError) {
  const std::string missing = folder_ + "/no-such-line";
  setenv("BREVON_COM30", missing.c_str(), 1);
  EXPECT_EQ(ICC_OpenChannel(0, 30, 19200, 0), BREVON_E_OPEN_DEVICE);
  unsetenv("BREVON_COM30");
  char device[64];
  EXPECT_EQ(brevon_last_open_error(30, device, sizeof device), ENOENT);
  EXPECT_EQ(std::string(device), missing.substr(0, sizeof device - 1)) << "cut to the caller's buffer";
  EXPECT_EQ(brevon_last_open_error(30, nullptr, 0), ENOENT);
  EXPECT_EQ(brevon_last_open_error(0, device, sizeof device), -1);
  EXPECT_EQ(brevon_last_open_error(32, device, sizeof device), -1);

  const int h = Open(0, 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(brevon_last_open_error(kPort, device, sizeof device), 0) << "the last open found its device";
}

TEST(ErrorTexts, EveryCodeHasAText) {
  EXPECT_STREQ(brevon_version(), BREVON_VERSION_STRING);
  const int requestCodes[] = {BREVON_E_NO_ANSWER, BREVON_E_GAVE_UP, BREVON_E_SEQUENCE, BREVON_E_BUSY,
                              BREVON_E_NO_CHANNEL, BREVON_E_SYNCHRONOUS, BREVON_E_TOO_LONG, BREVON_E_EMPTY};
  const int openCodes[] = {BREVON_E_PORT_TAKEN, BREVON_E_INI_PORT, BREVON_E_INI_BAUD,   BREVON_E_PORT_RANGE,
                           BREVON_E_MULTI_FLAG, BREVON_E_ADDRESS,  BREVON_E_BAUD,       BREVON_E_OPEN_DEVICE,
                           BREVON_E_READ_SETTINGS, BREVON_E_LINE_SETTINGS};
  for (int code : requestCodes) EXPECT_STRNE(brevon_strerror(code), "unknown code") << code;
  for (int code : openCodes) EXPECT_STRNE(brevon_open_strerror(code), "unknown code") << code;
  EXPECT_STREQ(brevon_strerror(-999), "unknown code");
  EXPECT_STRNE(brevon_strerror(BREVON_E_TOO_LONG), brevon_open_strerror(BREVON_E_PORT_TAKEN))
      << "-7 of a transmit is not -7 of an open";
}

// A test of its own, without the fixture's in-process simulator: the reader runs in a process of
// its own, so the forked child holds nothing but this program and the library (a leak checker in
// the child would otherwise report the memory of simulator threads that do not exist there).
TEST(ForkTest, ForkedChildLeavesTheParentsChannelsAlone) {
  char folder[] = "/tmp/link-fork-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string ini = std::string(folder) + "/brevon.ini";
  setenv("BREVON_INI", ini.c_str(), 1);
  setenv("BREVON_TRACE_DIR", folder, 1);
  constexpr int kForkPort = 11;
  {
    SimProcess reader(ini, kForkPort, "0");
    ASSERT_TRUE(reader.ready());
    for (int flags : {0, BREVON_FLAG_DLE}) {
      SCOPED_TRACE(flags);
      const int h = ICC_OpenChannel(0, kForkPort, 19200, flags);
      ASSERT_GT(h, 0);
      auto send = [h, flags] {
        uint8_t buffer[300] = {0x04, 0x00};
        int length = (flags & BREVON_FLAG_DLE) ? 2 : 1;
        return ICC_Transmit(h, buffer, &length, 1000);
      };
      ASSERT_GE(send(), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) exit(0);  // runs the library's unload in the child
      int status = 0;
      pid_t done = 0;
      for (int i = 0; i < 1000 && (done = waitpid(child, &status, WNOHANG)) == 0; ++i) platform::SleepMs(10);
      if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
      }
      EXPECT_EQ(done, child) << "the child hung in its exit";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      for (int i = 0; i < 3; ++i) {
        const uint32_t start = platform::TickCount();
        EXPECT_GE(send(), 0) << "request " << i << " after the fork";
        EXPECT_LT(static_cast<int>(platform::TickCount() - start), kPromptMs);
      }
      ICC_CloseChannel(h);
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace linktest
