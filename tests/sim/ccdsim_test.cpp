// The ccdsim executable: its line announcement, the profile file, the console and its ways to end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/sim/host_line.h"
#include <gtest/gtest.h>

extern char** environ;

namespace simtest {
namespace {

// ccdsim as a child process with pipes on its standard input and output.
class Ccdsim {
 public:
  // Sets `in` as the child's standard input and `out` as its standard output. O_CLOEXEC keeps the
  // parent's pipe ends out of the child, and the dup2'd copies lose that flag, so they stay open.
  // If a pipe cannot be made, `pid_` stays -1 and started() is false.
  explicit Ccdsim(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // argv[0] is the executable path. The char pointers point into `args`, which lives until the
    // constructor returns, after posix_spawn has run.
    args.insert(args.begin(), CCDSIM_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, CCDSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's pipe ends were closed above, so the parent holds the only write end of the
    // child's input. Closing it gives the child end-of-file.
    stdin_ = in[1];
    stdout_ = out[0];
  }
  // Standard input is closed first. Any child that WaitExit has not reaped is then killed and
  // reaped.
  ~Ccdsim() {
    CloseStdin();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  bool started() const { return pid_ > 0; }

  // One line of standard output, without its newline; empty after `timeoutMs`.
  std::string ReadLine(int timeoutMs = 3000) {
    std::string line;
    char c;
    while (true) {
      pollfd p{stdout_, POLLIN, 0};
      // The time-out applies to each byte, not to the whole line. A time-out, a poll error or
      // end-of-file returns what has been read so far, so an empty result means nothing came.
      if (::poll(&p, 1, timeoutMs) <= 0 || ::read(stdout_, &c, 1) != 1) return line;
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

  void WriteLine(const std::string& line) {
    std::string text = line + "\n";
    // A short or failed write is neither retried nor reported.
    [[maybe_unused]] ssize_t n = ::write(stdin_, text.data(), text.size());
  }

  void CloseStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // The exit status, or -1 when the process did not end within `timeoutMs`.
  int WaitExit(int timeoutMs = 3000) {
    // Polls every 10 ms without blocking, so the default of 3000 means up to 300 tries. A process
    // killed by a signal is reported as 128 plus the signal number, for example 137 for SIGKILL
    // (9).
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Clearing `pid_` after reaping keeps the destructor from killing a pid that is no longer
        // this child.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::poll(nullptr, 0, 10);
    }
    return -1;
  }

  void Signal(int signal) { ::kill(pid_, signal); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CcdsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in `pattern` in place, so `pattern` then names the directory
    // it created.
    char pattern[] = "/tmp/ccdsim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

// rfind(prefix, 0) == 0 is a starts-with test. For example "ccdsim: line X" gives "X", and any
// other line gives "", which the tests treat as no announcement.
std::string LinePath(const std::string& announcement) {
  const std::string prefix = "ccdsim: line ";
  return announcement.rfind(prefix, 0) == 0 ? announcement.substr(prefix.size()) : "";
}

TEST_F(CcdsimTest, AnnouncesTheLineWritesTheProfileAndTakesConsoleCommands) {
  std::filesystem::path ini = folder / "brevon.ini";
  {
    std::ofstream out(ini);
    // The profile starts with entries of its own, so the checks below can show they survive when
    // ccdsim rewrites the file.
    out << "[Communication]\nSCcom=COM3\nBaudRate=19200\n[Ports]\nCOM1=/dev/ttyUSB0\n";
  }
  Ccdsim ccdsim({"--ini", ini.string(), "--com", "3", "--readers", "0,2"});
  ASSERT_TRUE(ccdsim.started());
  std::string path = LinePath(ccdsim.ReadLine());
  ASSERT_FALSE(path.empty());
  std::string profile = ReadFile(ini);
  // `--com 3` should produce a COM3 entry that points at the announced line.
  EXPECT_NE(profile.find("COM3=" + path), std::string::npos) << profile;
  EXPECT_NE(profile.find("SCcom=COM3"), std::string::npos) << profile;
  EXPECT_NE(profile.find("COM1=/dev/ttyUSB0"), std::string::npos) << profile;

  HostLine host(path);
  ASSERT_TRUE(host.ok());
  host.Write(CommandPacket(2, 1, {0x06}));
  EXPECT_EQ(host.ReadUntilQuiet().size(), 5u + 12u);
  // The first request was answered; after the silence fault the second one gets nothing, yet
  // `stats` still counts both requests.
  ccdsim.WriteLine("fault 2 silence");
  EXPECT_EQ(ccdsim.ReadLine(), "ok");
  host.Write(CommandPacket(2, 2, {0x06}));
  EXPECT_TRUE(host.ReadUntilQuiet().empty());
  ccdsim.WriteLine("stats 2");
  EXPECT_EQ(ccdsim.ReadLine(), "requests=2 polls=0 naks=0");

  ccdsim.CloseStdin();
  // End-of-file on standard input ends ccdsim with status 0.
  EXPECT_EQ(ccdsim.WaitExit(), 0);
}

TEST_F(CcdsimTest, EndsOnQuitAndOnTerminationSignals) {
  {
    Ccdsim ccdsim({});
    ASSERT_FALSE(LinePath(ccdsim.ReadLine()).empty());
    ccdsim.WriteLine("quit");
    EXPECT_EQ(ccdsim.ReadLine(), "ok");
    EXPECT_EQ(ccdsim.WaitExit(), 0);
  }
  for (int signal : {SIGTERM, SIGINT}) {
    Ccdsim ccdsim({"--no-stdin"});
    ASSERT_FALSE(LinePath(ccdsim.ReadLine()).empty());
    ccdsim.CloseStdin();  // ignored with --no-stdin
    // With --no-stdin, closing standard input does not end the process, so it is still running
    // after 200 ms.
    EXPECT_EQ(ccdsim.WaitExit(200), -1);
    ccdsim.Signal(signal);
    // Both signals must end it with status 0. Dying of the signal instead would show up as 128
    // plus its number.
    EXPECT_EQ(ccdsim.WaitExit(), 0) << "signal " << signal;
  }
}

TEST_F(CcdsimTest, RefusesBadArguments) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--com", "0"}, {"--com", "x"}, {"--readers", "0,32"}, {"--readers", ""}, {"--ini"}, {"--bogus"}}) {
    Ccdsim ccdsim(args);
    EXPECT_EQ(ccdsim.WaitExit(), 2) << args[0];
  }
}

}  // namespace
}  // namespace simtest
