// The PC/SC readers the link knows: one service context and eight reader slots, process-wide.
// A channel handle names slot handle & 7. Slots are filled in the order the service lists its
// readers, at library load and again when PCSC_Open finds its slot empty; a reader keeps its
// slot for the life of the process.
#pragma once
#include <winscard.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace brevon {

constexpr int kPcscSlots = 8;
constexpr int kReaderNameSize = 100;  // the name and its NUL; longer names are cut
constexpr int kMaxAtr = 36;           // the most ATR bytes handed to a caller

// Longest waits for a reader's state. The state is asked for with an UNAWARE current state, which
// the service answers at once; the bound only keeps a stalled service from hanging the caller.
constexpr DWORD kOpenStateWaitMs = 100;
constexpr DWORD kStateWaitMs = 5000;

struct PcscSlot {
  DWORD activeProtocol = 0;  // SCARD_PROTOCOL_T0 selects the T=0 PCI, anything else T=1
  DWORD preferredProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
  SCARDHANDLE cardHandle = 0;  // 0 when not connected
  SCARD_READERSTATE readerState{};
  char readerName[kReaderNameSize] = {};
  // Set (release) once readerName holds a reader; a named slot is never renamed, so a caller that
  // sees the flag reads a name nobody writes any more.
  std::atomic<bool> named{false};

  bool HasReader() const { return named.load(std::memory_order_acquire); }
};

struct PcscState {
  // Held while the context is replaced or slots are named; never during a card exchange.
  std::mutex listMutex;
  std::atomic<bool> established{false};
  std::atomic<SCARDCONTEXT> context{0};
  PcscSlot slots[kPcscSlots];
};

PcscState& Pcsc();

// Start-up at library load: every slot empty and not connected, then (unless a context exists)
// a context of user scope and the reader list. A service that is not running leaves the readers
// unknown until PCSC_Open looks again.
void StartPcsc();

// End of the library: releases the context (the service drops its card connections with it).
void StopPcsc();

// In a child after fork(): forgets the context and the card connections without calling the
// service (they are the parent's; releasing them would end the parent's session). The caller
// holds listMutex.
void ForgetPcscContext();

// Establishes the context when there is none (or when `renew`: the old one is released first)
// and names empty slots after the readers the service lists now, in order, skipping readers a
// slot already holds. Returns SCARD_S_SUCCESS or the service's error.
LONG RefreshReaders(bool renew);

// The context to call the service with (0 when none is established).
SCARDCONTEXT CurrentContext();

// Asks the service for the state of the slot's reader (current state UNAWARE, so the answer is
// immediate), waiting at most `timeoutMs`. Fills slot.readerState; the ATR length is cut to what
// its buffer holds. A slot without a reader gives SCARD_E_UNKNOWN_READER, no context
// SCARD_E_NO_SERVICE.
LONG ReadReaderState(PcscSlot& slot, DWORD timeoutMs);

// Service results as the exports return them: the 32-bit code as a signed int.
inline int ResultCode(LONG rc) { return static_cast<int32_t>(static_cast<uint32_t>(rc)); }

}  // namespace brevon
