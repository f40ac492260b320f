// Pure framing of the two wire protocols and the channel's derived values: no I/O here.
#pragma once
#include <cstdint>

namespace brevon {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kDle = 0x10, kNak = 0x15;
constexpr uint8_t kPacketStart = 0x80, kAnswerMarker = 0x7F, kAddressBase = 0xA0;

// Channel handle: port in bits 0-7, reader address in 8-15, bit 16 multi-channel, bit 17 asynchronous.
inline int ComposeHandle(int address, int port, bool multi, int flags) {
  return (address << 8) | port | (multi ? 1 << 16 : 0) | ((flags & 1) << 17);
}
inline int HandlePort(int handle) { return handle & 0xFF; }
inline int HandleAddress(int handle) { return (handle >> 8) & 0xFF; }
inline bool HandleIsMulti(int handle) { return (handle & 0x10000) != 0; }

// Per-character time (12 bit times) and the two poll waits derived from the baud rate.
struct LineTiming {
  int byteTimeUs;
  int pollAnswerWait;  // 20 characters plus 2 ms
  int pollTxWait;      // 60 characters plus 100 ms
};
LineTiming TimingFor(int baudRate);

// Packet-mode command: 80 dest pcId seq n payload. `out` holds n + 5 bytes. Returns n + 5.
int BuildPacketFrame(uint8_t destination, uint8_t pcId, uint8_t sequence, const uint8_t* payload, int n,
                     uint8_t* out);

// The six-byte poll packet: 80 dest pcId 00 01 02.
void BuildPollPacket(uint8_t destination, uint8_t pcId, uint8_t* out);

// DLE-mode frame of the block [sequence][payload][check], every DLE doubled, then DLE ETX.
// `out` must hold 2 * (n + 2) + 2 bytes. Returns the frame length.
int BuildDleFrame(uint8_t sequence, const uint8_t* payload, int n, uint8_t* out);

// True when `payload` has the DLE-mode form [b0][n][n bytes] and fits one frame.
bool IsDlePayload(const uint8_t* payload, int length);

// XOR of `count` bytes.
uint8_t BlockCheck(const uint8_t* bytes, int count);

}  // namespace brevon
