// The UNICID application's process-wide state: the table of single-DES keys and the active index.
#pragma once
#include <array>
#include <cstdint>

namespace caldrenix {

struct UnicidApplication {
  static constexpr int kKeyCount = 128;
  // Entry 0 at load: the application's default key.
  static constexpr std::array<uint8_t, 8> kDefaultKey = {0x52, 0x07, 0x3B, 0xE1, 0x6C, 0x2A, 0x90, 0x4D};

  std::array<std::array<uint8_t, 8>, kKeyCount> keys{kDefaultKey};
  int active = 0;
};

// The one instance, as it is at load until a call changes it. Calls are not guarded: one card
// operation at a time.
UnicidApplication& Unicid();

}  // namespace caldrenix
