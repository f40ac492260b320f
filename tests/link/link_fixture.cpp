/*
 * Implements the fixture's helpers. Send copies a request into a fixed buffer, and ICC_Transmit
 * also fills that buffer with the answer. Collect polls ICC_GetResponse against a tick deadline.
 * The two process counters count the entries of a /proc/self folder, skipping names that begin
 * with a dot.
 */
#include "tests/link/link_fixture.h"

#include <dirent.h>
#include <algorithm>

#include "platform/clock.h"

namespace linktest {

int LinkTest::Send(int handle, const Bytes& payload, Bytes* answer, int timeoutMs) {
  uint8_t buffer[1100] = {};
  std::copy(payload.begin(), payload.end(), buffer);
  int length = static_cast<int>(payload.size());
  int rc = ICC_Transmit(handle, buffer, &length, timeoutMs);
  // A negative length after the call gives an empty answer instead of an inverted range.
  if (answer) answer->assign(buffer, buffer + (length > 0 ? length : 0));
  return rc;
}

int LinkTest::Collect(int handle, Bytes* answer, int timeoutMs) {
  uint8_t buffer[300] = {};
  uint32_t end = platform::TickCount() + static_cast<uint32_t>(timeoutMs);
  int rc = 0;
  // Keeps polling while the result is 0 and the deadline tick has not passed, sleeping 2 ms each
  // round; any nonzero result, whether an answer length or an error code, ends the loop.
  while ((rc = ICC_GetResponse(handle, buffer)) == 0 && !platform::TickPassed(end, platform::TickCount()))
    platform::SleepMs(2);
  if (answer) answer->assign(buffer, buffer + (rc > 0 ? rc : 0));
  return rc;
}

std::string LinkTest::TraceText() const {
  return FolderFileText("brevon-trace-COM" + std::to_string(kPort) + ".txt");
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
