// The simulated reader on a pseudo-terminal, mapped to COM<port> in a brevon.ini of a private
// folder (which also receives the trace files), and the channels a test opens on it, closed
// after the test. The link, card and contactless test fixtures build on it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

class SimulatedReaderTest : public ::testing::Test {
 protected:
  // `port`: the COM number the simulator's line is mapped to. `runInFolder`: the test runs with
  // the private folder as its current folder, where the link writes its log file.
  explicit SimulatedReaderTest(int port, bool runInFolder = false) : port_(port), runInFolder_(runInFolder) {}

  void SetUp() override;
  void TearDown() override;

  // Opens reader `address` on the port at 19200 baud with `flags` (BREVON_FLAG_*); fails the test
  // on a negative result. Closed by TearDown.
  int OpenChannel(int address, int flags);
  // Payloads reader 0 received, polls excluded.
  std::vector<Bytes> Requests() const { return sim_.Requests(0); }
  // The text of file `name` in the private folder; empty when it does not exist.
  std::string FolderFileText(const std::string& name) const;

  sim::Simulator sim_;
  std::string folder_;
  std::string ini_;
  std::vector<int> handles_;

 private:
  const int port_;
  const bool runInFolder_;
  std::string previousFolder_;
};

}  // namespace testsupport
