// Card-type detection and memory access by card type, against both simulated memory cards.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <numeric>

#include "cards/caldrenix.h"
#include "cards/memory/card_type_routing.h"
#include "sim/cards/three_wire_card.h"
#include "sim/cards/two_wire_card.h"
#include "tests/cards/core/card_fixture.h"

namespace cardtest {
namespace {

using namespace caldrenix;

// A card that only answers the synchronous reset, with any answer-to-reset.
class AnswerOnlyCard : public sim::Card {
 public:
  // Tests DetectCardType and the ...ByCardType routing calls against simulated two-wire and
  // three-wire cards. It also uses AnswerOnlyCard, which answers a synchronous reset with the
  // answer-to-reset it was built with and gives no answer to any other reset kind. RoutingTest is
  // parameterised by kFamilies. Its SetUp inserts a fresh card from the row's factory before
  // opening the handle, so each test starts with a locked card holding the row's psc. Results,
  // bytes read back and the request log show which calls reach the card and which are refused
  // before sending.
  explicit AnswerOnlyCard(Bytes atr) : atr_(std::move(atr)) {}
  std::string Family() const override { return "answer-only"; }
  std::optional<std::vector<uint8_t>> Reset(sim::ResetKind kind) override {
    if (kind != sim::ResetKind::kSynchronous) return std::nullopt;
    return atr_;
  }

 private:
  Bytes atr_;
};

TEST_F(CardTest, DetectCardTypeFromTheAnswerToReset) {
  const int h = Open();
  struct Case {
    const char* what;
    std::shared_ptr<sim::Card> card;
    int type;
  };
  // A recognised answer-to-reset gives its type constant, and a processor-card pattern or a
  // too-short answer gives -15. A failed reset on an empty slot gives -16, and a reset that times
  // out gives -1.
  const Case cases[] = {
      {"two-wire", std::make_shared<sim::TwoWireCard>(), kTwoWireCard},
      {"three-wire", std::make_shared<sim::ThreeWireCard>(), kThreeWireCard},
      {"secure memory", std::make_shared<AnswerOnlyCard>(Bytes{0x2C, 0xAA, 0x55, 0xA1, 0x00}), kSecureMemoryCard},
      {"processor-card pattern", std::make_shared<AnswerOnlyCard>(Bytes{0x3B, 0x13, 0x10, 0x91}), -15},
      {"answer-to-reset too short", std::make_shared<AnswerOnlyCard>(Bytes{0xA2, 0x13}), -15},
      {"no card: the reset fails", nullptr, -16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Inserting null empties the slot.
    sim_.InsertCard(0, c.card);
    EXPECT_EQ(DetectCardType(h, kTimeoutMs), c.type);
  }
  sim_.InjectFault(0, sim::Fault::kSilence);
  EXPECT_EQ(DetectCardType(h, 200), -1) << "a reset that timed out";
}

// Each case runs the routing on one card; `psc` unlocks it.
struct Family {
  const char* name;
  int type;
  // Routes to the same card without a PSC step: presenting under this type returns 0 and sends
  // nothing.
  int typeWithoutPsc;
  std::function<std::shared_ptr<sim::Card>()> make;
  Bytes psc;
  Bytes newPsc;
};
// Lets gtest print a row by its name.
void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

class RoutingTest : public CardTest, public testing::WithParamInterface<Family> {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    card_ = GetParam().make();
    sim_.InsertCard(0, card_);
    h_ = Open();
  }
  int Type() const { return GetParam().type; }
  // The result of a read of `count` bytes when it succeeded: the two-wire path ends with the
  // answer-to-reset read and returns its length.
  int ReadResult(int count) const { return Type() == kTwoWireCard ? 4 : count; }

  std::shared_ptr<sim::Card> card_;
  int h_ = 0;
};

TEST_P(RoutingTest, ReadWriteAndVerifyAfterThePsc) {
  const Family& f = GetParam();
  ASSERT_EQ(DetectCardType(h_, kTimeoutMs), f.type);
  // The values run 0x99 to 0xFC, so each of the 100 bytes differs from the others.
  Bytes data(100);
  std::iota(data.begin(), data.end(), 0x99);
  // Before the PSC the card is locked, so the write fails and the checked write returns -1.
  EXPECT_LT(WriteByCardType(h_, f.type, 0x20, 8, data.data(), kTimeoutMs), 0) << "locked";
  EXPECT_EQ(WriteVerifyByCardType(h_, f.type, 0x20, 8, data.data(), kTimeoutMs), -1);
  EXPECT_EQ(PresentPSCByCardType(h_, f.type, f.newPsc.data(), kTimeoutMs), -20);
  EXPECT_EQ(PresentPSCByCardType(h_, f.type, f.psc.data(), kTimeoutMs), 0);

  // Once the PSC has unlocked the card, the write through the without-PSC type reaches the same
  // card and returns 1.
  EXPECT_EQ(WriteByCardType(h_, f.typeWithoutPsc, 0x20, 8, data.data(), kTimeoutMs), 1);
  uint8_t read[100 + 2] = {};
  EXPECT_EQ(ReadByCardType(h_, f.type, 0x20, 8, read, kTimeoutMs), ReadResult(8));
  EXPECT_EQ(Bytes(read, read + 8), Bytes(data.begin(), data.begin() + 8));
  EXPECT_EQ(WriteVerifyByCardType(h_, f.type, 0x30, 100, data.data(), kTimeoutMs), 0) << "100 bytes read back";
  EXPECT_EQ(ReadByCardType(h_, f.typeWithoutPsc, 0x30, 100, read, kTimeoutMs), ReadResult(100));
  EXPECT_EQ(Bytes(read, read + 100), data);

  sim_.ClearLog();
  // 100 bytes is the largest checked write these tests accept. 101 fails with -1 and a zero-byte
  // read with 22, and neither sends a request.
  EXPECT_EQ(WriteVerifyByCardType(h_, f.type, 0x30, 101, data.data(), kTimeoutMs), -1);
  EXPECT_EQ(ReadByCardType(h_, f.type, 0x30, 0, read, kTimeoutMs), 22);
  EXPECT_TRUE(Requests().empty());

  sim_.RemoveCard(0);
  EXPECT_EQ(WriteVerifyByCardType(h_, f.type, 0x30, 4, data.data(), kTimeoutMs), -1) << "card pulled";
  EXPECT_EQ(ReadByCardType(h_, f.type, 0x30, 4, read, kTimeoutMs), -3);
}

TEST_P(RoutingTest, ChangePsc) {
  const Family& f = GetParam();
  // The arguments are the new PSC, then the old one. Passing newPsc as the old code fails because
  // the card still holds psc.
  EXPECT_EQ(ChangePSCByCardType(h_, f.type, f.newPsc.data(), f.newPsc.data(), kTimeoutMs), -20)
      << "the old PSC is wrong";
  EXPECT_EQ(ChangePSCByCardType(h_, f.type, f.newPsc.data(), f.psc.data(), kTimeoutMs), 0);
  // The card is closed before each later presentation, so each check starts over from the close.
  ASSERT_EQ(CCD_Close(h_, kTimeoutMs), 0);
  EXPECT_EQ(PresentPSCByCardType(h_, f.type, f.psc.data(), kTimeoutMs), -20) << "the old PSC is gone";
  ASSERT_EQ(CCD_Close(h_, kTimeoutMs), 0);

  // The new PSC is the card's already: accepted at once, nothing written to the PSC.
  sim_.ClearLog();
  // After the change, psc passed as the old code is wrong, yet the call succeeds because the card
  // already holds the new code.
  EXPECT_EQ(ChangePSCByCardType(h_, f.type, f.newPsc.data(), f.psc.data(), kTimeoutMs), 0);
  for (const Bytes& request : Requests()) {
    // Matches requests with the shapes these tests treat as PSC writes; none may appear.
    const bool pscWrite = request.size() > 9 && request[3] == 0x01 &&
                          ((request[7] == 0x39 && request[8] == 0x01) || (request[7] == 0xF3 && request[8] == 0xFE));
    EXPECT_FALSE(pscWrite) << "the PSC was written again";
  }
  ASSERT_EQ(CCD_Close(h_, kTimeoutMs), 0);
  EXPECT_EQ(PresentPSCByCardType(h_, f.type, f.newPsc.data(), kTimeoutMs), 0);
}

TEST_P(RoutingTest, OnTheLastAttemptOnlyTheOldPscIsTried) {
  const Family& f = GetParam();
  // Spend every attempt but one with wrong codes.
  const int attempts = f.type == kTwoWireCard ? 3 : 8;
  for (int i = 0; i < attempts - 1; ++i) ASSERT_EQ(PresentPSCByCardType(h_, f.type, f.newPsc.data(), kTimeoutMs), -20);
  ASSERT_EQ(CCD_Close(h_, kTimeoutMs), 0);
  // Trying the new code first would spend the last attempt and lock the card for good.
  EXPECT_EQ(ChangePSCByCardType(h_, f.type, f.newPsc.data(), f.psc.data(), kTimeoutMs), 0);
  ASSERT_EQ(CCD_Close(h_, kTimeoutMs), 0);
  // The change spent its last attempt on the right old code, so the new PSC now unlocks the card.
  EXPECT_EQ(PresentPSCByCardType(h_, f.type, f.newPsc.data(), kTimeoutMs), 0);
}

const Family kFamilies[] = {
    {"two_wire", kTwoWireCard, kTwoWireWithoutPsc,
     [] { return std::make_shared<sim::TwoWireCard>(std::array<uint8_t, 3>{0x11, 0x22, 0x33}); }, {0x11, 0x22, 0x33},
     {0x44, 0x55, 0x66}},
    {"three_wire", kThreeWireCard, kThreeWireWithoutPsc,
     [] { return std::make_shared<sim::ThreeWireCard>(std::array<uint8_t, 2>{0xAB, 0xCD}); }, {0xAB, 0xCD},
     {0x12, 0x34}},
};
// The row name becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Cards, RoutingTest, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<Family>& info) { return info.param.name; });

TEST_F(CardTest, TypesOutsideTheFamiliesSendNothing) {
  const int h = Open();
  sim_.InsertCard(0, std::make_shared<sim::TwoWireCard>());
  uint8_t buffer[8] = {};
  const uint8_t psc[3] = {0xFF, 0xFF, 0xFF};
  // These types belong to neither family: reads and writes return -15, and the checked write
  // returns -1.
  for (int type : {kSecureMemoryCard, 0x2D, 0x27, 0x00}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(ReadByCardType(h, type, 0, 4, buffer, kTimeoutMs), -15);
    EXPECT_EQ(WriteByCardType(h, type, 0, 4, buffer, kTimeoutMs), -15);
    EXPECT_EQ(WriteVerifyByCardType(h, type, 0, 4, buffer, kTimeoutMs), -1);
  }
  EXPECT_EQ(PresentPSCByCardType(h, kSecureMemoryCard, psc, kTimeoutMs), -15);
  EXPECT_EQ(PresentPSCByCardType(h, 0x2D, psc, kTimeoutMs), -15);
  EXPECT_EQ(ChangePSCByCardType(h, 0x2D, psc, psc, kTimeoutMs), -15);
  // Types without a PSC step, and 0x41, return 0 for presentation and change without sending
  // anything.
  EXPECT_EQ(PresentPSCByCardType(h, kTwoWireWithoutPsc, psc, kTimeoutMs), 0) << "no PSC to present";
  EXPECT_EQ(PresentPSCByCardType(h, 0x41, psc, kTimeoutMs), 0);
  EXPECT_EQ(ChangePSCByCardType(h, kThreeWireWithoutPsc, psc, psc, kTimeoutMs), 0);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace cardtest
