// The simulated reader on a pseudo-terminal (COM6 in a private brevon.ini), run in a private
// folder that also holds the log file, with the channels a contactless test opens on it.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "link/brevon.h"
#include "sim/simulator.h"
#include "tests/support/simulated_reader_test.h"

namespace contactlesstest {

using Bytes = std::vector<uint8_t>;

constexpr int kPort = 6;
constexpr int kTimeoutMs = 1000;

class ContactlessTest : public testsupport::SimulatedReaderTest {
 protected:
  ContactlessTest() : SimulatedReaderTest(kPort, true) {}

  // Opens reader 0 with `flags` (BREVON_FLAG_*); fails the test on a negative result.
  int Open(int flags) { return OpenChannel(0, flags); }
  int OpenDle() { return Open(BREVON_FLAG_DLE); }
  // The payload of the latest request (empty when there was none).
  Bytes LastRequest() const;
  // The log file's text since the last ClearLogFile.
  std::string LogText() const { return FolderFileText("logBREVON.txt"); }
  void ClearLogFile() const;
};

// Calls `call` every 2 ms until it returns something other than 0 or `timeoutMs` passes; returns
// the last result and the number of calls in `*calls` (when given).
template <typename Call>
int PollUntilAnswered(Call&& call, int timeoutMs, int* calls = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int result = 0;
  int n = 0;
  do {
    result = call();
    ++n;
    if (result != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < deadline);
  if (calls) *calls = n;
  return result;
}

}  // namespace contactlesstest
