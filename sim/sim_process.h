// Runs ccdsim (from the calling program's own folder) as a child process: the benchmarks measure
// the host's CPU alone, and a test that forks has no simulator threads in its own process.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class SimProcess {
 public:
  // Starts ccdsim from the program's own folder with the given readers, writing its line into
  // the brevon.ini at `ini` as COM<com>. Waits until it announced its line.
  SimProcess(const std::string& ini, int com, const std::string& readers) {
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
    folder = folder.substr(0, folder.rfind('/'));
    std::string command = "exec " + folder + "/ccdsim --no-stdin --ini " + ini + " --com " + std::to_string(com) +
                          " --readers " + readers;
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[512];
    if (stream && std::fgets(line, sizeof line, stream)) ready_ = std::string(line).rfind("ccdsim: line", 0) == 0;
    if (stream) std::fclose(stream);
  }
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};
