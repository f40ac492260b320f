// The APDU gateway: one command APDU with the T=0 status-word follow-ups (61xx fetches the pending
// response, 6Cxx repeats with the announced length) and the 91xx dialogue in which a gateway card
// on its own channel hands the host commands to pass on to the card.
#include <cstring>
#include <mutex>

#include "cards/caldrenix.h"
#include "cards/apdu/emos_gateway.h"
#include "cards/apdu/apdu_exchange.h"
#include "cards/core/result_codes.h"

namespace caldrenix {
namespace {

// Handles of asynchronous channels carry this bit; with a gateway set, their APDUs go to it.
constexpr int kGatewayRoute = 0x00020000;
constexpr int kNoGateway = kTimedOut;  // no gateway channel: no answer can come
constexpr int kGatewayRefused = kTimedOut;
constexpr int kFinalStatusNotOk = kNoRecord;
// The caller's APDU buffer of the gateway.
constexpr int kMaxCallerApdu = 256;

// Everything the gateway keeps between calls. One object for the library: the status word of the
// last exchange stays readable through EMOS_GetSW until the next one. The lock makes concurrent
// callers take turns instead of mixing their buffers.
struct GatewayState {
  std::mutex lock;
  int channel = kNoGateway;
  // Room for the longest APDU the loop builds: the card-answer command with 255 response bytes.
  uint8_t apdu[kMaxApduLength] = {};
  uint8_t header[4] = {};
  uint8_t response[kMaxResponseLength + 2] = {};
  uint8_t sw[2] = {};
};

GatewayState& Gateway() {
  static GatewayState state;
  return state;
}

int Send(GatewayState& g, int target, const uint8_t* apdu, int length) {
  return T0ExchangeApduBytes(target, apdu, g.response, length, g.sw);
}

// 00 C0 00 00 SW2: fetches the response the target announced.
int FetchResponse(GatewayState& g, int target) {
  const uint8_t fetch[5] = {0x00, 0xC0, 0x00, 0x00, g.sw[1]};
  return Send(g, target, fetch, sizeof fetch);
}

// One 91xx step: fetch the command the gateway card holds for the card, pass it on to the card on
// `channel`, and return the card's answer to the gateway card. Returns the last exchange's result,
// or kGatewayRefused when the gateway card refused the fetch.
int GatewayStep(GatewayState& g, int channel, int target) {
  int r = FetchResponse(g, target);
  if (r < 0) return r;
  if (g.sw[0] != 0x90 || g.sw[1] != 0x00) return kGatewayRefused;
  const int commandLength = r - 2;
  std::memcpy(g.apdu, g.response, static_cast<size_t>(commandLength > 0 ? commandLength : 0));
  r = Send(g, channel, g.apdu, commandLength);
  if (r < 0) return r;
  // 00 C2 SW1 SW2 [Lc response bytes]: the four-byte form when the card gave no data.
  const int answerLength = r > 2 ? r - 2 : 0;
  const uint8_t answerHeader[5] = {0x00, 0xC2, g.sw[0], g.sw[1], static_cast<uint8_t>(answerLength)};
  std::memcpy(g.apdu, answerHeader, sizeof answerHeader);
  std::memcpy(g.apdu + 5, g.response, static_cast<size_t>(answerLength));
  return Send(g, target, g.apdu, answerLength > 0 ? 5 + answerLength : 4);
}

int Transmit(GatewayState& g, int channel, const uint8_t* apdu, uint8_t* responseOut, int length) {
  if (!apdu) return kNullBuffer;
  if (length < 4 || length > kMaxCallerApdu) return kMalformed;
  std::memcpy(g.apdu, apdu, static_cast<size_t>(length));
  int target = channel & ~kGatewayRoute;
  if (g.channel >= 0 && (channel & kGatewayRoute)) {
    target = g.channel;
    g.apdu[0] |= 0x01;
  }
  std::memcpy(g.header, g.apdu, sizeof g.header);

  int r = Send(g, target, g.apdu, length);
  if (r < 0) return r;

  // The pass counter is 8 bits: a card that keeps asking for follow-ups ends the loop after 255
  // passes. A failed exchange inside the loop does not leave it: the next pass reads the status
  // word it left (00 00, which ends the loop).
  uint8_t pass = 1;
  while (pass != 0) {
    const uint8_t sw1 = g.sw[0];
    if (sw1 != 0x61 && sw1 != 0x6C && sw1 != 0x91) break;
    if (sw1 == 0x61) {
      if (pass == 1) {
        pass = 0;  // the first answer goes back to the caller as it is
      } else {
        r = FetchResponse(g, target);
      }
    } else if (sw1 == 0x6C) {
      if (pass == 1) {
        pass = 0;
      } else {
        uint8_t repeat[5];
        std::memcpy(repeat, g.header, sizeof g.header);
        repeat[4] = g.sw[1];
        r = Send(g, target, repeat, sizeof repeat);
      }
    } else {
      const int step = GatewayStep(g, channel, target);
      if (step == kGatewayRefused) return kGatewayRefused;
      r = step;
    }
    if (pass != 0) ++pass;
  }

  // Only the response bytes are handed out, as many as the returned length says.
  if (g.sw[0] == 0x90 && r > 2 && r <= 255 && responseOut) {
    std::memcpy(responseOut, g.response, static_cast<size_t>(r - 2));
  }
  const uint8_t sw1 = g.sw[0];
  if ((pass != 0 && sw1 != 0x90) || (pass == 0 && sw1 != 0x90 && sw1 != 0x61 && sw1 != 0x6C)) {
    r = kFinalStatusNotOk;
  }
  if (r > 0) r -= 2;
  return r;
}

}  // namespace

int GatewayTransmit(int channel, const uint8_t* apdu, uint8_t* response, int length, uint8_t* sw) {
  GatewayState& g = Gateway();
  std::lock_guard guard(g.lock);
  const int r = Transmit(g, channel, apdu, response, length);
  if (sw) std::memcpy(sw, g.sw, sizeof g.sw);
  return r;
}

}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int EMOS_ScardTransmit(int channel, const uint8_t* apdu, uint8_t* response, int length) {
  return GatewayTransmit(channel, apdu, response, length, nullptr);
}

int EMOS_GetSW(uint8_t* sw) {
  GatewayState& g = Gateway();
  std::lock_guard guard(g.lock);
  if (sw) std::memcpy(sw, g.sw, sizeof g.sw);
  return g.sw[0] * 256 + g.sw[1];
}

int EMOS_ScardGateWayOn(int unused, int gatewayChannel) {
  (void)unused;
  GatewayState& g = Gateway();
  std::lock_guard guard(g.lock);
  g.channel = gatewayChannel;
  return 0;
}

int EMOS_ScardGateWayOff(int unused1, int unused2) {
  (void)unused1;
  (void)unused2;
  GatewayState& g = Gateway();
  std::lock_guard guard(g.lock);
  g.channel = kNoGateway;
  return 0;
}

}  // extern "C"
