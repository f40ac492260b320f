// ccdsim: the simulated reader as a process.
//
//   ccdsim [--ini FILE] [--com N] [--readers 0,1,...] [--no-stdin] [--pcsc PORT]
//
// Opens a pseudo-terminal line, prints "ccdsim: line <slave path>", and with --ini writes
// [Ports] COM<N>=<path> into that profile file (N defaults to 1). Serves until SIGTERM or SIGINT,
// "quit" on standard input, or the end of standard input; with --no-stdin standard input is not
// read at all (for a simulator started in the background with stdin closed or /dev/null).
// With --pcsc, a processor card is inserted into the slot of pcscd's virtual reader that listens on
// 127.0.0.1:PORT ("ccdsim: pcsc card inserted" or "ccdsim: pcsc card not inserted: <why>"); the
// console commands "pcsc insert|remove|..." move it (sim/pcsc_console.h).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "platform/profile_file.h"
#include "sim/console.h"
#include "sim/pcsc_console.h"
#include "sim/simulator.h"

namespace {

struct Options {
  std::string iniPath;
  int com = 1;
  std::set<int> readers{0};
  bool readStdin = true;
  int pcscPort = 0;  // 0: no card for pcscd's virtual reader
};

int Usage() {
  std::fprintf(stderr, "usage: ccdsim [--ini FILE] [--com N] [--readers 0,1,...] [--no-stdin] [--pcsc PORT]\n");
  return 2;
}

bool ParseInt(const char* text, int low, int high, int* out) {
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

bool ParseReaders(const std::string& list, std::set<int>* out) {
  out->clear();
  std::stringstream stream(list);
  for (std::string item; std::getline(stream, item, ',');) {
    int address;
    if (!ParseInt(item.c_str(), 0, 31, &address)) return false;
    out->insert(address);
  }
  return !out->empty();
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--ini" && hasValue) {
      options->iniPath = argv[++i];
    } else if (arg == "--com" && hasValue) {
      if (!ParseInt(argv[++i], 1, 31, &options->com)) return false;
    } else if (arg == "--readers" && hasValue) {
      if (!ParseReaders(argv[++i], &options->readers)) return false;
    } else if (arg == "--pcsc" && hasValue) {
      if (!ParseInt(argv[++i], 1, 65535, &options->pcscPort)) return false;
    } else if (arg == "--no-stdin") {
      options->readStdin = false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads what standard input has and runs each complete line. Returns false at end of input or on
// "quit".
bool ServeConsole(sim::Simulator& simulator, sim::PcscConsole* pcsc, std::string* pending) {
  char buffer[512];
  ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  pending->append(buffer, static_cast<size_t>(n));
  size_t newline;
  while ((newline = pending->find('\n')) != std::string::npos) {
    std::string line = pending->substr(0, newline);
    pending->erase(0, newline + 1);
    sim::ConsoleReply reply = pcsc && sim::IsPcscCommand(line) ? sim::RunPcscCommand(*pcsc, line)
                                                                : sim::RunConsoleCommand(simulator, line);
    if (!reply.text.empty()) {
      std::printf("%s\n", reply.text.c_str());
      std::fflush(stdout);
    }
    if (reply.quit) return false;
  }
  // A line without end that keeps growing is no command anyone meant; drop it.
  if (pending->size() > 4096) pending->clear();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();

  // The signals are taken through a signalfd; blocked before any thread starts, so that no thread
  // receives them the ordinary way.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::fprintf(stderr, "ccdsim: signalfd: %s\n", std::strerror(errno));
    return 1;
  }

  int status = 0;
  {
    sim::Simulator simulator;
    if (!options.readers.count(0)) simulator.RemoveReader(0);
    for (int address : options.readers) simulator.AddReader(address);
    if (int err = simulator.Start(); err != 0) {
      std::fprintf(stderr, "ccdsim: cannot open a pseudo-terminal: %s\n", std::strerror(err));
      ::close(signalFd);
      return 1;
    }
    const std::string path = simulator.DevicePath();
    if (!options.iniPath.empty() &&
        !platform::WriteProfileString(options.iniPath, "Ports", "COM" + std::to_string(options.com), path)) {
      std::fprintf(stderr, "ccdsim: cannot write %s\n", options.iniPath.c_str());
      status = 1;
    } else {
      std::printf("ccdsim: line %s\n", path.c_str());
      std::unique_ptr<sim::PcscConsole> pcsc;
      if (options.pcscPort != 0) {
        pcsc = std::make_unique<sim::PcscConsole>("127.0.0.1", options.pcscPort);
        sim::ConsoleReply inserted = sim::RunPcscCommand(*pcsc, "pcsc insert");
        if (inserted.text == "ok")
          std::printf("ccdsim: pcsc card inserted\n");
        else
          std::printf("ccdsim: pcsc card not inserted: %s\n", inserted.text.c_str());
      }
      std::fflush(stdout);
      std::string pending;
      while (true) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int ready = ::poll(fds, options.readStdin ? 2 : 1, -1);
        if (ready < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (fds[0].revents & POLLIN) break;
        if (options.readStdin && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
          if ((fds[1].revents & POLLNVAL) || !ServeConsole(simulator, pcsc.get(), &pending)) break;
        }
      }
    }
    simulator.Stop();
  }
  ::close(signalFd);
  return status;
}
