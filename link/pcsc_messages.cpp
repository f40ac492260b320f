/*
 * Turns a PC/SC result code into its SCARD_* name by a linear search of a fixed table, and builds
 * the two error boxes from it. The context box shows that name when the table has one, and
 * otherwise the code as a signed 32-bit decimal. The APDU box always shows the code in hex,
 * followed by the command's fields. Both hand their formatted text to platform::ShowMessageBox.
 */
#include "link/pcsc_messages.h"

#include <cstdint>
#include <cstdio>

#include "platform/message_box.h"

namespace brevon {

namespace {

struct NamedCode {
  LONG code;
  const char* name;
};

// The # operator pairs each constant with its own spelling, so a name in the table cannot drift
// from the value it labels.
#define BREVON_NAMED(code) {code, #code}
const NamedCode kNames[] = {
    BREVON_NAMED(SCARD_S_SUCCESS),
    BREVON_NAMED(SCARD_F_INTERNAL_ERROR),
    BREVON_NAMED(SCARD_E_CANCELLED),
    BREVON_NAMED(SCARD_E_INVALID_HANDLE),
    BREVON_NAMED(SCARD_E_INVALID_PARAMETER),
    BREVON_NAMED(SCARD_E_INVALID_TARGET),
    BREVON_NAMED(SCARD_E_NO_MEMORY),
    BREVON_NAMED(SCARD_F_WAITED_TOO_LONG),
    BREVON_NAMED(SCARD_E_INSUFFICIENT_BUFFER),
    BREVON_NAMED(SCARD_E_UNKNOWN_READER),
    BREVON_NAMED(SCARD_E_TIMEOUT),
    BREVON_NAMED(SCARD_E_SHARING_VIOLATION),
    BREVON_NAMED(SCARD_E_NO_SMARTCARD),
    BREVON_NAMED(SCARD_E_UNKNOWN_CARD),
    BREVON_NAMED(SCARD_E_CANT_DISPOSE),
    BREVON_NAMED(SCARD_E_PROTO_MISMATCH),
    BREVON_NAMED(SCARD_E_NOT_READY),
    BREVON_NAMED(SCARD_E_INVALID_VALUE),
    BREVON_NAMED(SCARD_E_SYSTEM_CANCELLED),
    BREVON_NAMED(SCARD_F_COMM_ERROR),
    BREVON_NAMED(SCARD_F_UNKNOWN_ERROR),
    BREVON_NAMED(SCARD_E_INVALID_ATR),
    BREVON_NAMED(SCARD_E_NOT_TRANSACTED),
    BREVON_NAMED(SCARD_E_READER_UNAVAILABLE),
    // 0x80100018 (shutdown) has no name in the box: it shows as a number.
    BREVON_NAMED(SCARD_E_PCI_TOO_SMALL),
    BREVON_NAMED(SCARD_E_READER_UNSUPPORTED),
    BREVON_NAMED(SCARD_E_DUPLICATE_READER),
    BREVON_NAMED(SCARD_E_CARD_UNSUPPORTED),
    BREVON_NAMED(SCARD_E_NO_SERVICE),
    BREVON_NAMED(SCARD_E_SERVICE_STOPPED),
    BREVON_NAMED(SCARD_W_UNSUPPORTED_CARD),
    BREVON_NAMED(SCARD_W_UNRESPONSIVE_CARD),
    BREVON_NAMED(SCARD_W_UNPOWERED_CARD),
    BREVON_NAMED(SCARD_W_RESET_CARD),
    BREVON_NAMED(SCARD_W_REMOVED_CARD),
};
#undef BREVON_NAMED

// Codes are compared as 32-bit values: LONG is wider than 32 bits on this platform.
uint32_t Code32(LONG rc) { return static_cast<uint32_t>(rc); }

}  // namespace

const char* PcscErrorName(LONG rc) {
  // The scan returns the first match, and both sides go through Code32, so a code that arrives
  // sign-extended still equals the table's constant.
  for (const NamedCode& entry : kNames)
    if (Code32(entry.code) == Code32(rc)) return entry.name;
  return nullptr;
}

void ShowPcscErrorBox(LONG rc) {
  char text[160];
  // For example, 0x80100018 has no entry and prints as #-2146435048; snprintf cuts any text longer
  // than the buffer.
  if (const char* name = PcscErrorName(rc))
    std::snprintf(text, sizeof text, "Não foi possível estabelecer o contexto. %s", name);
  else
    std::snprintf(text, sizeof text, "Não foi possível estabelecer o contexto. #%d", static_cast<int32_t>(Code32(rc)));
  platform::ShowMessageBox("ERROR!", text);
}

void ShowApduErrorBox(LONG rc, int cla, int ins, int p1, int p2, int lc, int le) {
  char text[200];
  // The int fields are cast to unsigned, so a negative value prints as its 32-bit pattern, for
  // example le = -1 gives le=FFFFFFFF.
  std::snprintf(text, sizeof text, "Erro no ISO_APDU: %X (cla=%X ins=%X p1=%X p2=%X lc=%X le=%X)", Code32(rc),
                static_cast<unsigned>(cla), static_cast<unsigned>(ins), static_cast<unsigned>(p1),
                static_cast<unsigned>(p2), static_cast<unsigned>(lc), static_cast<unsigned>(le));
  platform::ShowMessageBox("", text);
}

}  // namespace brevon
