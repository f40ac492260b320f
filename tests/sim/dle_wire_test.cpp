// DLE mode through the pseudo-terminal: the handshakes of reader 0 and of addressed readers,
// stuffing, block checks, NAK handling and the faults; and the DLE wire on a clock of the test's
// own, for the order of answers that fall due during another exchange.
#include "sim/dle_wire.h"

#include <chrono>
#include <thread>
#include <utility>

#include "sim/reader_bank.h"
#include "tests/sim/line_fixture.h"

namespace simtest {
namespace {

using sim::Fault;

class DleModeTest : public LineTest {
 protected:
  // Host side of reader 0 up to the answer frame: STX, wait for DLE, frame, wait for DLE STX,
  // DLE. Returns the raw answer frame (empty when a step failed; `trace` tells which).
  Bytes ExchangeWithReaderZero(uint8_t sequence, const Bytes& payload, std::string* trace) {
    host->Write({kStx});
    Bytes reply = host->Read(1, 1000);
    if (reply != Bytes{kDle}) {
      *trace = "no DLE after STX";
      return {};
    }
    host->Write(DleFrame(sequence, payload));
    reply = host->Read(2, 1000);
    if (reply != Bytes{kDle, kStx}) {
      *trace = "no DLE STX after the frame";
      return {};
    }
    host->Write({kDle});
    return host->ReadFrame(300);
  }

  // Host side of an addressed reader: opening and frame, then ACK, marker and answer frame.
  // Returns what came after the ACK (marker included).
  Bytes ExchangeWithAddressed(uint8_t address, uint8_t sequence, const Bytes& payload, std::string* trace) {
    Bytes request{kDle, static_cast<uint8_t>(0xA0 + address)};
    Bytes frame = DleFrame(sequence, payload);
    request.insert(request.end(), frame.begin(), frame.end());
    host->Write(request);
    if (host->Read(1, 1000) != Bytes{kAck}) {
      *trace = "no ACK";
      return {};
    }
    Bytes marker = host->Read(1, 1000);
    if (marker != Bytes{0xA0}) {
      *trace = "no 0xA0 marker";
      return {};
    }
    Bytes answer = host->ReadFrame(300);
    answer.insert(answer.begin(), 0xA0);
    return answer;
  }

  static Bytes Block(const Bytes& frame) {
    bool ok = false;
    Bytes block = Unstuff(frame, &ok);
    EXPECT_TRUE(ok) << "frame not properly stuffed or ended";
    return block;
  }
};

TEST_F(DleModeTest, ReaderZeroHandshakeAnswersWithSequencePlusOne) {
  std::string trace;
  Bytes frame = ExchangeWithReaderZero(0x41, {0x04, 0x00}, &trace);
  ASSERT_FALSE(frame.empty()) << trace;
  host->Write({kDle});
  Bytes block = Block(frame);
  EXPECT_EQ(block, (Bytes{0x42, 0x00, 0x01, 0x00, 0x43}));
  EXPECT_EQ(Xor(block), 0);
  EXPECT_TRUE(host->ReadUntilQuiet().empty());

  std::vector<sim::ReceivedRequest> log = simulator.RequestLog(0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].mode, sim::WireMode::kDle);
  EXPECT_EQ(log[0].sequence, 0x41);
  EXPECT_EQ(log[0].payload, (Bytes{0x04, 0x00}));
}

TEST_F(DleModeTest, StuffsAndUnstuffsDleBytesInBothDirections) {
  // Host block 14 04 00 has the BCC 0x10; the answer's sequence 0x10 and its data byte 0x10 (the
  // version) are doubled on the way back.
  simulator.AddReader(2);
  std::string trace;
  Bytes frame = ExchangeWithReaderZero(0x14, {0x04, 0x00}, &trace);
  ASSERT_FALSE(frame.empty()) << trace;
  host->Write({kDle});
  EXPECT_EQ(Block(frame)[0], 0x15);

  Bytes answer = ExchangeWithAddressed(2, 0x0F, {0x90, 0x00}, &trace);
  ASSERT_FALSE(answer.empty()) << trace;
  host->Write({kAck});
  EXPECT_EQ(answer, (Bytes{0xA0, 0x10, 0x10, 0x00, 0x01, 0x10, 0x10, 0x01, 0x10, 0x03}));
  EXPECT_EQ(simulator.Requests(2), (std::vector<Bytes>{{0x90, 0x00}}));
}

TEST_F(DleModeTest, StatusAnswersForKnownUnknownAndMalformedCommands) {
  struct Case {
    Bytes payload;
    Bytes statusAnswer;
  } cases[] = {
      {{0x11, 0x00}, {0x06, 0x00}},                      // unknown code
      {{0x04, 0x02, 0xAA}, {0x0C, 0x00}},                 // N says 2, one byte follows
      {{0x4F, 0x00}, {0x00, 0x03, 0x00, 0x00, 0x00}},     // reader status
  };
  for (const Case& c : cases) {
    std::string trace;
    Bytes frame = ExchangeWithReaderZero(1, c.payload, &trace);
    ASSERT_FALSE(frame.empty()) << trace;
    host->Write({kDle});
    Bytes block = Block(frame);
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(Bytes(block.begin() + 1, block.end() - 1), c.statusAnswer);
  }
}

TEST_F(DleModeTest, RefusesABrokenFrameWithNakAndTakesTheRetry) {
  const Bytes broken[] = {
      DleFrame(3, {0x04, 0x00}, 0x01),                       // wrong BCC
      {0x03, 0x04, kDle, 0x07, 0x00, 0x07, kDle, kEtx},       // DLE followed by 0x07
  };
  for (const Bytes& frame : broken) {
    host->Write({kStx});
    ASSERT_EQ(host->Read(1, 1000), Bytes{kDle});
    host->Write(frame);
    EXPECT_EQ(host->ReadUntilQuiet(), Bytes{kNak});
  }
  EXPECT_TRUE(simulator.Requests(0).empty());
  std::string trace;
  EXPECT_FALSE(ExchangeWithReaderZero(3, {0x04, 0x00}, &trace).empty()) << trace;
}

TEST_F(DleModeTest, ReaderZeroResendsAfterNakThreeTimesAtMost) {
  std::string trace;
  Bytes first = ExchangeWithReaderZero(7, {0x04, 0x00}, &trace);
  ASSERT_FALSE(first.empty()) << trace;
  for (int resend = 1; resend <= 3; ++resend) {
    host->Write({kNak});
    ASSERT_EQ(host->Read(1, 1000), Bytes{kStx}) << "resend " << resend;
    host->Write({kDle});
    EXPECT_EQ(host->ReadFrame(300), first);
  }
  host->Write({kNak});
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
  EXPECT_EQ(simulator.Stats(0).naks, 4);
  EXPECT_EQ(simulator.Stats(0).requests, 1);
}

TEST_F(DleModeTest, AddressedReaderAnswersAfterAckWithMarker) {
  simulator.AddReader(3);
  std::string trace;
  Bytes answer = ExchangeWithAddressed(3, 0x20, {0x04, 0x00}, &trace);
  ASSERT_FALSE(answer.empty()) << trace;
  host->Write({kNak});  // an addressed reader does not resend
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
  EXPECT_EQ(Block(Bytes(answer.begin() + 1, answer.end())), (Bytes{0x21, 0x00, 0x01, 0x00, 0x20}));
  EXPECT_EQ(simulator.Stats(3).naks, 1);
}

TEST_F(DleModeTest, AFrameForAnAbsentReaderIsReadToItsEndAndIgnored) {
  // The payload holds 0x80 and STX: neither may be taken for the start of another exchange.
  Bytes request{kDle, 0xA4};
  Bytes frame = DleFrame(1, {0x80, 0x01, kStx});
  request.insert(request.end(), frame.begin(), frame.end());
  host->Write(request);
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
  host->Write({kStx});
  EXPECT_EQ(host->ReadUntilQuiet(), Bytes{kDle}) << "the line did not return to idle";
}

struct DleFaultCase {
  const char* name;
  Fault fault;
  int value;
  // What the host sees after its frame: reader 0 (from the byte after the frame) and addressed.
  enum Outcome { kNakInstead, kNoOpening, kNothing, kWrongSequence, kBadCheck, kBadEscape } outcome;
};

TEST_F(DleModeTest, EachFaultSpoilsOneExchangeOfReaderZero) {
  const DleFaultCase cases[] = {
      {"nak", Fault::kNak, 0, DleFaultCase::kNakInstead},
      {"no ack", Fault::kNoAck, 0, DleFaultCase::kNoOpening},
      {"silence", Fault::kSilence, 0, DleFaultCase::kNothing},
      {"wrong sequence", Fault::kWrongSequence, 0, DleFaultCase::kWrongSequence},
      {"corrupt check", Fault::kCorruptCheck, 0, DleFaultCase::kBadCheck},
      {"bad escape", Fault::kBadEscape, 0, DleFaultCase::kBadEscape},
  };
  for (const DleFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    simulator.InjectFault(0, c.fault, 1, c.value);
    host->Write({kStx});
    Bytes opening = host->Read(1, 250);
    if (c.outcome == DleFaultCase::kNoOpening) {
      EXPECT_TRUE(opening.empty());
    } else {
      ASSERT_EQ(opening, Bytes{kDle});
      host->Write(DleFrame(0x30, {0x04, 0x00}));
      Bytes reply = host->ReadUntilQuiet();
      switch (c.outcome) {
        case DleFaultCase::kNakInstead:
          EXPECT_EQ(reply, Bytes{kNak});
          break;
        case DleFaultCase::kNothing:
          EXPECT_TRUE(reply.empty());
          break;
        default: {
          ASSERT_EQ(reply, (Bytes{kDle, kStx}));
          host->Write({kDle});
          Bytes frame = host->ReadFrame(300);
          bool ok = false;
          Bytes block = Unstuff(frame, &ok);
          if (c.outcome == DleFaultCase::kBadEscape) {
            EXPECT_FALSE(ok);
          } else {
            ASSERT_TRUE(ok);
            EXPECT_EQ(block[0], c.outcome == DleFaultCase::kWrongSequence ? 0x32 : 0x31);
            EXPECT_EQ(Xor(block) != 0, c.outcome == DleFaultCase::kBadCheck);
          }
          host->Write({kDle});
        }
      }
    }
    EXPECT_TRUE(host->ReadUntilQuiet().empty());
    std::string trace;
    EXPECT_FALSE(ExchangeWithReaderZero(0x31, {0x04, 0x00}, &trace).empty()) << "after the fault: " << trace;
    host->Write({kDle});
  }
}

TEST_F(DleModeTest, FaultsOfAnAddressedReader) {
  simulator.AddReader(9);
  Bytes request{kDle, 0xA9};
  Bytes frame = DleFrame(0x50, {0x04, 0x00});
  request.insert(request.end(), frame.begin(), frame.end());

  simulator.InjectFault(9, Fault::kNoAck);
  host->Write(request);
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
  simulator.InjectFault(9, Fault::kNak);
  host->Write(request);
  EXPECT_EQ(host->ReadUntilQuiet(), Bytes{kNak});
  simulator.InjectFault(9, Fault::kSilence);
  host->Write(request);
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
  EXPECT_EQ(simulator.Stats(9).requests, 2) << "an ignored opening is no request";

  simulator.InjectFault(9, Fault::kGarbage, 1, 25);
  host->Write(request);
  Bytes got = host->ReadUntilQuiet();
  host->Write({kAck});
  ASSERT_EQ(got.size(), 1u + 25u + 1u + 7u);
  EXPECT_EQ(got[0], kAck);
  for (size_t i = 1; i <= 25; ++i) {
    EXPECT_NE(got[i], 0x80);
    EXPECT_NE(got[i], 0xA0);
  }
  EXPECT_EQ(got[26], 0xA0);
}

TEST_F(DleModeTest, CorruptedAnswerResentGoodAfterNak) {
  simulator.InjectFault(0, Fault::kCorruptCheck);
  std::string trace;
  Bytes first = ExchangeWithReaderZero(0x60, {0x04, 0x00}, &trace);
  ASSERT_FALSE(first.empty()) << trace;
  bool ok = false;
  EXPECT_NE(Xor(Unstuff(first, &ok)), 0);
  host->Write({kNak});
  ASSERT_EQ(host->Read(1, 1000), Bytes{kStx});
  host->Write({kDle});
  EXPECT_EQ(Xor(Unstuff(host->ReadFrame(300), &ok)), 0);
  host->Write({kDle});
}

TEST_F(DleModeTest, DelayHoldsTheStxBack) {
  simulator.InjectFault(0, Fault::kDelay, 1, 150);
  host->Write({kStx});
  ASSERT_EQ(host->Read(1, 1000), Bytes{kDle});
  auto start = std::chrono::steady_clock::now();
  host->Write(DleFrame(1, {0x04, 0x00}));
  ASSERT_EQ(host->Read(1, 1000), Bytes{kDle}) << "the frame is taken at once";
  ASSERT_EQ(host->Read(1, 1000), Bytes{kStx});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  host->Write({kDle});
  EXPECT_FALSE(host->ReadFrame(300).empty());
  host->Write({kDle});
}

TEST_F(DleModeTest, ALateAnswerComesWhenDueWithTheHandshakeOfItsReader) {
  constexpr int kLateMs = 150;
  // Reader 0: the frame is taken at once and the exchange ends there; when the answer is due the
  // reader opens with STX by itself and sends it on the host's DLE.
  simulator.InjectFault(0, Fault::kLateAnswer, 1, kLateMs);
  host->Write({kStx});
  ASSERT_EQ(host->Read(1, 1000), Bytes{kDle});
  auto start = std::chrono::steady_clock::now();
  host->Write(DleFrame(0x30, {0x04, 0x00}));
  ASSERT_EQ(host->Read(1, 1000), Bytes{kDle});
  ASSERT_EQ(host->Read(1, 2000), Bytes{kStx});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLateMs));
  host->Write({kDle});
  EXPECT_EQ(Block(host->ReadFrame(300)), (Bytes{0x31, 0x00, 0x01, 0x00, 0x30}));
  host->Write({kNak});  // resent like any answer of reader 0
  ASSERT_EQ(host->Read(1, 1000), Bytes{kStx});
  host->Write({kDle});
  EXPECT_EQ(Block(host->ReadFrame(300))[0], 0x31);
  host->Write({kDle});
  EXPECT_TRUE(host->ReadUntilQuiet().empty());

  // An addressed reader: ACK at once; marker and answer when due.
  simulator.AddReader(6);
  simulator.InjectFault(6, Fault::kLateAnswer, 1, kLateMs);
  Bytes request{kDle, 0xA6};
  Bytes frame = DleFrame(0x40, {0x04, 0x00});
  request.insert(request.end(), frame.begin(), frame.end());
  start = std::chrono::steady_clock::now();
  host->Write(request);
  ASSERT_EQ(host->Read(1, 1000), Bytes{kAck});
  ASSERT_EQ(host->Read(1, 2000), Bytes{0xA0});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLateMs));
  EXPECT_EQ(Block(host->ReadFrame(300)), (Bytes{0x41, 0x00, 0x01, 0x00, 0x40}));
  host->Write({kAck});
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
}

TEST_F(DleModeTest, ALateAnswerIsNotDroppedByTheNextExchange) {
  constexpr auto kLate = std::chrono::milliseconds(500);
  simulator.InjectFault(0, Fault::kLateAnswer, 1, static_cast<int>(kLate.count()));
  host->Write({kStx});
  ASSERT_EQ(host->Read(1, 1000), Bytes{kDle});
  auto start = std::chrono::steady_clock::now();
  host->Write(DleFrame(0x50, {0x04, 0x00}));
  ASSERT_EQ(host->Read(1, 1000), Bytes{kDle});

  // The next exchange is served as usual. Were the machine to hold it up past the late answer's
  // time, that answer would rightly come first: the attempt then proves nothing.
  std::string trace;
  Bytes next = ExchangeWithReaderZero(0x60, {0x04, 0x00}, &trace);
  if (std::chrono::steady_clock::now() - start >= kLate) {
    GTEST_SKIP() << "the machine held this test up until the late answer was due";
  }
  ASSERT_FALSE(next.empty()) << trace;
  EXPECT_EQ(Block(next)[0], 0x61);
  host->Write({kDle});

  ASSERT_EQ(host->Read(1, 2000), Bytes{kStx});
  EXPECT_GE(std::chrono::steady_clock::now() - start, kLate);
  host->Write({kDle});
  EXPECT_EQ(Block(host->ReadFrame(300))[0], 0x51) << "the late answer keeps its own request's sequence";
  host->Write({kDle});
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
}

// The DLE wire alone on a clock of the test's own: where the order of events must not depend on
// how fast the machine is.
class DleTimelineTest : public ::testing::Test {
 protected:
  struct RecordingOutput : sim::LineOutput {
    void Send(std::span<const uint8_t> bytes) override { sent.insert(sent.end(), bytes.begin(), bytes.end()); }
    Bytes sent;
  };

  // Hands the host's bytes to the wire at `atMs` the way the serving thread does: timers before
  // the bytes, and again when its loop comes round after them.
  void Put(const Bytes& bytes, int atMs) {
    const sim::LineClock::time_point now = start_ + std::chrono::milliseconds(atMs);
    wire_.OnTime(now);
    for (uint8_t byte : bytes) {
      if (wire_.Active() && wire_.Feed(byte, now) != sim::FeedResult::kNotMine) continue;
      if (byte == kStx || byte == kDle) wire_.Start(byte, now);
    }
    wire_.OnTime(now);
  }
  // What the reader sent since the last call.
  Bytes Sent() { return std::exchange(output_.sent, {}); }

  sim::ReaderBank bank_;
  RecordingOutput output_;
  sim::DleWire wire_{bank_, output_};
  const sim::LineClock::time_point start_ = sim::LineClock::now();
};

TEST_F(DleTimelineTest, ALateAnswerDueWhileANewFrameComesInLeavesRightAfterThatFramesDle) {
  bank_.WithReader(0, [](sim::Reader& reader) { reader.faults().Arm(Fault::kLateAnswer, 1, 100); });
  Put({kStx}, 0);
  Put(DleFrame(0x10, {0x04, 0x00}), 0);
  EXPECT_EQ(Sent(), (Bytes{kDle, kDle})) << "opening and frame taken";
  Put({kStx}, 50);
  EXPECT_EQ(Sent(), Bytes{kDle}) << "a new opening is served while the late answer is not due";

  Put(DleFrame(0x20, {0x04, 0x00}), 150);
  EXPECT_EQ(Sent(), (Bytes{kDle, kStx})) << "the frame is taken, then the late answer opens";
  Put({kDle}, 160);
  Bytes late = Sent();
  EXPECT_EQ(late, DleFrame(0x11, {0x00, 0x01, 0x00}));
  Put({kDle}, 170);
  EXPECT_EQ(Sent(), Bytes{kStx}) << "the new answer follows once the late one was taken";
  Put({kDle}, 180);
  EXPECT_EQ(Sent(), DleFrame(0x21, {0x00, 0x01, 0x00}));
  Put({kDle}, 190);
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(wire_.Active());
}

TEST_F(DleModeTest, TrickleSpacesTheAnswerAndTheReaderWaitsFromItsLastByte) {
  // Seven frame bytes 200 ms apart take longer than the reader's 1 s wait for the host's verdict:
  // a NAK after the last byte must still be answered with a resend.
  constexpr int kGapMs = 200;
  simulator.InjectFault(0, Fault::kTrickle, 1, kGapMs);
  host->Write({kStx});
  ASSERT_EQ(host->Read(1, 1000), Bytes{kDle});
  host->Write(DleFrame(0x70, {0x04, 0x00}));
  ASSERT_EQ(host->Read(2, 1000), (Bytes{kDle, kStx}));
  auto start = std::chrono::steady_clock::now();
  host->Write({kDle});
  Bytes frame = host->ReadFrame(2000);
  EXPECT_EQ(Block(frame), (Bytes{0x71, 0x00, 0x01, 0x00, 0x70}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kGapMs) * (frame.size() - 1));
  host->Write({kNak});
  ASSERT_EQ(host->Read(1, 1000), Bytes{kStx});
  host->Write({kDle});
  EXPECT_EQ(host->ReadFrame(300), frame) << "the resend is not trickled: the fault counted one answer";
  host->Write({kDle});

  // An addressed reader: the ACK comes at once, the marker and the frame trickle.
  simulator.AddReader(7);
  simulator.InjectFault(7, Fault::kTrickle, 1, 50);
  Bytes request{kDle, 0xA7};
  Bytes requestFrame = DleFrame(0x10, {0x04, 0x00});
  request.insert(request.end(), requestFrame.begin(), requestFrame.end());
  start = std::chrono::steady_clock::now();
  host->Write(request);
  ASSERT_EQ(host->Read(1, 1000), Bytes{kAck});
  ASSERT_EQ(host->Read(1, 1000), Bytes{0xA0});
  Bytes answer = host->ReadFrame(1000);
  EXPECT_EQ(Block(answer), (Bytes{0x11, 0x00, 0x01, 0x00, 0x10}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50) * answer.size());
  host->Write({kAck});
}

TEST_F(DleModeTest, StallSendsHalfTheAnswerFrameAndThenNothing) {
  // The answer block 31 00 01 00 30 is sent as seven bytes; the first three come.
  simulator.InjectFault(0, Fault::kStall);
  host->Write({kStx});
  ASSERT_EQ(host->Read(1, 1000), Bytes{kDle});
  host->Write(DleFrame(0x30, {0x04, 0x00}));
  ASSERT_EQ(host->Read(2, 1000), (Bytes{kDle, kStx}));
  host->Write({kDle});
  EXPECT_EQ(host->ReadUntilQuiet(), (Bytes{0x31, 0x00, 0x01}));
  host->Write({kNak});
  EXPECT_TRUE(host->ReadUntilQuiet(1200).empty()) << "no resend, not even after the reader's handshake time";
  std::string trace;
  EXPECT_FALSE(ExchangeWithReaderZero(0x32, {0x04, 0x00}, &trace).empty()) << "a new command: " << trace;
  host->Write({kDle});

  simulator.AddReader(8);
  simulator.InjectFault(8, Fault::kStall);
  Bytes request{kDle, 0xA8};
  Bytes frame = DleFrame(0x40, {0x04, 0x00});
  request.insert(request.end(), frame.begin(), frame.end());
  host->Write(request);
  EXPECT_EQ(host->ReadUntilQuiet(), (Bytes{kAck, 0xA0, 0x41, 0x00, 0x01}));
  host->Write(request);
  Bytes again = host->ReadUntilQuiet();
  host->Write({kAck});
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.size(), 2u + 7u) << "the fault counted one answer";
}

TEST_F(DleModeTest, OversizeAnswerCarriesThreeHundredDataBytes) {
  simulator.InjectFault(0, Fault::kOversizeAnswer);
  std::string trace;
  Bytes frame = ExchangeWithReaderZero(1, {0x04, 0x00}, &trace);
  ASSERT_FALSE(frame.empty()) << trace;
  host->Write({kDle});
  Bytes block = Block(frame);
  ASSERT_EQ(block.size(), 3u + 300u + 1u);
  EXPECT_EQ(block[2], 0xFF);
  EXPECT_EQ(Xor(block), 0);
}

TEST_F(DleModeTest, PacketAndDleExchangesFollowEachOtherOnOneLine) {
  std::string trace;
  ASSERT_FALSE(ExchangeWithReaderZero(1, {0x04, 0x00}, &trace).empty()) << trace;
  host->Write({kDle});
  host->Write(CommandPacket(0, 2, {0x04}));
  EXPECT_EQ(host->ReadUntilQuiet(), AnswerPacket(0, 2, EmptyReaderStatus(0)));
  ASSERT_FALSE(ExchangeWithReaderZero(3, {0x04, 0x00}, &trace).empty()) << trace;
}

}  // namespace
}  // namespace simtest
