// A card for the reader's tests: fixed answers-to-reset and a scripted 0x40 answer, recording what
// the reader asked of it.
#pragma once
#include <iterator>
#include <optional>
#include <vector>

#include "sim/card.h"

namespace simtest {

// A card test double: a reset returns one of two optional answers-to-reset, chosen by the reset
// kind. It counts resets and power-offs, and it logs every synchronous record it accepts.
class FakeCard : public sim::Card {
 public:
  std::string Family() const override { return "fake"; }
  std::optional<std::vector<uint8_t>> Reset(sim::ResetKind kind) override {
    ++resets;
    // A synchronous reset returns `synchronousAtr`; any other kind returns `asynchronousAtr`,
    // which is empty unless a test sets it.
    return kind == sim::ResetKind::kSynchronous ? synchronousAtr : asynchronousAtr;
  }
  void PowerOff() override { ++powerOffs; }
  std::optional<std::vector<uint8_t>> ExecuteSynchronous(std::span<const uint8_t> record) override {
    // With `takesSynchronous` off, the record is neither logged nor answered.
    if (!takesSynchronous) return std::nullopt;
    records.emplace_back(record.begin(), record.end());
    // Returns the same scripted answer whatever the record holds.
    return synchronousAnswer;
  }

  static constexpr uint8_t kTwoWireAtr[] = {0xA2, 0x13, 0x10, 0x91};
  static constexpr uint8_t kReadAnswer[] = {0x40, 0x02, 0xAB, 0xCD};

  std::optional<std::vector<uint8_t>> synchronousAtr = std::vector<uint8_t>(std::begin(kTwoWireAtr), std::end(kTwoWireAtr));
  std::optional<std::vector<uint8_t>> asynchronousAtr;
  bool takesSynchronous = true;
  std::vector<uint8_t> synchronousAnswer = std::vector<uint8_t>(std::begin(kReadAnswer), std::end(kReadAnswer));
  std::vector<std::vector<uint8_t>> records;
  int resets = 0;
  int powerOffs = 0;
};

}  // namespace simtest
