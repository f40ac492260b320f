// The fuzzer's input read from the front, one piece at a time, in the order the code under test
// asks for it. Once the input is used up every read gives zeros (and empty byte strings), so a
// target never has to test for the end before it reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Left() const { return size_ - used_; }
  bool Empty() const { return used_ >= size_; }

  uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
  // Two bytes, most significant first.
  int Word() {
    const int high = Byte();
    return high << 8 | Byte();
  }
  // Four bytes, most significant first, as a signed value (any int, extremes included).
  int Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    int result;
    std::memcpy(&result, &v, sizeof result);
    return result;
  }
  bool Bit() { return (Byte() & 1) != 0; }

  // Up to `count` bytes copied to `out`; returns how many were left to copy.
  size_t Bytes(uint8_t* out, size_t count) {
    const size_t n = count < Left() ? count : Left();
    if (n > 0) std::memcpy(out, data_ + used_, n);
    used_ += n;
    return n;
  }
  // The rest of the input, taken whole.
  const uint8_t* Rest(size_t* count) {
    const uint8_t* rest = data_ + used_;
    *count = Left();
    used_ = size_;
    return rest;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

}  // namespace fuzz
