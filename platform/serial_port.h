// A serial line on POSIX termios: the only place of the system that touches a tty.
//
// Reads and writes take millisecond time-outs through poll(). A watcher thread can block in
// WaitEvent() for "character received" and "output drained", the two port events the link
// reacts to; SetEventMask(0) from another thread releases that wait.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/line.h"

namespace platform {

class SerialPort final : public Line {
 public:
  SerialPort();
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens `path` read/write, no controlling tty, non-blocking, exclusive. 0 or an errno value.
  int Open(const std::string& path);
  bool IsOpen() const override { return fd_ >= 0; }
  // Closes the device (and releases a waiting WaitEvent). 0 or an errno value.
  int Close() override;

  // Reads the current line settings (the link checks this before changing them). 0 or errno.
  int ReadSettings();
  // Raw 8-bit line at `baudRate`, one stop bit, even parity with checking when `evenParity`,
  // no flow control of any kind, DTR and RTS dropped, input and output flushed. Every setting
  // is read back; a pseudo-terminal is accepted when all it can hold took effect (it keeps no
  // parity). 0, EINVAL for a baud rate the system does not know, or another errno value.
  int Configure(int baudRate, bool evenParity);

  // Reads up to `count` bytes. Waits at most `totalMs` for the first byte; after each byte,
  // stops when the line was silent for `intervalMs` or `totalMs` passed in all.
  // Returns the byte count (0: nothing came), or -1 when the read failed outright.
  int Read(uint8_t* buffer, int count, int totalMs, int intervalMs) override;
  // Writes `count` bytes within `timeoutMs`. Returns `count`, or 0 on failure or time-out.
  int Write(const uint8_t* buffer, int count, int timeoutMs) override;
  // Discards both queues. 0 or errno.
  int Purge() override;
  int OutputQueued() override;
  void WatchArrivals(bool on) override;
  // Sleeps `ms` milliseconds.
  void Pause(int ms) override;

  // Sets which events WaitEvent reports. A mask of 0 releases a thread blocked in WaitEvent.
  void SetEventMask(int mask) override;
  // Blocks until an event of the mask occurs (or the mask is cleared) and returns the events
  // seen (0 when released). `byteTimeUs` paces the checks for the output to drain.
  int WaitEvent(int byteTimeUs) override;

  // Extended serial function (SerialFunction). 0 or errno.
  int SetFunction(int function) override;
  // Modem status bits (ModemStatusBit) into *bits. 0 or errno.
  int ModemStatus(int* bits) override;
  // Line errors seen since the last call (SerialErrorFlag bits); also clears them.
  uint32_t TakeErrorFlags() override;

  bool IsPseudoTerminal() const { return pseudoTerminal_; }
  int LastError() const { return lastError_.load(std::memory_order_relaxed); }

 private:
  int fd_ = -1;
  int wakeFd_ = -1;   // eventfd: releases WaitEvent (mask change, write queued, close)
  int epollFd_ = -1;  // edge-triggered watch of the line: one report per arrival
  bool pseudoTerminal_ = false;
  std::atomic<int> eventMask_{0};
  std::atomic<bool> outputPending_{false};
  std::atomic<bool> hungUp_{false};
  std::atomic<int> lastError_{0};
  std::atomic<uint32_t> pendingErrors_{0};
  std::mutex countersMutex_;
  int counters_[5] = {0, 0, 0, 0, 0};  // overrun, parity, framing, break, buffer overrun
  bool haveCounters_ = false;
  void Wake();
};

}  // namespace platform
