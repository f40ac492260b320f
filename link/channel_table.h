// The process-wide channel table: 64 slots, one per port number, and the host's line address.
#pragma once
#include <atomic>
#include <cstdint>

#include "link/channel.h"

namespace brevon {

struct LinkState {
  ChannelRecord* slots[kTableSlots + 1] = {};  // index = port number 1..64; slot 1 also holds the single channel
  bool initialised = false;
  std::atomic<uint8_t> pcId{0};
};

LinkState& Link();

// The record a handle names: slot 1 for handles with bit 16 clear, slot `port` otherwise.
ChannelRecord* FindChannel(int handle);

// The request exports' check: the handle's reader address is registered on the record of its
// port; it then becomes the address the next request goes to.
bool RegisterCheck(ChannelRecord* record, int handle);

// Sets the trace level to 0 and destroys the record's trace window, if any.
void DestroyTraceWindow(ChannelRecord* record);

// Stops the record's threads (joined), closes its port and events, destroys its trace window,
// frees it and empties its table slot.
void DestroyChannel(ChannelRecord* record, int slot);

}  // namespace brevon
