// The simulated reader on a pseudo-terminal, mapped to COM4 in a private brevon.ini, with the
// channels a card test opens on it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/simulator.h"
#include "tests/support/simulated_reader_test.h"

namespace cardtest {

using Bytes = std::vector<uint8_t>;

constexpr int kPort = 4;
constexpr int kTimeoutMs = 1000;

// One call of a table: what it is, the call, its result and (for the packet tables) the packet the
// reader receives.
struct CallCase {
  const char* what;
  std::function<int()> call;
  int result;
  Bytes packet = {};
};

// One call of a table and the answer the reader gives it (answer records, sent as they are).
struct AnsweredCase {
  const char* what;
  Bytes answer;
  std::function<int()> call;
  int result;
};

class CardTest : public testsupport::SimulatedReaderTest {
 protected:
  CardTest() : SimulatedReaderTest(kPort) {}

  // Opens reader 0 on COM4 at 19200 baud with `flags` (BREVON_FLAG_*); fails the test on a
  // negative result. Closed by TearDown.
  int Open(int flags = 0) { return OpenChannel(0, flags); }
  // The payload of the only request received since the log was last cleared.
  Bytes OnlyRequest() const;
  // Each call returns its result and sends exactly its packet, in one request.
  void ExpectPackets(std::span<const CallCase> cases);
  // Each call returns its result, and none of them sends anything.
  void ExpectRefusedUnsent(std::span<const CallCase> cases);
  // Each call, answered by reader 0 with its answer, returns its result.
  void ExpectResultsOfAnswers(std::span<const AnsweredCase> cases);
};

// A card test with a `Model` card (made by NewCard) in reader 0's contact slot and a synchronous
// channel `h_` on the reader.
template <typename Model>
class CardInSlotTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    card_ = NewCard();
    sim_.InsertCard(0, card_);
    h_ = Open();
  }
  virtual std::shared_ptr<Model> NewCard() { return std::make_shared<Model>(); }

  std::shared_ptr<Model> card_;
  int h_ = 0;
};

// Calls `call` every 5 ms until it returns something other than 0 or `limitMs` passed (an
// asynchronous channel's polling); counts the 0s into `*pendingCalls`.
template <typename Call>
int PollUntilDone(Call call, int limitMs, int* pendingCalls) {
  const uint32_t end = platform::TickCount() + static_cast<uint32_t>(limitMs);
  int result = 0;
  while ((result = call()) == 0 && !platform::TickPassed(end, platform::TickCount())) {
    ++*pendingCalls;
    platform::SleepMs(5);
  }
  return result;
}

}  // namespace cardtest
