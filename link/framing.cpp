/*
 * Builds the bytes of both serial wire protocols and derives the line's timing from the baud rate,
 * all as pure functions that fill caller-owned buffers. Packet mode puts a five-byte header before
 * the payload, while DLE mode wraps sequence, payload and an XOR check in DLE doubling and ends
 * with DLE ETX.
 */
#include "link/framing.h"

#include <cstring>

#include "link/channel.h"

namespace brevon {

LineTiming TimingFor(int baudRate) {
  LineTiming t;
  // A character is taken as 12 bit times, so 9600 baud gives 1250 us, then pollAnswerWait
  // 1250*20/1000+2 = 27 ms and pollTxWait 1250*6/100+100 = 175 ms.
  t.byteTimeUs = 12000000 / baudRate;
  t.pollAnswerWait = t.byteTimeUs * 20 / 1000 + 2;
  t.pollTxWait = t.byteTimeUs * 6 / 100 + 100;
  return t;
}

int BuildPacketFrame(uint8_t destination, uint8_t pcId, uint8_t sequence, const uint8_t* payload, int n,
                     uint8_t* out) {
  out[0] = kPacketStart;
  out[1] = destination;
  out[2] = pcId;
  out[3] = sequence;
  out[4] = static_cast<uint8_t>(n);
  std::memcpy(out + 5, payload, static_cast<size_t>(n));
  return n + 5;
}

void BuildPollPacket(uint8_t destination, uint8_t pcId, uint8_t* out) {
  const uint8_t poll[6] = {kPacketStart, destination, pcId, 0x00, 0x01, 0x02};
  std::memcpy(out, poll, sizeof poll);
}

uint8_t BlockCheck(const uint8_t* bytes, int count) {
  uint8_t x = 0;
  for (int i = 0; i < count; ++i) x ^= bytes[i];
  return x;
}

int BuildDleFrame(uint8_t sequence, const uint8_t* payload, int n, uint8_t* out) {
  int length = 0;
  // Every DLE written through put is doubled, so a data byte can never be read as the DLE ETX end
  // marker.
  auto put = [&](uint8_t b) {
    out[length++] = b;
    if (b == kDle) out[length++] = kDle;
  };
  put(sequence);
  for (int i = 0; i < n; ++i) put(payload[i]);
  // The check is the XOR of sequence and payload and is stuffed like data: sequence 0x01 and
  // payload {0x10} give 01 10 10 11 10 03, six bytes.
  put(static_cast<uint8_t>(sequence ^ BlockCheck(payload, n)));
  // The end marker bypasses put, so this DLE is the only undoubled one in the frame.
  out[length++] = kDle;
  out[length++] = kEtx;
  return length;
}

bool IsDlePayload(const uint8_t* payload, int length) {
  // The second byte counts the bytes after it: {0x00, 0x03, a, b, c} has length 5 and passes.
  return length >= 2 && length <= kMaxDlePayload && payload[1] + 2 == length;
}

}  // namespace brevon
