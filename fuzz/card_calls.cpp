/*
 * Turns fuzz input bytes into export arguments and buffers for one Call, and builds channel
 * handles from single bytes. Each draw consumes input in the order a row makes it, so a row's
 * order of draws is its input layout. The Call's vectors own every block and value, so captured
 * pointers stay valid while the Call lives.
 */
#include "fuzz/card_calls.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "link/brevon.h"

namespace fuzz {

int Call::Count() {
  const uint8_t b = Byte();
  // Below 0xF0 the byte gives 0..127 (0x85 gives 5). 0xF3 gives kEdges[3], which is 100.
  if (b < 0xF0) return b & 0x7F;
  constexpr int kEdges[16] = {-1, 0, 1, 100, 101, 255, 256, 257, INT_MAX, INT_MIN, -100, 120, 121, 251, 252, 1024};
  return kEdges[b & 0x0F];
}

int Call::Bits() {
  const int high = Byte();
  const int low = Byte();
  // Both bytes are consumed either way. 0x12 then 0x34 gives 0x1234 & 0x3FF = 564.
  if (high < 0xF0) return (high << 8 | low) & 0x3FF;
  constexpr int kEdges[16] = {-1, 0, 1, 7, 8, 800, 801, 807, 808, INT_MAX, INT_MIN, -8, 255, 256, 1024, 4096};
  return kEdges[high & 0x0F];
}

char* Call::Text(int maxLength) {
  // With maxLength 20, a byte of 45 gives 45 % 21 = 3 characters in a 4-byte block.
  const int length = Byte() % (maxLength + 1);
  auto* text = reinterpret_cast<char*>(Block(length + 1));
  for (int i = 0; i < length; ++i) text[i] = static_cast<char>('A' + i % 26);
  input_.Bytes(reinterpret_cast<uint8_t*>(text), static_cast<size_t>(std::min(length, 4)));
  text[length] = '\0';
  return text;
}

int Call::OtherChannel() { return ChannelFromByte(Byte()); }

namespace {

// A negative size gives 1 byte and INT_MAX gives 4096.
int BlockSize(int64_t size) { return static_cast<int>(std::clamp<int64_t>(size, 1, 4096)); }

}  // namespace

uint8_t* Call::Block(int64_t size) {
  const int n = BlockSize(size);
  blocks_.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(n)]));
  return blocks_.back().get();
}

uint8_t* Call::Data(int64_t size) {
  uint8_t* block = Block(size);
  const int n = BlockSize(size);
  for (int i = 0; i < n; ++i) block[i] = static_cast<uint8_t>(0xA5 ^ i);
  // The first bytes decide most (a frame's length, an APDU's header): they come from the input.
  constexpr int kFromInput = 8;
  input_.Bytes(block, static_cast<size_t>(std::min(n, kFromInput)));
  return block;
}

uint8_t* Call::Output(int64_t size) {
  uint8_t* block = Block(size);
  std::memset(block, 0xEE, static_cast<size_t>(BlockSize(size)));
  return block;
}

int* Call::IntOutput() {
  ints_.push_back(std::make_unique<int>(-12345));
  return ints_.back().get();
}

int ChannelFromByte(uint8_t kind) {
  const int async = (kind & 0x04) ? BREVON_HANDLE_ASYNC : 0;
  switch (kind & 3) {
    case 2:
      // + binds tighter than |, so kind 0x36 gives (32 + 3) | BREVON_HANDLE_MULTI |
      // BREVON_HANDLE_ASYNC.
      return 32 + ((kind >> 4) & 7) | BREVON_HANDLE_MULTI | async;
    case 3:
      return (kind & 0x10) ? 0 : -1 - (kind >> 5);
    default:
      return 1 | ((kind >> 4) << 8) | BREVON_HANDLE_MULTI | async;
  }
}

}  // namespace fuzz
