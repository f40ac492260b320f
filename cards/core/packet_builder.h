// Command packets: the byte strings sent to the reader, built record by record in a fixed buffer on
// the caller's stack. The buffer also receives the reader's answer on a synchronous channel, so it
// holds the largest answer the link can deliver (257 bytes in DLE mode) with room to spare.
#pragma once
#include <cstdint>

namespace caldrenix {

// 512 bytes: the longest packets of any family, and every answer the link hands back.
constexpr int kPacketCapacity = 512;
using PacketBuffer = uint8_t[kPacketCapacity];

// Each builder appends at `*length` and advances it. They return false, appending nothing, when the
// bytes would not fit the buffer (or `*length` is out of its range); callers then refuse the call.
// Byte arguments count by their low 8 bits.

// Appends a, b.
bool PktAppend2(PacketBuffer& packet, int a, int b, int* length);
// Appends a, b, c, d, e in that order.
bool PktAppend5(int a, int b, int c, int d, int e, PacketBuffer& packet, int* length);
// Appends `count` bytes from `source`; nothing (and true) when count is 0 or negative.
bool PktAppendData(PacketBuffer& packet, const uint8_t* source, int count, int* length);

}  // namespace caldrenix
