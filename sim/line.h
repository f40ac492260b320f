// The simulator's line: the pseudo-terminal pair, the serving thread, and the readers behind it.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "sim/reader_bank.h"

namespace sim {

class Line {
 public:
  Line() = default;
  ~Line() { Stop(); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  ReaderBank& bank() { return bank_; }
  const ReaderBank& bank() const { return bank_; }

  // Opens the pair, keeps a descriptor of the slave open for the line's whole life and starts the
  // serving thread. 0 or errno. While no process has the slave open the master reports a hang-up
  // without end; the held descriptor keeps that from happening between two opens by the link.
  int Start();
  // Stops and joins the thread, then closes every descriptor.
  void Stop();
  std::string DevicePath() const;

 private:
  void CloseDescriptors();

  ReaderBank bank_;
  mutable std::mutex lifecycle_;
  int masterFd_ = -1;
  int slaveFd_ = -1;
  int wakeFd_ = -1;
  std::string slavePath_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sim
