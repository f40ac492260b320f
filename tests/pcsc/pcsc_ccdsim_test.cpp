// ccdsim --pcsc: the simulator's processor card in pcscd's virtual reader, moved by console
// commands while the link talks to it through PC/SC.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/pcsc/pcsc_fixture.h"

namespace pcsctest {
namespace {

// ccdsim as a child process with its standard input and output on pipes.
class CcdsimProcess {
 public:
  explicit CcdsimProcess(int pcscPort) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    const std::string port = std::to_string(pcscPort);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(CCDSIM_PATH, "ccdsim", "--pcsc", port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toSim_ = in[1];
    fromSim_ = out[0];
  }
  ~CcdsimProcess() {
    if (toSim_ >= 0) close(toSim_);  // end of input ends the simulator
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (fromSim_ >= 0) close(fromSim_);
  }

  // The next line the simulator prints, waiting at most `timeoutMs`; empty when none came.
  std::string ReadLine(int timeoutMs = 5000) {
    while (true) {
      size_t newline = buffered_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffered_.substr(0, newline);
        buffered_.erase(0, newline + 1);
        return line;
      }
      pollfd p{fromSim_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return "";
      char chunk[256];
      ssize_t n = read(fromSim_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffered_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Sends one console command and returns its reply line.
  std::string Command(const std::string& line) {
    std::string text = line + "\n";
    if (write(toSim_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    return ReadLine();
  }

 private:
  pid_t pid_ = -1;
  int toSim_ = -1, fromSim_ = -1;
  std::string buffered_;
};

TEST(CcdsimPcsc, ConsoleMovesTheCardOfTheVirtualReader) {
  CcdsimProcess sim(VpcdPort());
  EXPECT_EQ(sim.ReadLine().rfind("ccdsim: line /dev/pts/", 0), 0u);
  ASSERT_EQ(sim.ReadLine(), "ccdsim: pcsc card inserted");
  ASSERT_TRUE(WaitForCard(kReader0, true));
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x9000);
  EXPECT_EQ(sim.Command("pcsc answer 6A82"), "ok");
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x6A82);
  EXPECT_EQ(sim.Command("pcsc status"), "inserted commands=2");
  EXPECT_EQ(sim.Command("pcsc insert"), "error: the card is inserted already");
  EXPECT_EQ(sim.Command("pcsc answer 6A"), "error: answer: hex bytes, at least SW1 SW2");

  EXPECT_EQ(sim.Command("pcsc remove"), "ok");
  ASSERT_TRUE(WaitForCard(kReader0, false));
  EXPECT_EQ(sim.Command("pcsc status"), "removed");
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).result, -2);

  EXPECT_EQ(sim.Command("pcsc insert"), "ok");
  ASSERT_TRUE(WaitForCard(kReader0, true));
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x9000);
  EXPECT_EQ(PCSC_Close(kSlot0), 1);
  EXPECT_EQ(sim.Command("quit"), "ok");
}

TEST(CcdsimPcsc, NoReaderListeningIsReportedAndTheSimulatorServesOn) {
  CcdsimProcess sim(VpcdPort() + 100);  // nothing listens there
  EXPECT_EQ(sim.ReadLine().rfind("ccdsim: line ", 0), 0u);
  EXPECT_EQ(sim.ReadLine().rfind("ccdsim: pcsc card not inserted: error: cannot reach the reader", 0), 0u);
  EXPECT_EQ(sim.Command("pcsc status"), "removed");
  EXPECT_EQ(sim.Command("quit"), "ok");
}

}  // namespace
}  // namespace pcsctest
