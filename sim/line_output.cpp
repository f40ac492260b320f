#include "sim/line_output.h"

#include "sim/wire_bytes.h"

namespace sim {

void AppendJunk(int count, uint32_t* seed, std::vector<uint8_t>* out) {
  while (count > 0) {
    *seed = *seed * 1664525u + 1013904223u;
    uint8_t b = static_cast<uint8_t>(*seed >> 24);
    if (b == wire::kPacketStart || b == wire::kAnswerMarker || b == wire::kAddressBase || b == wire::kStx ||
        b == wire::kEtx || b == wire::kAck || b == wire::kDle || b == wire::kNak) {
      continue;
    }
    out->push_back(b);
    --count;
  }
}

}  // namespace sim
