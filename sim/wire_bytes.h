// Control bytes of the two wire protocols and the DLE-mode block helpers, as the reader sees them.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace sim::wire {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kPacketStart = 0x80;
constexpr uint8_t kAnswerMarker = 0x7F;   // packet mode: byte 1 of every answer
constexpr uint8_t kAddressBase = 0xA0;    // DLE mode: DLE 0xA0+a opens reader a; 0xA0 marks its answer
constexpr int kMaxAddress = 31;

// The largest packet-mode payload (its length byte is one byte wide).
constexpr size_t kMaxPacketPayload = 255;

// XOR of all bytes: the DLE-mode block check. A whole block including its BCC gives 0.
inline uint8_t BlockCheck(std::span<const uint8_t> bytes) {
  uint8_t bcc = 0;
  for (uint8_t b : bytes) bcc ^= b;
  return bcc;
}

// Appends `block` to `out` with every DLE doubled, then the DLE ETX trailer.
inline void AppendStuffedFrame(std::span<const uint8_t> block, std::vector<uint8_t>* out) {
  for (uint8_t b : block) {
    out->push_back(b);
    if (b == kDle) out->push_back(kDle);
  }
  out->push_back(kDle);
  out->push_back(kEtx);
}

}  // namespace sim::wire
