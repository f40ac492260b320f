// Requests and answers through the link threads, both wire protocols, both channel kinds.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/profile_file.h"
#include "tests/link/link_fixture.h"

namespace linktest {
namespace {

TEST_F(LinkTest, PacketModeSynchronousRoundTrip) {
  int h = Open(0, 0);
  // 300 requests pass 256, so the one-byte sequence wraps: request 299 carries 299 % 256 = 43.
  for (int i = 0; i < 300; ++i) {  // the one-byte sequence wraps
    Bytes answer;
    ASSERT_EQ(Send(h, {0x04}, &answer), 0) << "request " << i;
    ASSERT_GE(answer.size(), 2u);
    // Each answer must begin with the same 0x04 byte that the request began with.
    EXPECT_EQ(answer[0], 0x04);
  }
  auto log = sim_.RequestLog(0);
  ASSERT_EQ(log.size(), 300u);
  EXPECT_EQ(log[0].sequence, 0);
  EXPECT_EQ(log[299].sequence, 299 % 256);
  EXPECT_EQ(log[0].payload, (Bytes{0x04}));
}

TEST_F(LinkTest, DleModeSynchronousRoundTrip) {
  int h = Open(0, BREVON_FLAG_DLE);
  Bytes answer;
  const Bytes payload = {0x04, 0x03, 0x10, 0x02, 0x10};  // DLE bytes are stuffed on the wire
  int rc = Send(h, payload, &answer);
  ASSERT_GT(rc, 0);
  // In DLE mode a successful result is the answer length rather than 0 as in packet mode.
  EXPECT_EQ(rc, static_cast<int>(answer.size()));
  ASSERT_GE(answer.size(), 2u);
  // For example, a count byte of 3 means 2 + 3 = 5 bytes returned.
  EXPECT_EQ(answer[1] + 2, rc) << "[status][n][n bytes]";
  auto log = sim_.RequestLog(0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].mode, sim::WireMode::kDle);
  EXPECT_EQ(log[0].payload, payload);
  ASSERT_GT(Send(h, payload, &answer), 0);
  // The second request carries sequence 1.
  EXPECT_EQ(sim_.RequestLog(0)[1].sequence, 1) << "the link advances the sequence per answer";
}

TEST_F(LinkTest, AsynchronousChannelsPollForTheAnswer) {
  for (int mode : {0, BREVON_FLAG_DLE}) {
    SCOPED_TRACE(mode ? "DLE mode" : "packet mode");
    int h = ICC_OpenChannel(0, kPort, 19200, mode | BREVON_FLAG_ASYNC);
    ASSERT_GT(h, 0);
    // An asynchronous channel reports 1 in both wire modes.
    EXPECT_EQ(ICC_GetChannelProto(h), 1);
    Bytes payload = mode ? Bytes{0x04, 0x00} : Bytes{0x04};
    // Delays reader 0's answer long enough for the channel to be seen busy.
    sim_.InjectFault(0, sim::Fault::kDelay, 1, 100);
    ASSERT_EQ(Send(h, payload, nullptr), 0);
    int status = ICC_GetChannelStatus(h);
    // Bit 0 of the status marks an outstanding request, and it is tested alone further down.
    EXPECT_TRUE(status == 1 || status == 5) << status;
    // While one request is outstanding, a second one is refused with -4.
    EXPECT_EQ(Send(h, payload, nullptr), -4) << "one request at a time";
    Bytes answer;
    int rc = Collect(h, &answer);
    ASSERT_GT(rc, 0);
    EXPECT_EQ(ICC_GetChannelStatus(h) & 1, 0) << "taken: the channel is free";
    ASSERT_EQ(Send(h, payload, nullptr), 0);
    // Waits up to 200 × 5 ms = 1 s for status 3.
    for (int i = 0; i < 200 && ICC_GetChannelStatus(h) != 3; ++i) platform::SleepMs(5);
    EXPECT_EQ(ICC_GetChannelStatus(h), 3) << "answered; the line no longer awaits it";
    EXPECT_GT(Collect(h, &answer), 0);
    ICC_CloseChannel(h);
  }
}

TEST_F(LinkTest, DeadlinePassedIsReportedOnce) {
  int h = ICC_OpenChannel(0, kPort, 19200, BREVON_FLAG_ASYNC);
  ASSERT_GT(h, 0);
  // Opened directly rather than through Open, so the handle is added to handles_ here.
  handles_.push_back(h);
  sim_.InjectFault(0, sim::Fault::kSilence);
  ASSERT_EQ(Send(h, {0x04}, nullptr, 50), 0);
  platform::SleepMs(80);
  // The passed deadline shows as status 8 only on the first read; the next read gives 0.
  EXPECT_EQ(ICC_GetChannelStatus(h), 8);
  EXPECT_EQ(ICC_GetChannelStatus(h), 0);
  // A request dropped by ICC_GetResponse at its deadline frees the channel too.
  sim_.InjectFault(0, sim::Fault::kSilence);
  ASSERT_EQ(Send(h, {0x04}, nullptr, 50), 0);
  // Let the silent request reach the reader: a request still queued when the next one comes is
  // replaced by it, and would leave the fault armed for the next.
  ASSERT_TRUE(sim_.WaitForRequests(0, 2, 1000));
  platform::SleepMs(80);
  uint8_t buffer[300];
  // -1 marks the request that was dropped at its deadline; afterwards the channel takes a new
  // request and answers it.
  EXPECT_EQ(ICC_GetResponse(h, buffer), -1);
  Bytes answer;
  EXPECT_EQ(Send(h, {0x04}, nullptr), 0);
  EXPECT_GT(Collect(h, &answer), 0);
}

TEST_F(LinkTest, SynchronousTimeoutReturnsAndFreesTheChannel) {
  int h = Open(0, 0);
  sim_.InjectFault(0, sim::Fault::kSilence);
  uint32_t start = platform::TickCount();
  // A silent reader makes the synchronous request fail with -1 after at least 100 ms and within 1
  // s.
  EXPECT_EQ(Send(h, {0x04}, nullptr, 100), -1);
  uint32_t took = platform::TickCount() - start;
  EXPECT_GE(took, 100u);
  EXPECT_LT(took, 1000u);
  Bytes answer;
  // The late answer of the dropped request, if any, must not be taken for the next one.
  for (int i = 0; i < 3; ++i) {
    int rc = Send(h, {0x04}, &answer);
    EXPECT_TRUE(rc == 0 || rc == -3 || rc == -1) << rc;
  }
  EXPECT_EQ(Send(h, {0x04}, &answer), 0);
}

struct RefusalCase {
  const char* name;
  int mode;
  int length;
  int expected;
};

TEST_F(LinkTest, RequestsThatDoNotFitAreRefusedBeforeQueuing) {
  // In packet mode, lengths from 256 to 1025 are refused with -7, and zero or negative lengths
  // with -8. In DLE mode the buffer's count byte 2 calls for 4 bytes, so 5 mismatches; 1 byte and
  // anything above 257 are refused too.
  const RefusalCase cases[] = {
      {"packet: above 1024", 0, 1025, -7},      {"packet: 1024 passes the size check", 0, 1024, -7},
      {"packet: above the frame", 0, 256, -7},  {"packet: empty", 0, 0, -8},
      {"packet: negative", 0, -1, -8},          {"DLE: length byte mismatch", BREVON_FLAG_DLE, 5, -7},
      {"DLE: one byte", BREVON_FLAG_DLE, 1, -7}, {"DLE: above 257", BREVON_FLAG_DLE, 300, -7},
  };
  for (const RefusalCase& c : cases) {
    int h = ICC_OpenChannel(0, kPort, 19200, c.mode);
    ASSERT_GT(h, 0);
    sim_.ClearLog();
    uint8_t buffer[1100] = {0x04, 0x02};
    int length = c.length;
    EXPECT_EQ(ICC_Transmit(h, buffer, &length, 200), c.expected) << c.name;
    // A refused request leaves the caller's length as it was.
    EXPECT_EQ(length, c.length) << c.name << ": length untouched";
    EXPECT_EQ(ICC_GetChannelStatus(h) & 1, 0) << c.name << ": nothing outstanding";
    ICC_CloseChannel(h);
    // In DLE mode nothing may reach the line; packet mode is exempt from this check.
    EXPECT_TRUE(sim_.RawInput().empty() || c.mode == 0) << c.name;
    EXPECT_TRUE(sim_.Requests(0).empty()) << c.name;
  }
}

TEST_F(LinkTest, LookupFailures) {
  int h = Open(0, 0);
  Bytes answer;
  EXPECT_EQ(Send(0x10000 | 9, {0x04}, &answer), -5) << "no channel on COM9";
  // Bits 8 and up of the handle select the reader, so this asks for reader 5, which was never
  // registered.
  EXPECT_EQ(Send(h | (5 << 8), {0x04}, &answer), -5) << "reader 5 not registered";
  uint8_t buffer[300];
  // ICC_GetResponse refuses a synchronous channel with -6.
  EXPECT_EQ(ICC_GetResponse(h, buffer), -6) << "synchronous channel";
  EXPECT_EQ(ICC_GetResponse(0x10000 | 9, buffer), -5);
  EXPECT_EQ(ICC_GetChannelStatus(0x10000 | 9), -1);
  EXPECT_EQ(ICC_GetChannelProto(0x10000 | 99), -1);
  EXPECT_EQ(ICC_SetBits(0x10000 | 9, 3), -1);
  // An unknown channel gives -1 from ICC_SetBits but 0 from ICC_GetBits.
  EXPECT_EQ(ICC_GetBits(0x10000 | 9), 0);
  EXPECT_EQ(ICC_SetBits(h, 3), 1) << "a pseudo-terminal has no modem lines: traced, still 1";
  EXPECT_EQ(ICC_GetBits(h), 0);
}

TEST_F(LinkTest, TwoReadersShareOneLine) {
  for (int mode : {0, BREVON_FLAG_DLE}) {
    SCOPED_TRACE(mode ? "DLE mode" : "packet mode");
    sim_.AddReader(1);
    sim_.AddReader(7);
    int h1 = ICC_OpenChannel(1, kPort, 19200, mode);
    int h7 = ICC_OpenChannel(7, kPort, 19200, mode);
    ASSERT_GT(h1, 0);
    ASSERT_GT(h7, 0);
    sim_.ClearLog();
    // In DLE mode the count byte 1 matches the single 0x55 that follows it.
    Bytes payload = mode ? Bytes{0x04, 0x01, 0x55} : Bytes{0x04};
    Bytes answer;
    for (int i = 0; i < 5; ++i) {
      EXPECT_GE(Send(h1, payload, &answer), 0);
      EXPECT_GE(Send(h7, payload, &answer), 0);
    }
    EXPECT_EQ(sim_.Requests(1).size(), 5u);
    EXPECT_EQ(sim_.Requests(7).size(), 5u);
    // Reader 0 receives none of the requests addressed to readers 1 and 7.
    EXPECT_EQ(sim_.Requests(0).size(), 0u);
    ICC_CloseChannel(h1);
    ICC_CloseChannel(h7);
  }
}

TEST_F(LinkTest, IdleChannelPollsItsLastAddressedReader) {
  sim_.AddReader(2);
  int h = Open(2, 0);
  Bytes answer;
  ASSERT_EQ(Send(h, {0x04}, &answer), 0);
  int before = sim_.Stats(2).polls;
  platform::SleepMs(300);
  // 300 idle ms must bring more than two further polls of reader 2.
  EXPECT_GT(sim_.Stats(2).polls, before + 2);
  EXPECT_EQ(sim_.Stats(0).polls, 1) << "address 0 is listened to, never polled";
}

TEST_F(LinkTest, LineThatGoesAwayFailsRequestsByTheirDeadline) {
  for (int mode : {0, BREVON_FLAG_DLE, BREVON_FLAG_ASYNC}) {
    SCOPED_TRACE(mode);
    // Restarts the simulator so each mode gets a fresh device, then maps COM3 to its possibly new
    // path.
    sim_.Stop();
    ASSERT_EQ(sim_.Start(), 0);
    platform::WriteProfileString(ini_, "Ports", "COM3", sim_.DevicePath());
    int h = ICC_OpenChannel(0, kPort, 19200, mode);
    ASSERT_GT(h, 0);
    // The line disappears after the channel is open but before the request is sent.
    sim_.Stop();
    Bytes payload = (mode & BREVON_FLAG_DLE) ? Bytes{0x04, 0x00} : Bytes{0x04};
    uint32_t start = platform::TickCount();
    int rc = Send(h, payload, nullptr, 300);
    if (mode & BREVON_FLAG_ASYNC) {
      ASSERT_EQ(rc, 0);
      // On the asynchronous channel the request is queued with 0, and the failure must show in
      // Collect within 2 s.
      rc = Collect(h, nullptr, 2000);
    }
    EXPECT_LT(rc, 0);
    // The whole attempt must end within 3 s, so a line that is gone never hangs the caller.
    EXPECT_LT(platform::TickCount() - start, 3000u);
    ICC_CloseChannel(h);
  }
}

}  // namespace
}  // namespace linktest
