// What the link does when the process loads and unloads it.
#include "link/channel_table.h"
#include "link/pcsc_readers.h"

namespace brevon {

// Finds the PC/SC readers, then empties the channel table once.
__attribute__((constructor)) static void LoadLibrary() {
  StartPcsc();
  LinkState& link = Link();
  if (link.initialised) return;
  for (ChannelRecord*& slot : link.slots) slot = nullptr;
  link.initialised = true;
}

// Closes every channel still open (threads joined, ports closed, trace windows destroyed) and
// lets go of the PC/SC context, so no descriptor outlives the library.
__attribute__((destructor)) static void UnloadLibrary() {
  LinkState& link = Link();
  link.initialised = false;
  for (int slot = 1; slot <= kTableSlots; ++slot) {
    if (ChannelRecord* record = link.slots[slot]) DestroyChannel(record, slot);
  }
  StopPcsc();
}

}  // namespace brevon
