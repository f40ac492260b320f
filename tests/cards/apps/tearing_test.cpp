// Updates of the stored value torn by power loss: for every write an update makes, the card loses
// power in the middle of that write (half its bytes landed). Re-presented, the card must still
// give the old or the new value, never lose it, and the read must leave both copies good.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "cards/caldrenix.h"
#include "sim/cards/secure_memory_card.h"
#include "sim/cards/three_wire_card.h"
#include "sim/cards/two_wire_card.h"
#include "tests/cards/core/card_fixture.h"

namespace cardtest {
namespace {

enum class Kind { kTwoWire, kThreeWire, kSecureMemory };
enum class Update { kCredit, kDebit, kOneCallCredit, kSmwaDebit };

struct TearCase {
  const char* name;
  Kind kind;
  Update update;
  int64_t delta;  // hundredths the update adds
};

constexpr int64_t kPurseStart = 500;  // hundredths
constexpr int kPurseValue = 96;
constexpr int kPurseBackup = 80;
constexpr int kSmwaStart = 1050;
constexpr int kSmwaPrimary = 16;
constexpr int kSmwaBackup = 32;
constexpr int kRecordLength = 16;

class TearingTest : public CardTest, public testing::WithParamInterface<TearCase> {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    // Any card, for the channel to open on.
    sim_.InsertCard(0, std::make_shared<sim::TwoWireCard>());
    h_ = Open();
  }

  bool Smwa() const { return GetParam().kind == Kind::kSecureMemory; }
  int64_t Start() const { return Smwa() ? kSmwaStart : kPurseStart; }

  // A fresh card of the case's kind holding the starting value, presented and ready to update.
  void Prepare() {
    two_.reset();
    three_.reset();
    smwa_.reset();
    switch (GetParam().kind) {
      case Kind::kTwoWire:
        two_ = std::make_shared<sim::TwoWireCard>(std::array<uint8_t, 3>{0x5C, 0x5C, 0x5C});
        break;
      case Kind::kThreeWire:
        three_ = std::make_shared<sim::ThreeWireCard>(std::array<uint8_t, 2>{0x5C, 0x5C});
        break;
      case Kind::kSecureMemory:
        smwa_ = std::make_shared<sim::SecureMemoryCard>();
        break;
    }
    Insert();
    if (Smwa()) {
      SMWA_OpenKeys(0x37, 0x5A);
      const int32_t reference = 9;
      ASSERT_EQ(SMWA_VerifyAndPersonalize(h_, 123, 'A', "Ana Lima", kSmwaStart, &reference), 0);
      ASSERT_EQ(SMWA_VerifyCard(h_), 0);
      return;
    }
    ASSERT_EQ(ICC_PURSE_FormatCard(h_, "Ana Lima", "Rua Nova 5", 1, kTimeoutMs), 0);
    Reinsert();
    ASSERT_EQ(ICC_PURSE_Validate(h_, kTimeoutMs), 0);
    ASSERT_EQ(ICC_PURSE_AddValue(h_, 0, 5, 0, 0, kTimeoutMs), 0);
    if (GetParam().update == Update::kOneCallCredit) Reinsert();
  }
  void Insert() {
    if (two_) sim_.InsertCard(0, two_);
    if (three_) sim_.InsertCard(0, three_);
    if (smwa_) sim_.InsertCard(0, smwa_);
  }
  void Reinsert() {
    sim_.RemoveCard(0);
    Insert();
  }
  // Takes the card out, puts it back and presents it as the application requires.
  void Represent() {
    Reinsert();
    switch (GetParam().update) {
      case Update::kCredit:
      case Update::kDebit:
        ASSERT_EQ(ICC_PURSE_Validate(h_, kTimeoutMs), 0);
        break;
      case Update::kOneCallCredit:
        break;  // every one-call function validates the card itself
      case Update::kSmwaDebit:
        ASSERT_EQ(SMWA_VerifyCard(h_), 0);
        break;
    }
  }
  sim::WriteTear& Tearing() {
    if (two_) return two_->Tearing();
    if (three_) return three_->Tearing();
    return smwa_->Tearing();
  }

  // Runs the case's update: true when it reports success.
  bool Run() {
    const int64_t delta = GetParam().delta;
    const int64_t size = delta < 0 ? -delta : delta;
    const uint8_t sign = delta < 0 ? 0x80 : 0;
    const auto units = static_cast<int32_t>(size / 100);
    const auto hundredths = static_cast<int16_t>(size % 100);
    switch (GetParam().update) {
      case Update::kCredit:
      case Update::kDebit:
        return ICC_PURSE_AddValue(h_, 0, units, hundredths, sign, kTimeoutMs) == 0;
      case Update::kOneCallCredit:
        return AddValueVMCC(h_, 0, 0, 7, units, hundredths, sign, kTimeoutMs) == 0;
      case Update::kSmwaDebit:
        return SMWA_AddDataValue(h_, static_cast<int32_t>(delta), 10, nullptr, nullptr) == 1;
    }
    return false;
  }
  // The stored value in hundredths; fails the test when the card does not give it.
  int64_t Value() {
    if (Smwa()) {
      int32_t value = 0;
      EXPECT_EQ(SMWA_GetDataValue(h_, &value, nullptr, nullptr, nullptr), 1);
      return value;
    }
    int32_t units = 0;
    int16_t hundredths = 0;
    const int r = GetParam().update == Update::kOneCallCredit
                      ? GetValueVMCC(h_, 0, 0, 0, &units, &hundredths, kTimeoutMs)
                      : ICC_PURSE_GetValue(h_, 0, &units, &hundredths, kTimeoutMs);
    EXPECT_EQ(r, 0);
    return int64_t{units} * 100 + hundredths;
  }
  // The two copies of the value record as the card holds them.
  std::pair<Bytes, Bytes> Copies() const {
    Bytes memory;
    int primary = kPurseValue;
    int backup = kPurseValue + kPurseBackup;
    if (two_) memory = two_->MainMemory();
    if (three_) memory = three_->Memory();
    if (smwa_) {
      memory = smwa_->UserZone(0);
      primary = kSmwaPrimary;
      backup = kSmwaBackup;
    }
    return {Bytes(memory.begin() + primary, memory.begin() + primary + kRecordLength),
            Bytes(memory.begin() + backup, memory.begin() + backup + kRecordLength)};
  }
  // The writes one untorn update makes, counted by the card.
  int WritesOfOneUpdate() {
    Prepare();
    Tearing().ResetCount();
    EXPECT_TRUE(Run());
    const int writes = Tearing().Writes();
    EXPECT_EQ(Value(), Start() + GetParam().delta);
    return writes;
  }

  std::shared_ptr<sim::TwoWireCard> two_;
  std::shared_ptr<sim::ThreeWireCard> three_;
  std::shared_ptr<sim::SecureMemoryCard> smwa_;
  int h_ = 0;
};

TEST_P(TearingTest, EveryTornWriteKeepsOldOrNewValue) {
  const int writes = WritesOfOneUpdate();
  ASSERT_GT(writes, 0);
  const int64_t before = Start();
  const int64_t after = Start() + GetParam().delta;
  std::ostringstream table;
  table << GetParam().name << " (" << writes << " writes):";
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE("torn write " + std::to_string(n));
    Prepare();
    Tearing().Arm(n);
    EXPECT_FALSE(Run()) << "a torn update reported as success";
    Represent();
    const int64_t value = Value();
    EXPECT_TRUE(value == before || value == after) << value;
    table << " " << n << "=" << (value == before ? "old" : value == after ? "new" : "LOST");
    const auto [primary, backup] = Copies();
    EXPECT_EQ(primary, backup) << "the read repaired the damaged copy";
    EXPECT_EQ(Value(), value);
  }
  std::cout << table.str() << "\n";
}

// A second update torn after a first one: whatever copy the first tear damaged, the second tear
// (at any of its writes) still leaves a value behind.
TEST_P(TearingTest, TwoTornUpdatesInARowKeepTheValue) {
  const int writes = WritesOfOneUpdate();
  for (int first = 1; first <= writes; ++first) {
    for (int second = 1; second <= writes; ++second) {
      SCOPED_TRACE("torn writes " + std::to_string(first) + " then " + std::to_string(second));
      Prepare();
      Tearing().Arm(first);
      EXPECT_FALSE(Run());
      Represent();
      const int64_t middle = Value();
      Tearing().Arm(second);
      Run();
      Represent();
      const int64_t value = Value();
      EXPECT_TRUE(value == middle || value == middle + GetParam().delta) << value;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Updates, TearingTest,
    testing::Values(TearCase{"TwoWireCredit", Kind::kTwoWire, Update::kCredit, 275},
                    TearCase{"TwoWireDebit", Kind::kTwoWire, Update::kDebit, -125},
                    TearCase{"ThreeWireCredit", Kind::kThreeWire, Update::kCredit, 275},
                    TearCase{"ThreeWireDebit", Kind::kThreeWire, Update::kDebit, -125},
                    TearCase{"OneCallCreditTwoWire", Kind::kTwoWire, Update::kOneCallCredit, 150},
                    TearCase{"OneCallCreditThreeWire", Kind::kThreeWire, Update::kOneCallCredit, 150},
                    TearCase{"SmwaDebit", Kind::kSecureMemory, Update::kSmwaDebit, -300}),
    [](const testing::TestParamInfo<TearCase>& info) { return info.param.name; });

}  // namespace
}  // namespace cardtest
