// How the contactless calls behave on each kind of channel: the polled pattern of asynchronous
// channels, deadlines, synchronous DLE and packet mode, bad handles, and records refused before
// anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cards/caldrenix.h"
#include "sim/cards/mifare_classic_card.h"
#include "tests/cards/contactless/contactless_fixture.h"

namespace contactlesstest {
namespace {

constexpr int kT = kTimeoutMs;

class ChannelTest : public ContactlessTest {};

// The first call sends and returns 0; calls return 0 while the reader is silent; the call that
// finds the answer copies the data and returns 100 + status; nothing is sent twice.
TEST_F(ChannelTest, AsynchronousChannelFollowsThePolledPattern) {
  for (int flags : {BREVON_FLAG_ASYNC | BREVON_FLAG_DLE}) {
    const int h = Open(flags);
    Bytes answer = {0x00, 0x10};
    for (uint8_t i = 0; i < 16; ++i) answer.push_back(static_cast<uint8_t>(0x30 + i));
    sim_.ScriptDleAnswer(0, answer);
    sim_.InjectFault(0, sim::Fault::kDelay, 1, 150);
    uint8_t data[64] = {};
    EXPECT_EQ(ICC_MIFS_Read(h, 4, data, 2000), 0);
    EXPECT_EQ(LogText(), "");
    int calls = 0;
    EXPECT_EQ(PollUntilAnswered([&] { return ICC_MIFS_Read(h, 4, data, 2000); }, 3000, &calls), 100);
    EXPECT_GT(calls, 1) << "answered before the delay passed";
    EXPECT_EQ(Bytes(data, data + 16), Bytes(answer.begin() + 2, answer.end()));
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(LogText(), "ICC_MIFS_Read()=MIS_OK");
  }
}

// After the deadline a call returns -1, and the next call sends its command anew.
TEST_F(ChannelTest, AsynchronousDeadlineGivesMinusOneAndTheNextCallSendsAgain) {
  const int h = Open(BREVON_FLAG_ASYNC | BREVON_FLAG_DLE);
  sim_.InjectFault(0, sim::Fault::kSilence);
  uint8_t request[2] = {0x12, 0x34};
  EXPECT_EQ(ICC_MIFS_Request(h, 0x26, request, 100), 0);
  EXPECT_EQ(request[0], 0xFF);
  EXPECT_EQ(request[1], 0xFF);
  EXPECT_EQ(PollUntilAnswered([&] { return ICC_MIFS_Request(h, 0x26, request, 100); }, 2000), -1);
  EXPECT_EQ(request[0], 0xFF) << "a call without an answer leaves FF FF";
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_EQ(ICC_MIFS_Request(h, 0x26, request, 1000), 0);
  EXPECT_TRUE(sim_.WaitForRequests(0, 2, 1000)) << "the call after the deadline sends anew";
  // The re-sent command is settled one way or the other (the link reports what became of it), and
  // the channel then serves the next command: no card in the field, so MIS_NOTAG.
  EXPECT_NE(PollUntilAnswered([&] { return ICC_MIFS_Request(h, 0x26, request, 1000); }, 2000), 0);
  EXPECT_EQ(PollUntilAnswered([&] { return ICC_MIFS_Request(h, 0x26, request, 1000); }, 2000), 101);
}

// An answer left on the channel by one call is collected by whichever call polls first, HCR_ and
// ICC_MIFS_ alike.
TEST_F(ChannelTest, AnHcrCallCollectsTheAnswerOfAnIccMifsCall) {
  const int h = Open(BREVON_FLAG_ASYNC | BREVON_FLAG_DLE);
  sim_.ScriptDleAnswer(0, {0x00, 0x01, 0x10});
  uint8_t version = 0;
  EXPECT_EQ(ICC_MIFS_Halt(h, kT), 0);
  EXPECT_EQ(PollUntilAnswered([&] { return HCR_GetVersion(h, &version); }, 2000), 100);
  EXPECT_EQ(version, 0x10);
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(ChannelTest, SynchronousDleChannelAnswersAtOnce) {
  const int h = OpenDle();
  uint8_t port = 0;
  EXPECT_EQ(ICC_MIFS_Set_Port(h, 0x5A, kT), 100);
  EXPECT_EQ(ICC_MIFS_Get_Port(h, &port, kT), 100);
  EXPECT_EQ(port, 0x5A);
}

// On a synchronous packet-mode channel the reader answers but the call cannot collect it.
TEST_F(ChannelTest, SynchronousPacketChannelGivesMinusSix) {
  const int h = Open(0);
  uint8_t data[64];
  std::fill(std::begin(data), std::end(data), 0xEE);
  EXPECT_EQ(ICC_MIFS_Read(h, 4, data, kT), -6);
  EXPECT_EQ(Requests().size(), 1u) << "sent and answered";
  EXPECT_EQ(data[0], 0xEE);
  EXPECT_EQ(LogText(), "");
}

TEST_F(ChannelTest, LifeCycleCallsTouchNoChannel) {
  EXPECT_EQ(ICC_MIFS_Init(), 1);
  ICC_MIFS_Exit();
  EXPECT_EQ(HCR_Init(), 1);
  HCR_Exit();
  EXPECT_EQ(sim_.Stats(0).requests, 0);
}

TEST_F(ChannelTest, NegativeHandle) {
  uint8_t data[64] = {};
  EXPECT_EQ(HCR_Read(-1, 4, data), -2);
  EXPECT_EQ(HCR_PIC_GetSN(-1, data), -2);
  EXPECT_EQ(HCR_Status(-1, 0), -2);
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(ICC_MIFS_Read(-1, 4, data, kT), -1);
  EXPECT_EQ(LogText(), "");
}

// Records beyond 100 bytes (or the call's own buffer), bad selectors and missing input buffers are
// refused before the link is asked anything; the caller's buffer is not touched.
TEST_F(ChannelTest, RefusedCallsSendNothingAndTouchNoBuffer) {
  const int h = OpenDle();
  struct Refusal {
    const char* what;
    std::function<int(uint8_t*)> call;
    int result;
  };
  const std::vector<Refusal> refusals = {
      {"ICC_In_Apdu beyond its 64-byte buffer", [&](uint8_t* b) { return ICC_In_Apdu(h, 0, 0xD6, 0, 0, 57, 57, b, kT); },
       CALDRENIX_E_RECORD_REFUSED},
      {"HCR_In_Apdu beyond 100 bytes", [&](uint8_t* b) { return HCR_In_Apdu(h, 0, 0xD6, 0, 0, 93, 93, b); },
       CALDRENIX_E_RECORD_REFUSED},
      {"HCR_In_Apdu with Lc wrapping N", [&](uint8_t* b) { return HCR_In_Apdu(h, 0, 0xD6, 0, 0, 0, 250, b); },
       CALDRENIX_E_RECORD_REFUSED},
      {"HCR_Exchange_Apdu with R 98", [&](uint8_t* b) { return HCR_Exchange_Apdu(h, 0, 0xD6, 0, 0, 93, 93, 98, b); },
       CALDRENIX_E_RECORD_REFUSED},
      {"HCR_Exchange_Apdu with R 255", [&](uint8_t* b) { return HCR_Exchange_Apdu(h, 0, 0xD6, 0, 0, 2, 2, 255, b); },
       CALDRENIX_E_RECORD_REFUSED},
      {"ICC_MPW9_Write of 99 bytes", [&](uint8_t* b) { return ICC_MPW9_Write(h, 99, b, kT); }, CALDRENIX_E_RECORD_REFUSED},
      {"ICC_MPW9_Write of a negative count", [&](uint8_t* b) { return ICC_MPW9_Write(h, -1, b, kT); },
       CALDRENIX_E_RECORD_REFUSED},
      {"PIC frame of 99 bytes",
       [&](uint8_t* b) {
         uint8_t frame[128] = {99, 0x4D};
         return HCR_PIC_Transmit(h, frame, b);
       },
       CALDRENIX_E_RECORD_REFUSED},
      {"PIC frame shorter than its header",
       [&](uint8_t* b) {
         uint8_t frame[2] = {1, 0x4D};
         return HCR_PIC_Transmit(h, frame, b);
       },
       CALDRENIX_E_RECORD_REFUSED},
      {"VerifySign selector 0", [&](uint8_t* b) { return HCR_PIC_VerifySign(h, 0, Bytes(100).data(), b); },
       CALDRENIX_E_SELECTOR_REFUSED},
      {"VerifySign selector 17", [&](uint8_t* b) { return HCR_PIC_VerifySign(h, 17, Bytes(100).data(), b); },
       CALDRENIX_E_SELECTOR_REFUSED},
      {"ValSign selector 9", [&](uint8_t* b) { return HCR_PIC_ValSign(h, 9, Bytes(100, 1).data(), b); },
       CALDRENIX_E_SELECTOR_REFUSED},
      {"ValSign data byte 1 of 9", [&](uint8_t* b) { return HCR_PIC_ValSign(h, 1, Bytes(100, 9).data(), b); },
       CALDRENIX_E_SELECTOR_REFUSED},
      {"ValSign data byte 1 of 0", [&](uint8_t* b) { return HCR_PIC_ValSign(h, 1, Bytes(100, 0).data(), b); },
       CALDRENIX_E_SELECTOR_REFUSED},
      {"ICC_DI_Write of 127 bytes", [&](uint8_t* b) { return ICC_DI_Write(h, b, 127, kT); }, CALDRENIX_E_RECORD_REFUSED},
      {"ICC_MIFS_Write without data", [&](uint8_t*) { return ICC_MIFS_Write(h, 4, nullptr, kT); }, -21},
      {"ICC_MIFS_Load_Key without its second key",
       [&](uint8_t* b) { return ICC_MIFS_Load_Key(h, 0, 0, b, nullptr, kT); }, -21},
      {"HCR_PIC_Transmit without a frame", [&](uint8_t* b) { return HCR_PIC_Transmit(h, nullptr, b); }, -21},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    sim_.ClearLog();
    uint8_t buffer[300];
    std::fill(std::begin(buffer), std::end(buffer), 0x5C);
    EXPECT_EQ(refusal.call(buffer), refusal.result);
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t b) { return b == 0x5C; }));
    EXPECT_TRUE(Requests().empty());
  }
  EXPECT_EQ(LogText(), "");
}

// The largest records each call allows still go out whole.
TEST_F(ChannelTest, LargestRecordsAreSent) {
  const int h = OpenDle();
  Bytes data(98, 0x41);
  sim_.ScriptDleAnswer(0, {0x00, 0x00});
  EXPECT_EQ(HCR_In_Apdu(h, 0, 0xD6, 0, 0, 92, 92, data.data()), 100);
  EXPECT_EQ(LastRequest().size(), 100u);
  sim_.ScriptDleAnswer(0, {0x00, 0x00});
  EXPECT_EQ(ICC_In_Apdu(h, 0, 0xD6, 0, 0, 56, 56, data.data(), kT), 100);
  EXPECT_EQ(LastRequest().size(), 64u);
  sim_.ScriptDleAnswer(0, {0x00, 0x00});
  EXPECT_EQ(ICC_MPW9_Write(h, 98, data.data(), kT), 100);
  EXPECT_EQ(LastRequest().size(), 100u);
}

}  // namespace
}  // namespace contactlesstest
