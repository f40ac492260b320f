/*
 * Table helpers of CardTest: each case runs its call against the simulated reader and checks its
 * result, the logged requests, or both.
 */
#include "tests/cards/core/card_fixture.h"

namespace cardtest {

Bytes CardTest::OnlyRequest() const {
  std::vector<Bytes> requests = Requests();
  EXPECT_EQ(requests.size(), 1u);
  // If the count check fails, the last request is still returned, or an empty payload when none
  // came.
  return requests.empty() ? Bytes{} : requests.back();
}

void CardTest::ExpectPackets(std::span<const CallCase> cases) {
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearLog();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(OnlyRequest(), c.packet);
  }
}

void CardTest::ExpectRefusedUnsent(std::span<const CallCase> cases) {
  // Cleared once before all cases, so the final check covers every call in the table.
  sim_.ClearLog();
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
  }
  EXPECT_TRUE(Requests().empty());
}

void CardTest::ExpectResultsOfAnswers(std::span<const AnsweredCase> cases) {
  for (const AnsweredCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ScriptPacketAnswer(0, c.answer);
    EXPECT_EQ(c.call(), c.result);
  }
}

}  // namespace cardtest
