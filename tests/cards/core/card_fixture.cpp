#include "tests/cards/core/card_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "link/brevon.h"
#include "platform/profile_file.h"

namespace cardtest {

void CardTest::SetUp() {
  char dir[] = "/tmp/card-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  folder_ = dir;
  const std::string ini = folder_ + "/brevon.ini";
  setenv("BREVON_INI", ini.c_str(), 1);
  setenv("BREVON_TRACE_DIR", folder_.c_str(), 1);
  ASSERT_EQ(sim_.Start(), 0);
  ASSERT_TRUE(platform::WriteProfileString(ini, "Ports", "COM" + std::to_string(kPort), sim_.DevicePath()));
}

void CardTest::TearDown() {
  for (int h : handles_) ICC_CloseChannel(h);
  sim_.Stop();
  std::filesystem::remove_all(folder_);
}

int CardTest::Open(int flags) {
  const int h = ICC_OpenChannel(0, kPort, 19200, flags);
  EXPECT_GT(h, 0) << "open of COM" << kPort;
  if (h > 0) handles_.push_back(h);
  return h;
}

Bytes CardTest::OnlyRequest() const {
  std::vector<Bytes> requests = Requests();
  EXPECT_EQ(requests.size(), 1u);
  return requests.empty() ? Bytes{} : requests.back();
}

}  // namespace cardtest
