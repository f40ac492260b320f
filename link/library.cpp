// What the link does when the process loads and unloads it, and when it forks.
#include <pthread.h>

#include "link/channel_table.h"
#include "link/pcsc_readers.h"

namespace brevon {
namespace {

// fork() copies the channel table but none of the link threads. The child forgets the inherited
// channels and the service context without touching them: their descriptors, the epoll set and
// the service's socket are shared with the parent, and their threads, locks and conditions belong
// to the parent. Closing them in the child (its exit runs the unload) would pull the parent's
// lines out from under its threads. The forgotten records stay reachable, so a leak checker in
// the child does not report them.
struct Inherited {
  ChannelRecord* records[kTableSlots + 1] = {};
};

Inherited& InheritedChannels() {
  static Inherited inherited;
  return inherited;
}

// The table lock and the service list lock are held across fork(), so the child's copies are
// consistent and unlocked whatever the parent's other threads were doing.
void BeforeFork() {
  Pcsc().listMutex.lock();
  Link().mutex.lock();
}

void InParentAfterFork() {
  Link().mutex.unlock();
  Pcsc().listMutex.unlock();
}

void InChildAfterFork() {
  LinkState& link = Link();
  Inherited& inherited = InheritedChannels();
  for (int slot = 0; slot <= kTableSlots; ++slot) {
    ChannelRecord*& place = slot == 0 ? link.single : link.slots[slot];
    if (place) inherited.records[slot] = place;
    place = nullptr;
  }
  link.mutex.unlock();
  ForgetPcscContext();
  Pcsc().listMutex.unlock();
}

// Finds the PC/SC readers (the channel table starts empty) and makes forks safe.
__attribute__((constructor)) void LoadLibrary() {
  StartPcsc();
  pthread_atfork(BeforeFork, InParentAfterFork, InChildAfterFork);
}

// Closes every channel still open (threads joined, ports closed, trace windows destroyed) and
// lets go of the PC/SC context, so no descriptor outlives the library.
__attribute__((destructor)) void UnloadLibrary() {
  CloseAllChannels();
  StopPcsc();
}

}  // namespace
}  // namespace brevon
