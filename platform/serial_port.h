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

namespace platform {

// Port event bits of WaitEvent / SetEventMask.
enum SerialEvent : int {
  kEventReceived = 0x01,       // at least one byte arrived since the last wait
  kEventOutputDrained = 0x04,  // everything written has left the port
  kEventHangUp = 0x100,        // the device went away (reported once)
};

// Line error flags reported by TakeErrorFlags, with the values serial drivers traditionally use.
enum SerialErrorFlag : uint32_t {
  kErrorReceiveOverflow = 0x0001,
  kErrorOverrun = 0x0002,
  kErrorParity = 0x0004,
  kErrorFraming = 0x0008,
  kErrorBreak = 0x0010,
  kErrorTransmitFull = 0x0100,
  kErrorDevice = 0x8000,  // the device failed (I/O error, gone)
};

// Extended functions of SetFunction, numbered as the link's callers know them.
enum SerialFunction : int {
  kSetXoff = 1, kSetXon = 2, kSetRts = 3, kClearRts = 4,
  kSetDtr = 5, kClearDtr = 6, kSetBreak = 8, kClearBreak = 9,
};

// Modem status bits of ModemStatus.
enum ModemStatusBit : int { kCtsOn = 0x10, kDsrOn = 0x20, kRingOn = 0x40, kRlsdOn = 0x80 };

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens `path` read/write, no controlling tty, non-blocking, exclusive. 0 or an errno value.
  int Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Closes the device (and releases a waiting WaitEvent). 0 or an errno value.
  int Close();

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
  int Read(uint8_t* buffer, int count, int totalMs, int intervalMs);
  // Writes `count` bytes within `timeoutMs`. Returns `count`, or 0 on failure or time-out.
  int Write(const uint8_t* buffer, int count, int timeoutMs);
  // Discards both queues. 0 or errno.
  int Purge();

  // Sets which events WaitEvent reports. A mask of 0 releases a thread blocked in WaitEvent.
  void SetEventMask(int mask);
  // Blocks until an event of the mask occurs (or the mask is cleared) and returns the events
  // seen (0 when released). `byteTimeUs` paces the checks for the output to drain.
  int WaitEvent(int byteTimeUs);

  // Extended serial function (SerialFunction). 0 or errno.
  int SetFunction(int function);
  // Modem status bits (ModemStatusBit) into *bits. 0 or errno.
  int ModemStatus(int* bits);
  // Line errors seen since the last call (SerialErrorFlag bits); also clears them.
  uint32_t TakeErrorFlags();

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
