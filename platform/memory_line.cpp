#include "platform/memory_line.h"

#include <cstring>

namespace platform {

int MemoryLine::Close() {
  open_ = false;
  return 0;
}

int MemoryLine::Read(uint8_t* buffer, int count, int, int) {
  if (count <= 0) return 0;
  if (used_ >= size_) return -1;
  size_t n = size_ - used_;
  if (n > static_cast<size_t>(count)) n = static_cast<size_t>(count);
  std::memcpy(buffer, bytes_ + used_, n);
  used_ += n;
  return static_cast<int>(n);
}

int MemoryLine::Write(const uint8_t*, int count, int) { return count > 0 ? count : 0; }

// Nothing is queued beyond the bytes still to be played: a purge keeps them, so the whole string
// is always read.
int MemoryLine::Purge() { return 0; }

void MemoryLine::Pause(int) {}

void MemoryLine::SetEventMask(int) {}

int MemoryLine::WaitEvent(int) { return 0; }

int MemoryLine::SetFunction(int) { return 0; }

int MemoryLine::ModemStatus(int* bits) {
  *bits = 0;
  return 0;
}

uint32_t MemoryLine::TakeErrorFlags() { return 0; }

}  // namespace platform
