// The readers on one line and what the line recorded, shared between the serving thread and the
// simulator's callers under one lock.
#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/faults.h"
#include "sim/reader.h"
#include "sim/simulator.h"

namespace sim {

// What the reader made of one request: the answer payload (answer records in packet mode, a
// status answer in DLE mode) and the faults that shape its transmission.
struct RequestOutcome {
  std::vector<uint8_t> answer;
  AnswerFaults faults;
};

class ReaderBank {
 public:
  static constexpr size_t kMaxLoggedRequests = 4096;  // per address, the latest kept
  static constexpr size_t kMaxRawInput = 1 << 20;      // bytes, the latest kept

  ReaderBank();  // reader 0 is present

  void AddReader(int address);
  void RemoveReader(int address);
  // Runs `action` on the reader at `address` under the lock; false when there is none.
  bool WithReader(int address, const std::function<void(Reader&)>& action);

  // Serving-thread side.
  // Executes a request for `address`: logs it, takes the faults that act on it, runs the payload
  // (unless it is to be refused with NAK). None when no reader answers at that address.
  std::optional<RequestOutcome> HandleRequest(int address, WireMode mode, uint8_t sequence,
                                              std::span<const uint8_t> payload);
  // Consumes one count of a fault taken outside requests (openings, transmissions); false when not
  // armed or no reader is there.
  bool TakeFault(int address, Fault fault);
  bool HasReader(int address) const;
  void CountPoll(int address);
  void CountNak(int address);
  void RecordInput(std::span<const uint8_t> bytes);

  // Caller side.
  std::vector<ReceivedRequest> RequestLog(int address) const;
  std::vector<uint8_t> RawInput() const;
  LineStats Stats(int address) const;
  void ClearLog();
  bool WaitForRequests(int address, size_t count, int timeoutMs);

 private:
  struct AddressLog {
    std::deque<ReceivedRequest> requests;
    LineStats stats{};
  };
  static bool ValidAddress(int address) { return address >= 0 && address <= 31; }

  mutable std::mutex mutex_;
  std::condition_variable requestArrived_;
  std::array<std::unique_ptr<Reader>, 32> readers_;
  std::array<AddressLog, 32> logs_;
  std::deque<uint8_t> rawInput_;
};

}  // namespace sim
