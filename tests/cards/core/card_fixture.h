// The simulated reader on a pseudo-terminal, mapped to COM4 in a private brevon.ini, with the
// channels a card test opens on it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/simulator.h"
#include "tests/support/simulated_reader_test.h"

namespace cardtest {

using Bytes = std::vector<uint8_t>;

constexpr int kPort = 4;
constexpr int kTimeoutMs = 1000;

class CardTest : public testsupport::SimulatedReaderTest {
 protected:
  CardTest() : SimulatedReaderTest(kPort) {}

  // Opens reader 0 on COM4 at 19200 baud with `flags` (BREVON_FLAG_*); fails the test on a
  // negative result. Closed by TearDown.
  int Open(int flags = 0) { return OpenChannel(0, flags); }
  // The payload of the only request received since the log was last cleared.
  Bytes OnlyRequest() const;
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
