// The simulator's life cycle, logs, cards changed while it runs, fault names and the console.
#include <chrono>
#include <thread>

#include "sim/console.h"
#include "sim/faults.h"
#include "tests/sim/fake_card.h"
#include "tests/sim/line_fixture.h"

namespace simtest {
namespace {

using sim::Fault;
using SimulatorTest = LineTest;

// A second Start while running returns EALREADY. Stop hangs up the host's open descriptor, which
// poll reports within a second. The restart makes a new device, so the host is reopened, while
// reader 4 and its armed silence carry over.
TEST_F(SimulatorTest, StopTakesTheLineAwayAndStartOpensANewOne) {
  EXPECT_EQ(simulator.Start(), EALREADY);
  simulator.AddReader(4);
  simulator.InjectFault(4, Fault::kSilence);
  simulator.Stop();
  EXPECT_TRUE(simulator.DevicePath().empty());

  pollfd p{host->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  uint8_t byte;
  EXPECT_LE(::read(host->fd(), &byte, 1), 0);

  ASSERT_EQ(simulator.Start(), 0);
  host = std::make_unique<HostLine>(simulator.DevicePath());
  ASSERT_TRUE(host->ok());
  host->Write(CommandPacket(4, 1, {0x04}));
  EXPECT_TRUE(host->ReadUntilQuiet().empty()) << "the armed fault survives the restart";
  host->Write(CommandPacket(4, 2, {0x04}));
  EXPECT_EQ(host->ReadUntilQuiet(), AnswerPacket(4, 2, EmptyReaderStatus(4)));
}

// Closing the host end and reopening the same path 50 ms later leaves the line answering.
TEST_F(SimulatorTest, TheLineOutlivesTheHostClosingAndReopeningIt) {
  host.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  host = std::make_unique<HostLine>(simulator.DevicePath());
  ASSERT_TRUE(host->ok());
  host->Write(CommandPacket(0, 1, {0x04}));
  EXPECT_EQ(host->ReadUntilQuiet(), AnswerPacket(0, 1, EmptyReaderStatus(0)));
}

// With nothing sent, a 30 ms wait returns false. The writer starts after 30 ms, and both of its
// requests are logged in order.
TEST_F(SimulatorTest, WaitForRequestsWakesWhenTheyArriveAndTimesOutOtherwise) {
  EXPECT_FALSE(simulator.WaitForRequests(0, 1, 30));
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    host->Write(CommandPacket(0, 1, {0x04}));
    host->Write(CommandPacket(0, 2, {0x06}));
  });
  EXPECT_TRUE(simulator.WaitForRequests(0, 2, 5000));
  writer.join();
  EXPECT_EQ(simulator.Requests(0), (std::vector<Bytes>{{0x04}, {0x06}}));

  // ClearLog empties the requests, the raw input and the counters, so a wait for one request with
  // no time left returns false at once.
  simulator.ClearLog();
  EXPECT_TRUE(simulator.Requests(0).empty());
  EXPECT_TRUE(simulator.RawInput().empty());
  EXPECT_EQ(simulator.Stats(0).requests, 0);
  EXPECT_FALSE(simulator.WaitForRequests(0, 1, 0));
}

// The changer thread swaps the card, SAM slot 1 and the field as fast as it can while fifty
// requests pass. Each answer must still carry its request's sequence and as many data bytes as its
// length byte says.
TEST_F(SimulatorTest, CardsComeAndGoWhileTheLineServes) {
  auto card = std::make_shared<FakeCard>();
  std::atomic<bool> done{false};
  std::thread changer([&] {
    while (!done.load()) {
      simulator.InsertCard(0, card);
      simulator.InsertSam(0, 1, card);
      simulator.PlaceInField(0, card);
      simulator.RemoveCard(0);
      simulator.RemoveSam(0, 1);
      simulator.ClearField(0);
      std::this_thread::yield();
    }
  });
  for (uint8_t sequence = 1; sequence <= 50; ++sequence) {
    host->Write(CommandPacket(0, sequence, {0x04, 0x37}));
    Bytes header = host->Read(5, 1000);
    ASSERT_EQ(header.size(), 5u);
    EXPECT_EQ(header[3], sequence);
    EXPECT_EQ(host->Read(header[4], 1000).size(), header[4]);
  }
  done = true;
  changer.join();

  // Byte 6 is byte 1 of the status record after the five-byte header, which is 02 with a card
  // inserted.
  simulator.InsertCard(0, card);
  host->Write(CommandPacket(0, 60, {0x04}));
  Bytes answer = host->ReadUntilQuiet();
  ASSERT_GE(answer.size(), 7u);
  EXPECT_EQ(answer[6], 0x02);
}

// Address 7 has no reader, -1 and 32 are out of range, and SAM slots -1 and kSamSlotCount lie
// outside the slots. None of these calls changes reader 0's answer.
TEST_F(SimulatorTest, CallsForAMissingReaderOrBadAddressChangeNothing) {
  for (int address : {-1, 7, 32}) {
    simulator.InjectFault(address, Fault::kSilence);
    simulator.InsertCard(address, std::make_shared<FakeCard>());
    simulator.RemoveReader(address);
    EXPECT_TRUE(simulator.Requests(address).empty());
    EXPECT_EQ(simulator.Stats(address).requests, 0);
  }
  simulator.InsertSam(0, sim::Simulator::kSamSlotCount, std::make_shared<FakeCard>());
  simulator.InsertSam(0, -1, std::make_shared<FakeCard>());
  host->Write(CommandPacket(0, 1, {0x04}));
  EXPECT_EQ(host->ReadUntilQuiet(), AnswerPacket(0, 1, EmptyReaderStatus(0)));
}

// Every name FaultName gives parses back to its own fault. The k prefix, CamelCase without it and
// upper snake case are accepted too, while a near miss and the empty string are not.
TEST(FaultNames, ParseInEveryWrittenForm) {
  for (int i = 0; i < sim::kFaultCount; ++i) {
    Fault fault = static_cast<Fault>(i);
    EXPECT_EQ(sim::FaultFromName(sim::FaultName(fault)), fault) << sim::FaultName(fault);
  }
  EXPECT_EQ(sim::FaultFromName("kDelay"), Fault::kDelay);
  EXPECT_EQ(sim::FaultFromName("LoseHeader807F"), Fault::kLoseHeader807F);
  EXPECT_EQ(sim::FaultFromName("LOSE_HEADER_80"), Fault::kLoseHeader80);
  EXPECT_FALSE(sim::FaultFromName("delays").has_value());
  EXPECT_FALSE(sim::FaultFromName("").has_value());
}

TEST(Console, RepliesToEachCommand) {
  sim::Simulator simulator;
  struct Case {
    const char* line;
    const char* reply;
    bool quit;
  } cases[] = {
      {"reader add 4", "ok", false},
      {"fault 4 delay 2 300", "ok", false},
      {"fault 4 kGarbage", "ok", false},
      {"fault 4 late-answer 1 1500", "ok", false},
      {"fault 4 trickle 1 1000", "ok", false},
      {"fault 4 short-answer", "ok", false},
      {"fault 4 stall 3", "ok", false},
      {"fault 4 clear", "ok", false},
      {"stats 4", "requests=0 polls=0 naks=0", false},
      {"reader remove 4", "ok", false},
      {"fault 32 delay", "error: reader address must be 0..31", false},
      {"fault 0 bogus", "error: unknown fault 'bogus'", false},
      {"fault 0 delay 0", "error: count must be 1..1000000", false},
      {"fault 0 delay 1 -5", "error: value must be 0..600000", false},
      {"reader ack 0 packet", "ok", false},
      {"reader ack 0 record", "ok", false},
      {"reader ack 0 sometimes", "error: usage: reader ack <addr> packet|record", false},
      {"reader ack 40 packet", "error: reader address must be 0..31", false},
      {"reader move 1", "error: usage: reader add|remove <addr> | reader ack <addr> packet|record", false},
      {"dance", "error: unknown command 'dance'", false},
      {"   ", "", false},
      {"quit", "ok", true},
  };
  for (const Case& c : cases) {
    sim::ConsoleReply reply = sim::RunConsoleCommand(simulator, c.line);
    EXPECT_EQ(reply.text, c.reply) << c.line;
    EXPECT_EQ(reply.quit, c.quit) << c.line;
  }
}

}  // namespace
}  // namespace simtest
