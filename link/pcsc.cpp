// Connecting to the cards in PC/SC readers: open, reset, power off, close.
#include <cstring>

#include "link/brevon.h"
#include "link/pcsc_messages.h"
#include "link/pcsc_readers.h"

using namespace brevon;

namespace {

// Results that mean the context no longer reaches a running service (it was stopped or
// restarted since the context was established).
bool ServiceGone(LONG rc) {
  return rc == SCARD_E_NO_SERVICE || rc == SCARD_E_SERVICE_STOPPED || rc == SCARD_E_INVALID_HANDLE;
}

}  // namespace

extern "C" {

int PCSC_Open(int handle) {
  PcscSlot& slot = Pcsc().slots[handle & 7];
  // Readers that appeared after the library was loaded (the service started later, a reader
  // plugged in) are looked for when this slot has none; known readers keep their slots.
  bool listed = false;
  if (!Pcsc().established.load(std::memory_order_acquire) || !slot.HasReader()) {
    LONG rc = RefreshReaders(false);
    if (rc != SCARD_S_SUCCESS && !slot.HasReader()) return ResultCode(rc);
    listed = true;
  }
  LONG rc = ReadReaderState(slot, kOpenStateWaitMs);
  if (!listed && ServiceGone(rc)) {
    RefreshReaders(true);
    rc = ReadReaderState(slot, kOpenStateWaitMs);
  }
  if (rc != SCARD_S_SUCCESS) return ResultCode(rc);
  DWORD state = slot.readerState.dwEventState;
  if (!(state & SCARD_STATE_PRESENT)) return 0;
  if (state & SCARD_STATE_MUTE) return BREVON_E_PCSC_FAILED;
  if (state & SCARD_STATE_INUSE) return 0;
  // A handle still held here belongs to a connection the service no longer counts (the card
  // was pulled or reset under it): it is let go before the new connection replaces it.
  if (slot.cardHandle != 0) {
    SCardDisconnect(slot.cardHandle, SCARD_LEAVE_CARD);
    slot.cardHandle = 0;
  }
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  rc = SCardConnect(CurrentContext(), slot.readerName, SCARD_SHARE_EXCLUSIVE, slot.preferredProtocols, &card,
                    &protocol);
  if (rc != SCARD_S_SUCCESS) {
    ShowPcscErrorBox(rc);
    return ResultCode(rc);
  }
  slot.cardHandle = card;
  slot.activeProtocol = protocol;
  return 0;
}

int PCSC_Reset(int handle, uint8_t *atr) {
  PcscSlot& slot = Pcsc().slots[handle & 7];
  LONG rc = ReadReaderState(slot, kStateWaitMs);
  if (rc != SCARD_S_SUCCESS) {
    ShowPcscErrorBox(rc);
    return BREVON_E_PCSC_FAILED;
  }
  if (!(slot.readerState.dwEventState & SCARD_STATE_PRESENT)) return BREVON_E_PCSC_NO_CARD;
  // The warm reset's own result does not decide the answer: the caller gets the ATR the service
  // reported for the card before the reset.
  DWORD protocol = 0;
  SCardReconnect(slot.cardHandle, SCARD_SHARE_SHARED, slot.preferredProtocols, SCARD_RESET_CARD, &protocol);
  int length = static_cast<int>(slot.readerState.cbAtr);
  if (length > kMaxAtr) length = kMaxAtr;
  if (atr) std::memcpy(atr, slot.readerState.rgbAtr, static_cast<size_t>(length));
  return length;
}

int PCSC_Off(int handle) {
  PcscSlot& slot = Pcsc().slots[handle & 7];
  if (ReadReaderState(slot, kStateWaitMs) != SCARD_S_SUCCESS) return BREVON_E_PCSC_FAILED;
  if (!(slot.readerState.dwEventState & SCARD_STATE_PRESENT)) return BREVON_E_PCSC_NO_CARD;
  if (slot.cardHandle != 0) {
    SCardDisconnect(slot.cardHandle, SCARD_UNPOWER_CARD);
    slot.cardHandle = 0;
  }
  return 0;
}

int PCSC_Close(int handle) {
  PcscSlot& slot = Pcsc().slots[handle & 7];
  if (slot.cardHandle != 0) {
    SCardDisconnect(slot.cardHandle, SCARD_RESET_CARD);
    // Forgotten once disconnected: a later call sees the slot as not connected, and a stale
    // handle is never used again.
    slot.cardHandle = 0;
  }
  return 1;
}

}  // extern "C"
