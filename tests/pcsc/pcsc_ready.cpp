// Waits until a freshly started pcscd serves a reader, without sleeping:
//   pcsc_ready <socket folder> <reader name> <time-out ms>
// The service is tried each time its socket folder changes (the socket is bound, then listens,
// then has its mode set); once a context is established, readers are listed, and the tool waits
// for the service's reader-change notification until the reader is among them.
// Exit status 0: ready; 1: not ready within the time-out; 2: usage.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Establishes a context, trying again after every change in `folder` until the deadline.
bool EstablishWhenServing(const char* folder, Clock::time_point deadline, SCARDCONTEXT* context) {
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, folder, IN_CREATE | IN_ATTRIB | IN_MOVED_TO) < 0) {
    std::perror("pcsc_ready: inotify");
    if (watch >= 0) close(watch);
    return false;
  }
  bool established = false;
  while (true) {
    // Tried once the watch is in place, so a change between the try and the wait is not lost.
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, context) == SCARD_S_SUCCESS) {
      established = true;
      break;
    }
    pollfd p{watch, POLLIN, 0};
    int left = MsLeft(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0) break;
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
  }
  close(watch);
  return established;
}

bool Listed(SCARDCONTEXT context, const std::string& wanted, DWORD* count) {
  char* list = nullptr;
  DWORD length = SCARD_AUTOALLOCATE;
  *count = 0;
  if (SCardListReaders(context, nullptr, reinterpret_cast<char*>(&list), &length) != SCARD_S_SUCCESS || !list)
    return false;
  bool found = false;
  for (DWORD at = 0; at < length && list[at] != '\0';) {
    std::string name(list + at, strnlen(list + at, length - at));
    found = found || name == wanted;
    ++*count;
    at += static_cast<DWORD>(name.size()) + 1;
  }
  SCardFreeMemory(context, list);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pcsc_ready <socket folder> <reader name> <time-out ms>\n");
    return 2;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::atoi(argv[3]));
  SCARDCONTEXT context = 0;
  if (!EstablishWhenServing(argv[1], deadline, &context)) {
    std::fprintf(stderr, "pcsc_ready: the service did not answer in time\n");
    return 1;
  }
  int status = 1;
  DWORD count = 0;
  while (true) {
    if (Listed(context, argv[2], &count)) {
      status = 0;
      break;
    }
    // The notification pseudo-reader answers as soon as the number of readers differs from the
    // one given in the high word of the current state.
    SCARD_READERSTATE change{};
    change.szReader = "\\\\?PnP?\\Notification";
    change.dwCurrentState = count << 16;
    int left = MsLeft(deadline);
    if (left == 0 || SCardGetStatusChange(context, static_cast<DWORD>(left), &change, 1) != SCARD_S_SUCCESS) break;
  }
  SCardReleaseContext(context);
  if (status != 0) std::fprintf(stderr, "pcsc_ready: reader \"%s\" not listed in time\n", argv[2]);
  return status;
}
