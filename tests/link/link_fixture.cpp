#include "tests/link/link_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/profile_file.h"

namespace linktest {

void LinkTest::SetUp() {
  char dir[] = "/tmp/link-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  folder_ = dir;
  ini_ = folder_ + "/brevon.ini";
  setenv("BREVON_INI", ini_.c_str(), 1);
  setenv("BREVON_TRACE_DIR", folder_.c_str(), 1);
  ASSERT_EQ(sim_.Start(), 0);
  ASSERT_TRUE(platform::WriteProfileString(ini_, "Ports", "COM" + std::to_string(kPort), sim_.DevicePath()));
}

void LinkTest::TearDown() {
  for (int h : handles_) ICC_CloseChannel(h);
  sim_.Stop();
  std::filesystem::remove_all(folder_);
}

int LinkTest::Open(int address, int flags) {
  int h = ICC_OpenChannel(address, kPort, 19200, flags);
  EXPECT_GT(h, 0) << "open of reader " << address;
  if (h > 0) handles_.push_back(h);
  return h;
}

int LinkTest::Send(int handle, const Bytes& payload, Bytes* answer, int timeoutMs) {
  uint8_t buffer[1100] = {};
  std::copy(payload.begin(), payload.end(), buffer);
  int length = static_cast<int>(payload.size());
  int rc = ICC_Transmit(handle, buffer, &length, timeoutMs);
  if (answer) answer->assign(buffer, buffer + (length > 0 ? length : 0));
  return rc;
}

int LinkTest::Collect(int handle, Bytes* answer, int timeoutMs) {
  uint8_t buffer[300] = {};
  uint32_t end = platform::TickCount() + static_cast<uint32_t>(timeoutMs);
  int rc = 0;
  while ((rc = ICC_GetResponse(handle, buffer)) == 0 && !platform::TickPassed(end, platform::TickCount()))
    platform::SleepMs(2);
  if (answer) answer->assign(buffer, buffer + (rc > 0 ? rc : 0));
  return rc;
}

std::string LinkTest::TraceText() const {
  std::ifstream in(folder_ + "/brevon-trace-COM" + std::to_string(kPort) + ".txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

static int CountEntries(const char* folder) {
  int n = 0;
  if (DIR* d = opendir(folder)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

int LinkTest::OpenDescriptors() { return CountEntries("/proc/self/fd"); }
int LinkTest::Threads() { return CountEntries("/proc/self/task"); }

}  // namespace linktest
