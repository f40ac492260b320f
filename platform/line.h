// A serial line as the link threads use it. SerialPort is the real one (termios); MemoryLine plays
// a fixed byte string back, so the receivers can be driven without a device (fuzzing, unit tests).
#pragma once
#include <cstdint>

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

class Line {
 public:
  virtual ~Line() = default;

  virtual bool IsOpen() const = 0;
  // Closes the line (and releases a waiting WaitEvent). 0 or an errno value.
  virtual int Close() = 0;

  // Reads up to `count` bytes. Waits at most `totalMs` for the first byte; after each byte,
  // stops when the line was silent for `intervalMs` or `totalMs` passed in all.
  // Returns the byte count (0: nothing came), or -1 when the read failed outright.
  virtual int Read(uint8_t* buffer, int count, int totalMs, int intervalMs) = 0;
  // Writes `count` bytes within `timeoutMs`. Returns `count`, or 0 on failure or time-out.
  virtual int Write(const uint8_t* buffer, int count, int timeoutMs) = 0;
  // Discards both queues. 0 or errno.
  virtual int Purge() = 0;
  // Bytes written but not yet sent on the wire (0 when drained or when the line cannot tell).
  virtual int OutputQueued() = 0;
  // Lets `ms` milliseconds of the line's time pass (the receivers' pauses between reads).
  virtual void Pause(int ms) = 0;

  // Sets which events WaitEvent reports. A mask of 0 releases a thread blocked in WaitEvent.
  virtual void SetEventMask(int mask) = 0;
  // Blocks until an event of the mask occurs (or the mask is cleared) and returns the events
  // seen (0 when released). `byteTimeUs` paces the checks for the output to drain.
  virtual int WaitEvent(int byteTimeUs) = 0;

  // Whether arrivals are reported to WaitEvent. A thread that reads the line itself turns them off
  // for the while, so the watcher is not woken for bytes it will never need to announce; turned
  // on again, bytes that wait on the line are reported at once.
  virtual void WatchArrivals(bool on) = 0;

  // Extended serial function (SerialFunction). 0 or errno.
  virtual int SetFunction(int function) = 0;
  // Modem status bits (ModemStatusBit) into *bits. 0 or errno.
  virtual int ModemStatus(int* bits) = 0;
  // Line errors seen since the last call (SerialErrorFlag bits); also clears them.
  virtual uint32_t TakeErrorFlags() = 0;
};

}  // namespace platform
