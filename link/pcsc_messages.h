// What the PC/SC path shows the user: the service's error box and the failed-exchange box.
// Boxes are one line on standard error and never wait.
#pragma once
#include <winscard.h>

namespace brevon {

// The standard SCARD_* name of a service result, or nullptr for a code without one here
// (names are given for 0, 0x80100001..0x80100017, 0x80100019..0x8010001E and the warnings
// 0x80100065..0x80100069).
const char* PcscErrorName(LONG rc);

// Caption "ERROR!": "Não foi possível estabelecer o contexto. " and the code's name, or
// "Não foi possível estabelecer o contexto. #<code as a signed decimal>" for a code without one.
void ShowPcscErrorBox(LONG rc);

// Empty caption: "Erro no ISO_APDU: %X (cla=%X ins=%X p1=%X p2=%X lc=%X le=%X)".
void ShowApduErrorBox(LONG rc, int cla, int ins, int p1, int p2, int lc, int le);

}  // namespace brevon
