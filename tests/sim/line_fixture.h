// A started simulator with the host end of its line open.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "sim/simulator.h"
#include "tests/sim/host_line.h"

namespace simtest {

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(simulator.Start(), 0);
    host = std::make_unique<HostLine>(simulator.DevicePath());
    ASSERT_TRUE(host->ok());
  }

  sim::Simulator simulator;
  std::unique_ptr<HostLine> host;  // declared after the simulator: closed before it stops
};

// The answer records of a status request on an empty reader at `address`.
inline Bytes EmptyReaderStatus(uint8_t address) {
  return {0x04, 0x00, 0x0B, 0x06, 0x00, address, 0x00, 0x00, 0x00, 0x00};
}

}  // namespace simtest
