#include "link/pcsc_readers.h"

#include <cstring>
#include <type_traits>

namespace brevon {

// Nothing to run at exit: the state outlives every caller of the library's destructor.
static_assert(std::is_trivially_destructible_v<PcscState>);

PcscState& Pcsc() {
  static PcscState state;
  return state;
}

SCARDCONTEXT CurrentContext() {
  PcscState& pcsc = Pcsc();
  return pcsc.established.load(std::memory_order_acquire) ? pcsc.context.load(std::memory_order_relaxed) : 0;
}

namespace {

// True when `name` (already cut to the slot size) is a reader some slot holds.
bool Known(const PcscState& pcsc, const char* name) {
  for (const PcscSlot& slot : pcsc.slots)
    if (slot.HasReader() && std::strcmp(slot.readerName, name) == 0) return true;
  return false;
}

PcscSlot* FirstEmptySlot(PcscState& pcsc) {
  for (PcscSlot& slot : pcsc.slots)
    if (!slot.HasReader()) return &slot;
  return nullptr;
}

// Names empty slots after the readers of `list`, a sequence of NUL-terminated names ended by an
// empty one, `length` bytes long as the service says. The service's bytes are not trusted: a name
// is never read past `length`, and a name that does not fit a slot is cut.
void NameSlots(PcscState& pcsc, const char* list, DWORD length) {
  DWORD at = 0;
  while (at < length && list[at] != '\0') {
    const char* name = list + at;
    const void* end = std::memchr(name, '\0', length - at);
    size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - name) : length - at;
    at += static_cast<DWORD>(n) + 1;
    char cut[kReaderNameSize];
    size_t kept = n < sizeof cut - 1 ? n : sizeof cut - 1;
    std::memcpy(cut, name, kept);
    cut[kept] = '\0';
    if (Known(pcsc, cut)) continue;
    PcscSlot* slot = FirstEmptySlot(pcsc);
    if (!slot) return;
    std::memcpy(slot->readerName, cut, kept + 1);
    slot->named.store(true, std::memory_order_release);
  }
}

// Lists the service's readers into the empty slots. The caller holds listMutex.
LONG ListReaders(PcscState& pcsc) {
  // The service sizes the list itself, so a machine with many long reader names is listed whole.
  char* list = nullptr;
  DWORD length = SCARD_AUTOALLOCATE;
  LONG rc = SCardListReaders(pcsc.context.load(std::memory_order_relaxed), nullptr,
                             reinterpret_cast<char*>(&list), &length);
  if (rc == SCARD_E_NO_READERS_AVAILABLE) return SCARD_S_SUCCESS;
  if (rc != SCARD_S_SUCCESS) return rc;
  if (list) {
    NameSlots(pcsc, list, length);
    SCardFreeMemory(pcsc.context.load(std::memory_order_relaxed), list);
  }
  return SCARD_S_SUCCESS;
}

// Establishes a context of user scope. The caller holds listMutex.
LONG Establish(PcscState& pcsc) {
  SCARDCONTEXT context = 0;
  LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
  if (rc != SCARD_S_SUCCESS) return rc;
  pcsc.context.store(context, std::memory_order_relaxed);
  pcsc.established.store(true, std::memory_order_release);
  return SCARD_S_SUCCESS;
}

void Release(PcscState& pcsc) {
  if (!pcsc.established.exchange(false, std::memory_order_acq_rel)) return;
  SCardReleaseContext(pcsc.context.exchange(0, std::memory_order_relaxed));
}

}  // namespace

void ForgetPcscContext() {
  PcscState& pcsc = Pcsc();
  pcsc.established.store(false, std::memory_order_relaxed);
  pcsc.context.store(0, std::memory_order_relaxed);
  for (PcscSlot& slot : pcsc.slots) slot.cardHandle = 0;
}

void StartPcsc() {
  PcscState& pcsc = Pcsc();
  std::lock_guard<std::mutex> lock(pcsc.listMutex);
  if (pcsc.established.load(std::memory_order_acquire)) return;
  for (PcscSlot& slot : pcsc.slots) {
    slot.preferredProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
    slot.cardHandle = 0;
    slot.readerState = SCARD_READERSTATE{};
    slot.readerState.szReader = slot.readerName;
    slot.readerName[0] = '\0';
    slot.named.store(false, std::memory_order_release);
  }
  if (Establish(pcsc) != SCARD_S_SUCCESS) return;
  ListReaders(pcsc);
}

void StopPcsc() {
  PcscState& pcsc = Pcsc();
  std::lock_guard<std::mutex> lock(pcsc.listMutex);
  Release(pcsc);
}

LONG RefreshReaders(bool renew) {
  PcscState& pcsc = Pcsc();
  std::lock_guard<std::mutex> lock(pcsc.listMutex);
  if (renew) Release(pcsc);
  if (!pcsc.established.load(std::memory_order_acquire)) {
    if (LONG rc = Establish(pcsc); rc != SCARD_S_SUCCESS) return rc;
  }
  return ListReaders(pcsc);
}

LONG ReadReaderState(PcscSlot& slot, DWORD timeoutMs) {
  if (!slot.HasReader()) return SCARD_E_UNKNOWN_READER;
  if (!Pcsc().established.load(std::memory_order_acquire)) return SCARD_E_NO_SERVICE;
  SCARDCONTEXT context = CurrentContext();
  slot.readerState.szReader = slot.readerName;
  slot.readerState.dwCurrentState = SCARD_STATE_UNAWARE;
  LONG rc = SCardGetStatusChange(context, timeoutMs, &slot.readerState, 1);
  if (slot.readerState.cbAtr > sizeof slot.readerState.rgbAtr) slot.readerState.cbAtr = sizeof slot.readerState.rgbAtr;
  return rc;
}

}  // namespace brevon
