// What the link makes of a faulty line: lost header bytes, wrong sequences, NAKs, silence,
// garbage and oversized answers.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/link/link_fixture.h"

namespace linktest {
namespace {

struct FaultCase {
  const char* name;
  int mode;
  sim::Fault fault;
  int count;
  int value;
  bool succeeds;           // the request still gets its answer
  const char* traceLine;   // expected in the trace ("" for none)
};

// One request per case on a synchronous channel with a trace at level 5 (protocol steps shown).
TEST_F(LinkTest, FaultsOnTheLine) {
  const FaultCase cases[] = {
      {"packet: lost 0x80", 0, sim::Fault::kLoseHeader80, 1, 0, true, "PERDEU 80H"},
      {"packet: lost 0x80 0x7F", 0, sim::Fault::kLoseHeader807F, 1, 0, true, "PERDEU 80H,7FH"},
      {"packet: wrong sequence", 0, sim::Fault::kWrongSequence, 1, 0, false, "PKT_OUT_OF_SEQUENCE"},
      {"packet: zero length", 0, sim::Fault::kZeroLength, 1, 0, false, "DATA_FAIL"},
      {"packet: garbage first", 0, sim::Fault::kGarbage, 1, 3, true, "PKT_SHIFTED"},
      {"packet: oversized answer", 0, sim::Fault::kOversizeAnswer, 1, 0, true, ""},
      {"packet: late answer", 0, sim::Fault::kDelay, 1, 150, true, ""},
      {"DLE: corrupted check once", BREVON_FLAG_DLE, sim::Fault::kCorruptCheck, 1, 0, true, "<RX_ERROR NAK_SENT>"},
      {"DLE: corrupted check always", BREVON_FLAG_DLE, sim::Fault::kCorruptCheck, 3, 0, false, "NAK_SENT<1>"},
      {"DLE: NAK then retry", BREVON_FLAG_DLE, sim::Fault::kNak, 1, 0, true, "<NO_DLE?>"},
      {"DLE: no DLE after STX", BREVON_FLAG_DLE, sim::Fault::kNoAck, 2, 0, true, "<STX_SENT>"},
      {"DLE: bad escape", BREVON_FLAG_DLE, sim::Fault::kBadEscape, 1, 0, true, "MifareReadAnswer: ESPERAVA ETX"},
      {"DLE: oversized answer", BREVON_FLAG_DLE, sim::Fault::kOversizeAnswer, 3, 0, false, "<RX_ERROR NAK_SENT>"},
      {"DLE: silence", BREVON_FLAG_DLE, sim::Fault::kSilence, 4, 0, false, "EndSendThread"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    int h = ICC_OpenChannel(0, kPort, 19200, c.mode);
    ASSERT_GT(h, 0);
    ICC_TraceWin(h, 5);
    sim_.ClearFaults(0);
    sim_.InjectFault(0, c.fault, c.count, c.value);
    Bytes payload = c.mode ? Bytes{0x04, 0x00} : Bytes{0x04};
    Bytes answer;
    int rc = Send(h, payload, &answer, 1500);
    if (c.succeeds) {
      EXPECT_GE(rc, 0);
      EXPECT_FALSE(answer.empty());
    } else {
      EXPECT_LT(rc, 0);
      EXPECT_TRUE(answer.empty());
    }
    EXPECT_NE(TraceText().find(c.traceLine), std::string::npos) << TraceText();
    sim_.ClearFaults(0);
    // Whatever happened, the channel is usable again.
    for (int i = 0; i < 3 && Send(h, payload, &answer, 1500) < 0; ++i) {
    }
    EXPECT_GE(Send(h, payload, &answer, 1500), 0) << "next request";
    ICC_CloseChannel(h);
  }
}

TEST_F(LinkTest, AddressedDleReaderWithoutAckGivesUpAfterFourAttempts) {
  sim_.AddReader(3);
  int h = Open(3, BREVON_FLAG_DLE);
  sim_.ClearLog();
  sim_.InjectFault(3, sim::Fault::kNoAck, 4);
  Bytes answer;
  EXPECT_EQ(Send(h, {0x04, 0x00}, &answer, 5000), -2);
  // Four openings DLE A3, each followed by the frame.
  Bytes raw = sim_.RawInput();
  int openings = 0;
  for (size_t i = 0; i + 1 < raw.size(); ++i)
    if (raw[i] == 0x10 && raw[i + 1] == 0xA3) ++openings;
  EXPECT_EQ(openings, 4);
  EXPECT_GT(Send(h, {0x04, 0x00}, &answer), 0);
}

TEST_F(LinkTest, AsynchronousDleAnswerCarriesTheAdvancedSequence) {
  int h = Open(0, BREVON_FLAG_DLE | BREVON_FLAG_ASYNC);
  Bytes answer;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Send(h, {0x04, 0x00}, nullptr), 0);
    EXPECT_GT(Collect(h, &answer), 0) << i;
  }
  sim_.InjectFault(0, sim::Fault::kWrongSequence);
  ASSERT_EQ(Send(h, {0x04, 0x00}, nullptr), 0);
  EXPECT_EQ(Collect(h, &answer), -2);
  EXPECT_EQ(ICC_GetChannelStatus(h) & 1, 0) << "the mismatched answer is dropped, the channel free";
}

// An answer that arrives after its caller gave up must not move the sequence under the request
// that follows, which was framed already: that request is answered, not reported out of sequence
// (the reader has executed it).
TEST_F(LinkTest, LateDleAnswerLeavesTheNextRequestInSequence) {
  for (int flags : {BREVON_FLAG_DLE, BREVON_FLAG_DLE | BREVON_FLAG_ASYNC}) {
    SCOPED_TRACE(flags);
    const bool async = (flags & BREVON_FLAG_ASYNC) != 0;
    int h = Open(0, flags);
    sim_.InjectFault(0, sim::Fault::kDelay, 1, 300);
    Bytes answer;
    if (async) {
      ASSERT_EQ(Send(h, {0x04, 0x00}, nullptr, 100), 0);
      EXPECT_EQ(Collect(h, &answer, 1000), -1) << "deadline passed";
    } else {
      EXPECT_EQ(Send(h, {0x04, 0x00}, &answer, 100), -1);
    }
    int rc = Send(h, {0x04, 0x00}, &answer, 2000);
    if (async && rc == 0) rc = Collect(h, &answer, 3000);
    EXPECT_GT(rc, 0) << "the next request is answered";
    ICC_CloseChannel(h);
  }
}

// The same in packet mode: the late answer of an abandoned request is never handed to the request
// that follows as its own.
TEST_F(LinkTest, LatePacketAnswerIsNotTakenForTheNextRequest) {
  for (int flags : {0, BREVON_FLAG_ASYNC}) {
    SCOPED_TRACE(flags);
    const bool async = (flags & BREVON_FLAG_ASYNC) != 0;
    int h = Open(0, flags);
    sim_.InjectFault(0, sim::Fault::kDelay, 1, 300);
    Bytes answer;
    if (async) {
      ASSERT_EQ(Send(h, {0x04}, nullptr, 100), 0);
      EXPECT_EQ(Collect(h, &answer, 1000), -1) << "deadline passed";
    } else {
      EXPECT_EQ(Send(h, {0x04}, &answer, 100), -1);
    }
    int rc = Send(h, {0x06}, &answer, 2000);
    if (async && rc == 0) rc = Collect(h, &answer, 3000);
    EXPECT_GE(rc, 0);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], 0x06) << "the information request's own answer, not the late status answer";
    ICC_CloseChannel(h);
  }
}

TEST_F(LinkTest, TraceShowsWrittenBytesAndStepsOnlyAtLevelFour) {
  int h = Open(0, BREVON_FLAG_DLE);
  ICC_TraceWin(h, 1);
  Bytes answer;
  ASSERT_GT(Send(h, {0x04, 0x00}, &answer), 0);
  std::string text = TraceText();
  EXPECT_NE(text.find("SendThread<0> =>  02"), std::string::npos) << text;
  EXPECT_NE(text.find("SendThread<1.1> =>  00 04 00 04 10 03"), std::string::npos) << text;
  EXPECT_EQ(text.find("<STX_SENT>"), std::string::npos);
  ICC_ShowMsg(h, 5);
  ASSERT_GT(Send(h, {0x04, 0x00}, &answer), 0);
  EXPECT_NE(TraceText().find("<STX_SENT>"), std::string::npos);
}

}  // namespace
}  // namespace linktest
