// Unpredictable bytes from the operating system's random source, for challenges a card must not
// be able to foresee.
#pragma once
#include <cstddef>
#include <cstdint>

namespace caldrenix {

// Fills `count` bytes at `out`. Returns false when the system's source failed (nothing usable was
// written); it waits for the source to be seeded on an early boot, and never falls back to a
// predictable generator.
bool FillRandomBytes(uint8_t* out, size_t count);

}  // namespace caldrenix
