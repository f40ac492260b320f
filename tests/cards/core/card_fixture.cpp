#include "tests/cards/core/card_fixture.h"

namespace cardtest {

Bytes CardTest::OnlyRequest() const {
  std::vector<Bytes> requests = Requests();
  EXPECT_EQ(requests.size(), 1u);
  return requests.empty() ? Bytes{} : requests.back();
}

}  // namespace cardtest
