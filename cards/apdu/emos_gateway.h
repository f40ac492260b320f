// The gateway's transmit for the library's own callers.
#pragma once
#include <cstdint>

namespace caldrenix {

// EMOS_ScardTransmit that also hands back the status word of the same call in `sw` (2 bytes, may
// be null), read before any other caller can replace it.
int GatewayTransmit(int channel, const uint8_t* apdu, uint8_t* response, int length, uint8_t* sw);

}  // namespace caldrenix
