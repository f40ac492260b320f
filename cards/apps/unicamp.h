// The UNICAMP application's process-wide state: the card keys the host loads, the session keys
// derived from them, the active key and the challenge counter.
#pragma once
#include <array>
#include <cstdint>

namespace caldrenix {

struct UnicampKeyEntry {
  enum State : uint8_t {
    kEmpty = 0,
    kLoaded = 1,  // a key is there; its next activation talks to the card
    kReady = 2,   // activated on the card (a session entry: derived and authenticated)
  };
  State state = kEmpty;
  std::array<uint8_t, 16> key{};          // K1 (bytes 0-7), K2 (bytes 8-15)
  std::array<uint32_t, 96> encryption{};  // Des2Key(key, 0)
};

struct UnicampApplication {
  static constexpr int kKeyCount = 16;
  // Entries 0-15: the host's keys (0-7 cipher keys, 8-15 presentation codes in their first 8
  // bytes); entry 16 + k: the session key of an authentication with key k.
  std::array<UnicampKeyEntry, 2 * kKeyCount> entries{};
  int active = 0;                // secured updates use the session key of this key
  uint8_t challengeCounter = 0;  // each authentication takes its next eight values
};

// The one instance, as it is at load until a call changes it (static storage: nothing to allocate
// or to fail). Calls are not guarded: one card operation at a time.
UnicampApplication& Unicamp();

}  // namespace caldrenix
