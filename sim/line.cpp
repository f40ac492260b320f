/*
 * Starts and stops the serving thread on a fresh pseudo-terminal pair. Start keeps the slave open,
 * creates an eventfd and runs a LineServer on the master in the thread. Stop raises the stop flag,
 * writes the eventfd to wake the server's poll and joins before closing descriptors. The lifecycle
 * mutex serializes Start, Stop and DevicePath.
 */
#include "sim/line.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pseudo_terminal.h"
#include "sim/line_server.h"

namespace sim {

int Line::Start() {
  std::lock_guard lock(lifecycle_);
  // A second Start while the thread runs leaves everything as it is.
  if (thread_.joinable()) return EALREADY;
  platform::PseudoTerminal pty;
  if (int err = platform::OpenPseudoTerminal(&pty); err != 0) return err;
  masterFd_ = pty.masterFd;
  slavePath_ = pty.slavePath;
  slaveFd_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (slaveFd_ < 0 || wakeFd_ < 0) {
    int err = errno;
    CloseDescriptors();
    return err;
  }
  bank_.ClearLog();
  stop_.store(false, std::memory_order_release);
  try {
    // The thread gets its own copies of the two descriptors; they stay open until Stop has joined
    // it.
    thread_ = std::thread([this, master = masterFd_, wake = wakeFd_] {
      LineServer server(bank_, master, wake, stop_);
      server.Run();
    });
  } catch (const std::system_error& error) {
    CloseDescriptors();
    return error.code().value();
  }
  return 0;
}

void Line::Stop() {
  std::lock_guard lock(lifecycle_);
  if (thread_.joinable()) {
    // The flag is set before the wake-up write, so the loop sees it when poll returns; joining
    // before CloseDescriptors keeps the thread from using a closed descriptor.
    stop_.store(true, std::memory_order_release);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  CloseDescriptors();
}

std::string Line::DevicePath() const {
  std::lock_guard lock(lifecycle_);
  return slavePath_;
}

void Line::CloseDescriptors() {
  for (int* fd : {&slaveFd_, &masterFd_, &wakeFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  slavePath_.clear();
}

}  // namespace sim
