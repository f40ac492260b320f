// APDU exchange as one byte string, for the gateway's status-word follow-up.
#pragma once
#include <cstdint>

namespace caldrenix {

// The longest APDU T0ExchangeApduBytes takes: a short command with 255 data bytes.
constexpr int kMaxApduLength = 5 + 255;
// The most response bytes one exchange delivers (a short Le of 255; 249 through a reader).
constexpr int kMaxResponseLength = 255;

// Sends `apdu` (`length` bytes: CLA INS P1 P2 [P3 [data]]) with ICC_T0_APDU_Exchange and a fixed
// time-out of 10 s. A four-byte APDU goes out with P3 = 0; a five-byte one expects P3 bytes; a
// longer one carries length - 5 data bytes. `sw` (2 bytes) receives SW1 SW2 after every call, 00 00
// when no status word was delivered. When the result r is above 2 and `response` is given, the r - 2
// response bytes are copied into it (at most kMaxResponseLength). Returns r (response length + 2,
// 1 for a bare acknowledgement, 0 on an asynchronous channel) or a negative code; -2 when `length`
// is below 4 or above kMaxApduLength, -21 when `apdu` or `sw` is null.
int T0ExchangeApduBytes(int channel, const uint8_t* apdu, uint8_t* response, int length, uint8_t* sw);

}  // namespace caldrenix
