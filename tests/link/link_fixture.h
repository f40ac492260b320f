// A simulated reader on a pseudo-terminal, mapped to a COM port in a private brevon.ini.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/brevon.h"
#include "sim/simulator.h"
#include "tests/support/simulated_reader_test.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

constexpr int kPort = 3;  // COM3 is mapped to the simulator's line

class LinkTest : public testsupport::SimulatedReaderTest {
 protected:
  LinkTest() : SimulatedReaderTest(kPort) {}

  // Opens `address` on COM3 at 19200 baud; fails the test on a negative result.
  int Open(int address, int flags) { return OpenChannel(address, flags); }
  // Synchronous request; returns the result and leaves the answer in `answer`.
  int Send(int handle, const Bytes& payload, Bytes* answer, int timeoutMs = 1000);
  // Polls an asynchronous channel until ICC_GetResponse is no longer 0 (or `timeoutMs` passed).
  int Collect(int handle, Bytes* answer, int timeoutMs = 2000);
  // Trace file contents of COM3.
  std::string TraceText() const;
  // Descriptors and threads of this process.
  static int OpenDescriptors();
  static int Threads();
};

}  // namespace linktest
