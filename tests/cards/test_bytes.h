// Byte strings the card tests build their expected packets and answers from.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <vector>

namespace testbytes {

using Bytes = std::vector<uint8_t>;

// `count` bytes counting up from `first` (wrapping at 0xFF).
inline Bytes Sequence(int count, uint8_t first = 0) {
  Bytes bytes(static_cast<size_t>(count));
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// The parts one after the other.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace testbytes
