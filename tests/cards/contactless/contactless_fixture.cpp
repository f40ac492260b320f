/*
 * Fixture helpers kept out of line: the newest request's payload, and removal of logBREVON.txt
 * from the test's private folder.
 */
#include "tests/cards/contactless/contactless_fixture.h"

#include <filesystem>

namespace contactlesstest {

Bytes ContactlessTest::LastRequest() const {
  std::vector<Bytes> requests = Requests();
  return requests.empty() ? Bytes{} : requests.back();
}

void ContactlessTest::ClearLogFile() const { std::filesystem::remove(folder_ + "/logBREVON.txt"); }

}  // namespace contactlesstest
