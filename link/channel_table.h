// The process-wide channel table: 64 slots, one per port number, the single channel of
// ICC_StartCom beside them, and the host's line address.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "link/channel.h"

namespace brevon {

struct LinkState {
  // Guards the slots and every record's reader registry. Held only for lookups, opens and the
  // bookkeeping of closes, never across a wait on the line.
  std::mutex mutex;
  ChannelRecord* slots[kTableSlots + 1] = {};  // index = port number 1..64
  // The single channel lives apart from the slots, so a handle of port 1 can never reach it (nor
  // a single-channel handle a record of port 1).
  ChannelRecord* single = nullptr;
  std::atomic<uint8_t> pcId{0};
};

LinkState& Link();

// A record in use by one export call. While it is held the record is not freed: the last close
// waits for every holder to let go. Empty when the handle names no open channel.
class ChannelRef {
 public:
  explicit ChannelRef(int handle);
  ~ChannelRef();
  ChannelRef(const ChannelRef&) = delete;
  ChannelRef& operator=(const ChannelRef&) = delete;

  ChannelRecord* get() const { return record_; }
  ChannelRecord* operator->() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  ChannelRecord* record_ = nullptr;
};

// The request exports' check: the handle's reader address is registered on the record of its
// port; it then becomes the address the next request goes to.
bool RegisterCheck(ChannelRecord* record, int handle);

// Sets the trace level to 0 and destroys the record's trace window, if any.
void DestroyTraceWindow(ChannelRecord* record);

// Stops the record's threads (joined), closes its port, destroys its trace window and frees it.
// The record must be out of the table and without users.
void DestroyChannel(ChannelRecord* record);

// Closes every channel still open (the library's unload).
void CloseAllChannels();

}  // namespace brevon
