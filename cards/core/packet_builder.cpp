/*
 * Appends bytes to a fixed command packet, each builder checking with Fits before writing, so a
 * refused call leaves both the packet and *length unchanged.
 */
#include "cards/core/packet_builder.h"

#include <cstring>
#include <initializer_list>

namespace caldrenix {
namespace {

// Compares count with the room left instead of adding it to *length, so a huge count cannot
// overflow; at *length 510, five bytes fail since 5 > 2.
bool Fits(const int* length, int count) {
  return length && *length >= 0 && *length <= kPacketCapacity && count <= kPacketCapacity - *length;
}

}  // namespace

bool PktAppend2(PacketBuffer& packet, int a, int b, int* length) {
  if (!Fits(length, 2)) return false;
  packet[(*length)++] = static_cast<uint8_t>(a);
  packet[(*length)++] = static_cast<uint8_t>(b);
  return true;
}

bool PktAppend5(int a, int b, int c, int d, int e, PacketBuffer& packet, int* length) {
  if (!Fits(length, 5)) return false;
  for (int byte : {a, b, c, d, e}) packet[(*length)++] = static_cast<uint8_t>(byte);
  return true;
}

bool PktAppendData(PacketBuffer& packet, const uint8_t* source, int count, int* length) {
  if (count <= 0) return length != nullptr;
  if (!source || !Fits(length, count)) return false;
  std::memcpy(packet + *length, source, static_cast<size_t>(count));
  *length += count;
  return true;
}

}  // namespace caldrenix
