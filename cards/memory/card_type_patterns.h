// The answers-to-reset that tell a memory card's type: the first four ATR bytes of each card type
// that can be recognised, in the order they are tried. Data only, so the library's routing and
// ccdtool read the same table.
#pragma once
#include <cstdint>

namespace caldrenix {

struct CardTypePattern {
  int cardType;        // the printable type code
  uint8_t bytes[4];    // ATR bytes 0-3
  const char* family;  // for people reading a tool's output
};

inline constexpr CardTypePattern kCardTypePatterns[] = {
    {0x29, {0x92, 0x23, 0x10, 0x91}, "three-wire"},
    {0x2B, {0xA2, 0x13, 0x10, 0x91}, "two-wire"},
    {0x2C, {0x2C, 0xAA, 0x55, 0xA1}, "secure memory"},
};

}  // namespace caldrenix
