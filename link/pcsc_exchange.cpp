// One command APDU and its response through a PC/SC reader, with its trace lines.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "link/brevon.h"
#include "link/channel.h"
#include "link/channel_table.h"
#include "link/pcsc_messages.h"
#include "link/pcsc_readers.h"
#include "link/trace.h"

using namespace brevon;

namespace {

constexpr int kMaxLc = 255;  // the Lc byte counts the data of a short command
// The APDU log line is built in a buffer of this size; a longer line (a response of more than
// about two thousand bytes) is cut, never written past it.
constexpr size_t kApduLineSize = 4096;

// An APDU log line, appended to piece by piece and cut at the buffer's end.
class ApduLine {
 public:
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (used_ >= sizeof text_ - 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text_ + used_, sizeof text_ - used_, format, args);
    va_end(args);
    if (n > 0) used_ = std::min(sizeof text_ - 1, used_ + static_cast<size_t>(n));
  }
  void AddData(const uint8_t* bytes, int count) {
    if (count <= 0) return;
    Add("DATA=");
    for (int i = 0; i < count && used_ < sizeof text_ - 1; ++i) Add("%02X", bytes[i]);
  }
  const char* Text() const { return text_; }

 private:
  char text_[kApduLineSize] = {};
  size_t used_ = 0;
};

bool TraceShown(ChannelRecord* record) {
  return record && record->trace.level.load(std::memory_order_relaxed) != 0 &&
         record->trace.window.load(std::memory_order_acquire) != nullptr;
}

// 0 when the slot's reader holds a card; -2 when it holds none; -1 when its state cannot be read.
int CardPresence(PcscSlot& slot) {
  if (ReadReaderState(slot, kStateWaitMs) != SCARD_S_SUCCESS) return BREVON_E_PCSC_FAILED;
  return (slot.readerState.dwEventState & SCARD_STATE_PRESENT) ? 0 : -2;
}

}  // namespace

extern "C" {

// On a connected slot the command is transmitted before the reader's state is read, and the state
// is read only when the transmission fails: asking the service for the state costs a round trip as
// long as the exchange itself, and its answer matters only for a failure (no card: -2, without a
// message; a card: the failed exchange's message and -1). The results and trace lines are those of
// reading the state first; the lines are written once the outcome is known.
int PCSC_ExchangeAPDU(int handle, int cla, int ins, int p1, int p2, int lc, uint8_t *dataIn, int le,
                      uint16_t *outLength, uint8_t *out, uint8_t *sw) {
  if (handle == 0) return BREVON_E_PCSC_FAILED;
  const int expected = le & 0xFFFF;
  // Arguments that cannot make a short command are refused before the service is asked.
  if (!outLength || !sw) return BREVON_E_PCSC_FAILED;
  if (expected != 0 && !out) return BREVON_E_PCSC_FAILED;
  if (expected == 0 && (lc < 0 || lc > kMaxLc || (lc > 0 && !dataIn))) return BREVON_E_PCSC_FAILED;

  ChannelRef ref(handle);
  ChannelRecord* record = ref.get();
  PcscSlot& slot = Pcsc().slots[handle & 7];
  *outLength = 0;

  // A command that expects data is sent as CLA INS P1 P2 Le, whatever lc says; one without is the
  // header, then Lc and the data when there are any.
  uint8_t command[5 + kMaxLc] = {static_cast<uint8_t>(cla), static_cast<uint8_t>(ins), static_cast<uint8_t>(p1),
                                 static_cast<uint8_t>(p2)};
  DWORD length = 4;
  if (expected != 0) {
    command[4] = static_cast<uint8_t>(expected);
    length = 5;
  } else if (lc > 0) {
    command[4] = static_cast<uint8_t>(lc);
    std::memcpy(command + 5, dataIn, static_cast<size_t>(lc));
    length = 5 + static_cast<DWORD>(lc);
  }
  // The response: the data asked for and the two status bytes.
  uint8_t small[256 + 2];
  std::unique_ptr<uint8_t[]> large;
  const DWORD capacity = static_cast<DWORD>(expected) + 2;
  uint8_t* response = small;
  if (capacity > sizeof small) {
    large.reset(new uint8_t[capacity]);
    response = large.get();
  }

  bool stateRead = false;
  if (slot.cardHandle == 0) {
    if (int presence = CardPresence(slot); presence != 0) return presence;
    stateRead = true;
  }
  const SCARD_IO_REQUEST* pci = slot.activeProtocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  DWORD received = capacity;
  LONG rc = SCardTransmit(slot.cardHandle, pci, command, length, nullptr, response, &received);
  // The service's count is checked before any copy: a response needs its two status bytes and can
  // never bring more than was asked for.
  if (rc == SCARD_S_SUCCESS && (received < 2 || received > capacity)) rc = SCARD_F_COMM_ERROR;
  if (rc != SCARD_S_SUCCESS && !stateRead) {
    if (int presence = CardPresence(slot); presence != 0) return presence;
  }

  if (TraceShown(record)) {
    TraceF(record, "........................[CH=%1d]........................", handle & 1);
    auto line = std::make_unique<ApduLine>();
    if (expected != 0) {
      line->Add("CLA=%02X INS=%02X P1=%02X P2=%02X LE=%02X", command[0], command[1], command[2], command[3],
                command[4]);
    } else {
      line->Add("CLA=%02X INS=%02X P1=%02X P2=%02X LC=%02X ", command[0], command[1], command[2], command[3],
                static_cast<uint8_t>(lc));
      line->AddData(dataIn, lc);
    }
    Trace(record, line->Text());
  }
  if (rc != SCARD_S_SUCCESS) {
    ShowApduErrorBox(rc, cla, ins, p1, p2, lc, le);
    return BREVON_E_PCSC_FAILED;
  }
  const int n = static_cast<int>(received) - 2;
  if (expected != 0) {
    *outLength = static_cast<uint16_t>(n);
    std::memcpy(out, response, static_cast<size_t>(n));
  }
  sw[0] = response[n];
  sw[1] = response[n + 1];
  if (TraceShown(record)) {
    auto line = std::make_unique<ApduLine>();
    line->Add(expected != 0 ? "SW=%02X%02X " : "SW=%02X%02X", sw[0], sw[1]);
    if (expected != 0) line->AddData(out, n);
    Trace(record, line->Text());
  }
  return 0;
}

}  // extern "C"
