// A line that plays a fixed byte string back: the receivers of the link can be driven with any
// bytes, without a device and without waiting. Reads hand out the bytes in the pieces asked for
// and fail outright (-1, as a line that went away) once they are used up; writes are taken and
// dropped; pauses take no time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/line.h"

namespace platform {

class MemoryLine final : public Line {
 public:
  // The line reads `size` bytes at `bytes`, which must outlive it.
  MemoryLine(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  bool IsOpen() const override { return open_; }
  int Close() override;
  int Read(uint8_t* buffer, int count, int totalMs, int intervalMs) override;
  int Write(const uint8_t* buffer, int count, int timeoutMs) override;
  int Purge() override;
  int OutputQueued() override { return 0; }
  void WatchArrivals(bool) override {}
  void Pause(int ms) override;
  void SetEventMask(int mask) override;
  int WaitEvent(int byteTimeUs) override;
  int SetFunction(int function) override;
  int ModemStatus(int* bits) override;
  uint32_t TakeErrorFlags() override;

  // Bytes not read yet.
  size_t Left() const { return size_ - used_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t used_ = 0;
  bool open_ = true;
};

}  // namespace platform
