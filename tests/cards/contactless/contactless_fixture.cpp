#include "tests/cards/contactless/contactless_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile_file.h"

namespace contactlesstest {

void ContactlessTest::SetUp() {
  char dir[] = "/tmp/contactless-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  folder_ = dir;
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  previousFolder_ = cwd;
  // The link writes its log file into the current folder.
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  const std::string ini = folder_ + "/brevon.ini";
  setenv("BREVON_INI", ini.c_str(), 1);
  setenv("BREVON_TRACE_DIR", folder_.c_str(), 1);
  ASSERT_EQ(sim_.Start(), 0);
  ASSERT_TRUE(platform::WriteProfileString(ini, "Ports", "COM" + std::to_string(kPort), sim_.DevicePath()));
}

void ContactlessTest::TearDown() {
  for (int h : handles_) ICC_CloseChannel(h);
  sim_.Stop();
  if (!previousFolder_.empty()) {
    EXPECT_EQ(chdir(previousFolder_.c_str()), 0);
  }
  std::filesystem::remove_all(folder_);
}

int ContactlessTest::Open(int flags) {
  const int h = ICC_OpenChannel(0, kPort, 19200, flags);
  EXPECT_GT(h, 0) << "open of COM" << kPort;
  if (h > 0) handles_.push_back(h);
  return h;
}

Bytes ContactlessTest::LastRequest() const {
  std::vector<Bytes> requests = Requests();
  return requests.empty() ? Bytes{} : requests.back();
}

std::string ContactlessTest::LogText() const {
  std::ifstream in(folder_ + "/logBREVON.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ContactlessTest::ClearLogFile() const { std::filesystem::remove(folder_ + "/logBREVON.txt"); }

}  // namespace contactlesstest
