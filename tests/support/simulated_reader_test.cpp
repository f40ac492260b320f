/*
 * Gives each test a fresh temporary folder, named through BREVON_INI and BREVON_TRACE_DIR, for the
 * profile and traces, plus a started simulator whose device path is written to the profile as
 * COM<port_>. OpenChannel keeps each handle it gets. TearDown closes those handles before stopping
 * the simulator, returns to the previous folder when the test ran inside its own, and deletes the
 * folder.
 */
#include "tests/support/simulated_reader_test.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/brevon.h"
#include "platform/profile_file.h"

namespace testsupport {

void SimulatedReaderTest::SetUp() {
  char dir[] = "/tmp/reader-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  folder_ = dir;
  if (runInFolder_) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previousFolder_ = cwd;
    ASSERT_EQ(chdir(folder_.c_str()), 0);
  }
  ini_ = folder_ + "/brevon.ini";
  // The last argument 1 makes setenv overwrite any earlier value, so each test points at its own
  // folder.
  setenv("BREVON_INI", ini_.c_str(), 1);
  setenv("BREVON_TRACE_DIR", folder_.c_str(), 1);
  ASSERT_EQ(sim_.Start(), 0);
  ASSERT_TRUE(platform::WriteProfileString(ini_, "Ports", "COM" + std::to_string(port_), sim_.DevicePath()));
}

void SimulatedReaderTest::TearDown() {
  for (int h : handles_) ICC_CloseChannel(h);
  sim_.Stop();
  if (!previousFolder_.empty()) {
    EXPECT_EQ(chdir(previousFolder_.c_str()), 0);
  }
  std::filesystem::remove_all(folder_);
}

int SimulatedReaderTest::OpenChannel(int address, int flags) {
  const int h = ICC_OpenChannel(address, port_, 19200, flags);
  EXPECT_GT(h, 0) << "open of reader " << address << " on COM" << port_;
  if (h > 0) handles_.push_back(h);
  return h;
}

std::string SimulatedReaderTest::FolderFileText(const std::string& name) const {
  std::ifstream in(folder_ + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
