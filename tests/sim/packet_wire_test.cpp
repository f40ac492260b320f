// Packet mode through the pseudo-terminal: framing, reassembly, several readers, polls, faults.
#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/sim/line_fixture.h"

namespace simtest {
namespace {

using sim::Fault;
using PacketModeTest = LineTest;

// Reader 0 is there without AddReader. Its answer is 80 7F, sender 00, the request's 35, length 0A
// and the ten status bytes, fifteen bytes in all. Reading exactly that many and then finding the
// line quiet shows nothing follows the answer.
TEST_F(PacketModeTest, AnswersWithMarkerSenderAndTheRequestsSequence) {
  host->Write(CommandPacket(0, 0x35, {0x04}));
  Bytes expected = AnswerPacket(0, 0x35, EmptyReaderStatus(0));
  EXPECT_EQ(host->Read(expected.size()), expected);
  EXPECT_TRUE(host->ReadUntilQuiet().empty());

  std::vector<sim::ReceivedRequest> log = simulator.RequestLog(0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].mode, sim::WireMode::kPacket);
  EXPECT_EQ(log[0].sequence, 0x35);
  EXPECT_EQ(log[0].payload, Bytes{0x04});
  // The raw input is the six-byte command exactly as written, with nothing dropped or doubled.
  EXPECT_EQ(simulator.RawInput(), CommandPacket(0, 0x35, {0x04}));
}

TEST_F(PacketModeTest, ReassemblesAPacketArrivingByteByByte) {
  // A pause of the test itself longer than the inter-byte time-out would rightly drop the packet:
  // such an attempt proves nothing and is made again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each measured gap includes the write itself and the 5 ms sleep, so an undisturbed attempt
    // stays far below the 80 ms at which it is discarded.
    auto longestGap = std::chrono::steady_clock::duration::zero();
    auto last = std::chrono::steady_clock::now();
    for (uint8_t b : CommandPacket(0, 7, {0x06})) {
      host->Write({b});
      auto now = std::chrono::steady_clock::now();
      longestGap = std::max(longestGap, now - last);
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Bytes answer = host->ReadUntilQuiet();
    // The answer is read before this check so that a discarded attempt leaves nothing on the line
    // for the next one. Only the header is compared: 80 7F, sender 0, sequence 7.
    if (longestGap >= std::chrono::milliseconds(80)) continue;
    ASSERT_GE(answer.size(), 7u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), (Bytes{0x80, 0x7F, 0x00, 0x07}));
    return;
  }
  GTEST_SKIP() << "the machine kept pausing this test for longer than the inter-byte time-out";
}

// If the three stale bytes were kept, the next packet's 80 would be read as their sequence byte
// and its 00 as a zero length. The single logged request {04} shows they were dropped instead.
TEST_F(PacketModeTest, DropsAPartialPacketAfterTheInterByteTimeOut) {
  host->Write({0x80, 0x00, 0x7F});  // the rest never comes
  // The test relies on 250 ms outlasting the simulator's inter-byte time-out.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  host->Write(CommandPacket(0, 1, {0x04}));
  Bytes expected = AnswerPacket(0, 1, EmptyReaderStatus(0));
  EXPECT_EQ(host->ReadUntilQuiet(), expected);
  EXPECT_EQ(simulator.Requests(0), (std::vector<Bytes>{{0x04}}));
}

// Answers come in the order of the commands. The command for address 6, where no reader was added,
// gets no answer and is not counted as a request.
TEST_F(PacketModeTest, ReadersAtDifferentAddressesShareTheLine) {
  simulator.AddReader(5);
  host->Write(CommandPacket(5, 9, {0x04}));
  host->Write(CommandPacket(0, 10, {0x04}));
  host->Write(CommandPacket(6, 11, {0x04}));  // nobody at 6
  Bytes first = AnswerPacket(5, 9, EmptyReaderStatus(5));
  Bytes second = AnswerPacket(0, 10, EmptyReaderStatus(0));
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(host->ReadUntilQuiet(), both);
  EXPECT_EQ(simulator.Stats(5).requests, 1);
  EXPECT_EQ(simulator.Stats(0).requests, 1);
  EXPECT_EQ(simulator.Stats(6).requests, 0);

  simulator.RemoveReader(5);
  host->Write(CommandPacket(5, 12, {0x04}));
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
}

// A poll is command 02 with sequence 0. Polls to each of the 64 addresses draw no answer. Each
// poll is still counted per address, address 2 included though no reader was added there, and none
// enters the request log.
TEST_F(PacketModeTest, PollsAreCountedAndAnsweredOnlyWithAHeldAnswer) {
  simulator.AddReader(1);
  for (int destination = 0; destination < 64; ++destination) host->Write(PollPacket(static_cast<uint8_t>(destination)));
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
  EXPECT_EQ(simulator.Stats(1).polls, 1);
  EXPECT_EQ(simulator.Stats(2).polls, 1);
  EXPECT_TRUE(simulator.Requests(1).empty());

  // Reader 1's next answer is held 150 ms, so the poll written with the request finds nothing due.
  // The 250 ms first wait of the quiet read lets the answer fall due, yet reader 1 sends it only
  // once polled.
  simulator.InjectFault(1, Fault::kDelay, 1, 150);
  Bytes requestAndEarlyPoll = CommandPacket(1, 3, {0x04});  // one write: the poll comes before it is due
  Bytes poll = PollPacket(1);
  requestAndEarlyPoll.insert(requestAndEarlyPoll.end(), poll.begin(), poll.end());
  host->Write(requestAndEarlyPoll);
  EXPECT_TRUE(host->ReadUntilQuiet().empty());  // waits 250 ms: the answer falls due meanwhile
  host->Write(PollPacket(1));
  EXPECT_EQ(host->ReadUntilQuiet(), AnswerPacket(1, 3, EmptyReaderStatus(1)));
  host->Write(PollPacket(1));  // handed over once only
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
}

// Reader 0, unlike an addressed reader, sends the held answer on its own. The time bound sits 5 ms
// under the 120 ms delay.
TEST_F(PacketModeTest, ReaderZeroSendsAHeldAnswerWhenItFallsDue) {
  simulator.InjectFault(0, Fault::kDelay, 1, 120);
  auto start = std::chrono::steady_clock::now();
  host->Write(CommandPacket(0, 4, {0x04}));
  Bytes expected = AnswerPacket(0, 4, EmptyReaderStatus(0));
  EXPECT_EQ(host->Read(expected.size(), 2000), expected);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(115));
}

// The 200 ms quiet time is longer than the 100 ms delay, so a first answer still held would have
// shown up. Only sequence 2's answer comes, and it is undelayed because the fault counted one
// request.
TEST_F(PacketModeTest, ANewRequestDropsAHeldAnswer) {
  simulator.InjectFault(0, Fault::kDelay, 1, 100);
  Bytes twoRequests = CommandPacket(0, 1, {0x04});  // one write: the second comes before the first is due
  Bytes second = CommandPacket(0, 2, {0x04});
  twoRequests.insert(twoRequests.end(), second.begin(), second.end());
  host->Write(twoRequests);
  EXPECT_EQ(host->ReadUntilQuiet(250, 200), AnswerPacket(0, 2, EmptyReaderStatus(0)));
}

// Appends `second` to the copy taken of `first`.
Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Unlike kDelay, a late answer is not dropped by the next request. Both answers are fifteen bytes,
// so each Read takes exactly one of them whichever comes first.
TEST_F(PacketModeTest, ALateAnswerOfReaderZeroStillComesAfterANewCommand) {
  constexpr auto kLate = std::chrono::milliseconds(400);
  const Bytes lateAnswer = AnswerPacket(0, 1, EmptyReaderStatus(0));
  const Bytes newAnswer = AnswerPacket(0, 2, EmptyReaderStatus(0));
  simulator.InjectFault(0, Fault::kLateAnswer, 1, static_cast<int>(kLate.count()));
  auto start = std::chrono::steady_clock::now();
  host->Write(Joined(CommandPacket(0, 1, {0x04}), CommandPacket(0, 2, {0x04})));
  Bytes first = host->Read(newAnswer.size(), 2000);
  auto firstAt = std::chrono::steady_clock::now() - start;
  Bytes second = host->Read(lateAnswer.size(), 2000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kLate);
  EXPECT_TRUE(host->ReadUntilQuiet().empty());
  if (firstAt >= kLate) {
    // The machine held the reader up until the late answer was due: either order is right then.
    EXPECT_TRUE((first == newAnswer && second == lateAnswer) || (first == lateAnswer && second == newAnswer));
  } else {
    EXPECT_EQ(first, newAnswer) << "the new command is answered at once";
    EXPECT_EQ(second, lateAnswer) << "the late answer keeps its own request's sequence";
  }
}

TEST_F(PacketModeTest, ALateAnswerOfAnAddressedReaderGoesToAPollOrBeforeTheNextAnswer) {
  constexpr int kLateMs = 100;
  // Waits until the request reached the reader, then until its late answer is surely due.
  auto waitUntilDue = [&](int address) {
    // An ASSERT inside this lambda returns only from the lambda, not from the test. The 150 ms
    // sleep starts once the request is logged.
    ASSERT_TRUE(simulator.WaitForRequests(address, 1, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(kLateMs + 50));
  };

  // Not yet due: the next command is answered alone, and so is a poll (by silence).
  simulator.AddReader(1);
  // 600000 ms keeps reader 1's late answer from falling due during the test: request 3 stays held
  // while request 4 is answered at once.
  simulator.InjectFault(1, Fault::kLateAnswer, 1, 600000);
  host->Write(Joined(CommandPacket(1, 3, {0x04}), CommandPacket(1, 4, {0x04})));
  EXPECT_EQ(host->ReadUntilQuiet(), AnswerPacket(1, 4, EmptyReaderStatus(1)));
  host->Write(PollPacket(1));
  EXPECT_TRUE(host->ReadUntilQuiet().empty());

  // Due: a poll fetches it, once.
  simulator.AddReader(2);
  simulator.InjectFault(2, Fault::kLateAnswer, 1, kLateMs);
  host->Write(CommandPacket(2, 5, {0x04}));
  waitUntilDue(2);
  host->Write(PollPacket(2));
  EXPECT_EQ(host->ReadUntilQuiet(), AnswerPacket(2, 5, EmptyReaderStatus(2)));
  host->Write(PollPacket(2));
  EXPECT_TRUE(host->ReadUntilQuiet().empty());

  // Due and not polled for: it goes out before the next command's answer.
  simulator.AddReader(3);
  simulator.InjectFault(3, Fault::kLateAnswer, 1, kLateMs);
  host->Write(CommandPacket(3, 6, {0x04}));
  waitUntilDue(3);
  host->Write(CommandPacket(3, 7, {0x04}));
  EXPECT_EQ(host->ReadUntilQuiet(),
            Joined(AnswerPacket(3, 6, EmptyReaderStatus(3)), AnswerPacket(3, 7, EmptyReaderStatus(3))));
}

// With 60 ms between bytes, the first byte 80 arrives while fourteen are still to come, so the
// second command is written mid-trickle.
TEST_F(PacketModeTest, TrickleSendsTheAnswerAByteAtATime) {
  constexpr int kGapMs = 60;
  simulator.InjectFault(0, Fault::kTrickle, 1, kGapMs);
  const Bytes trickled = AnswerPacket(0, 8, EmptyReaderStatus(0));
  auto start = std::chrono::steady_clock::now();
  host->Write(CommandPacket(0, 8, {0x04}));
  Bytes got = host->Read(1, 2000);
  ASSERT_EQ(got, Bytes{0x80});
  // A command that comes meanwhile is answered after the trickle, not in the middle of it.
  host->Write(CommandPacket(0, 9, {0x04}));
  const Bytes next = AnswerPacket(0, 9, EmptyReaderStatus(0));
  // Fourteen trickled bytes remain, plus the fifteen-byte answer to sequence 9: 29 bytes within 5
  // s, though the trickle alone needs at least 14 × 60 = 840 ms.
  Bytes rest = host->Read(trickled.size() - 1 + next.size(), 5000);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, Joined(trickled, next));
  // The last trickled byte cannot have left before (n - 1) gaps.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kGapMs) * (trickled.size() - 1));
}

// A fault, its value, and the exact bytes the host should see for the first request after arming
// it.
struct PacketFaultCase {
  const char* name;
  Fault fault;
  int value;
  Bytes expected;  // for sequence 0x21 on an empty reader 0
};

// Drops the first `front` bytes; `front` must not exceed the size.
Bytes Cut(Bytes bytes, size_t front) { return Bytes(bytes.begin() + static_cast<long>(front), bytes.end()); }

TEST_F(PacketModeTest, EachFaultShapesTheNextAnswerOnly) {
  const Bytes good = AnswerPacket(0, 0x21, EmptyReaderStatus(0));
  // Byte 3 is the sequence, so this case differs from the good answer there alone, with 22 in
  // place of 21.
  Bytes wrongSequence = good;
  wrongSequence[3] = 0x22;
  const PacketFaultCase cases[] = {
      {"lose 80", Fault::kLoseHeader80, 0, Cut(good, 1)},
      {"lose 80 7F", Fault::kLoseHeader807F, 0, Cut(good, 2)},
      {"wrong sequence", Fault::kWrongSequence, 0, wrongSequence},
      {"zero length", Fault::kZeroLength, 0, {0x80, 0x7F, 0x00, 0x21, 0x00}},
      {"silence", Fault::kSilence, 0, {}},
      // The length byte promises 255 data bytes; only the first few of the answer come.
      {"short answer", Fault::kShortAnswer, 0, {0x80, 0x7F, 0x00, 0x21, 0xFF, 0x04, 0x00, 0x0B}},
      {"short answer of 1", Fault::kShortAnswer, 1, {0x80, 0x7F, 0x00, 0x21, 0xFF, 0x04}},
      // DLE-mode faults wait, armed, for a DLE-mode exchange.
      {"corrupt check", Fault::kCorruptCheck, 0, good},
      {"nak", Fault::kNak, 0, good},
      {"no ack", Fault::kNoAck, 0, good},
      {"bad escape", Fault::kBadEscape, 0, good},
      {"stall", Fault::kStall, 0, good},
  };
  for (const PacketFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // DLE-mode faults stay armed after a packet exchange, so without this clear they would still
    // be pending when the next case arms its own fault.
    simulator.ClearFaults(0);
    simulator.InjectFault(0, c.fault, 1, c.value);
    host->Write(CommandPacket(0, 0x21, {0x04}));
    EXPECT_EQ(host->ReadUntilQuiet(), c.expected);
    if (c.fault == Fault::kCorruptCheck || c.fault == Fault::kNak || c.fault == Fault::kNoAck ||
        c.fault == Fault::kBadEscape || c.fault == Fault::kStall) {
      continue;
    }
    // A second identical request must come back whole, showing the count of one was spent on the
    // first.
    host->Write(CommandPacket(0, 0x21, {0x04}));
    EXPECT_EQ(host->ReadUntilQuiet(), good) << "the fault lasted beyond its count";
  }
}

// Exactly 40 bytes precede the answer and none of them is 80, so a host hunting for a packet start
// cannot begin inside the garbage.
TEST_F(PacketModeTest, GarbageComesBeforeTheAnswerAndHoldsNoPacketStart) {
  simulator.InjectFault(0, Fault::kGarbage, 1, 40);
  host->Write(CommandPacket(0, 2, {0x04}));
  Bytes good = AnswerPacket(0, 2, EmptyReaderStatus(0));
  Bytes got = host->ReadUntilQuiet();
  ASSERT_EQ(got.size(), 40 + good.size());
  EXPECT_EQ(Cut(got, 40), good);
  for (size_t i = 0; i < 40; ++i) EXPECT_NE(got[i], 0x80) << "at " << i;
}

// The length byte says FF, that is 255, yet 300 data bytes follow the five-byte header, 305 bytes
// in all.
TEST_F(PacketModeTest, OversizeAnswerSendsMoreThanItsLengthByteAllows) {
  simulator.InjectFault(0, Fault::kOversizeAnswer);
  host->Write(CommandPacket(0, 2, {0x04}));
  Bytes got = host->ReadUntilQuiet();
  ASSERT_EQ(got.size(), 5u + 300u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), (Bytes{0x80, 0x7F, 0x00, 0x02, 0xFF}));
}

// A count of two silences requests 1 and 2. The third is answered, and all three are counted, the
// silenced ones too.
TEST_F(PacketModeTest, AFaultWithACountActsOnThatManyRequests) {
  simulator.InjectFault(0, Fault::kSilence, 2);
  for (uint8_t sequence = 1; sequence <= 2; ++sequence) {
    host->Write(CommandPacket(0, sequence, {0x04}));
    EXPECT_TRUE(host->ReadUntilQuiet().empty());
  }
  host->Write(CommandPacket(0, 3, {0x04}));
  EXPECT_EQ(host->ReadUntilQuiet(), AnswerPacket(0, 3, EmptyReaderStatus(0)));
  EXPECT_EQ(simulator.Stats(0).requests, 3);
}

}  // namespace
}  // namespace simtest
