// What the link does when the process loads and unloads it.
#include "link/channel_table.h"

namespace brevon {

// Empties the channel table once.
__attribute__((constructor)) static void LoadLibrary() {
  LinkState& link = Link();
  if (link.initialised) return;
  for (ChannelRecord*& slot : link.slots) slot = nullptr;
  link.initialised = true;
}

// Closes every channel still open: threads joined, ports closed, trace windows destroyed.
__attribute__((destructor)) static void UnloadLibrary() {
  LinkState& link = Link();
  link.initialised = false;
  for (int slot = 1; slot <= kTableSlots; ++slot) {
    if (ChannelRecord* record = link.slots[slot]) DestroyChannel(record, slot);
  }
}

}  // namespace brevon
