// Pseudo-terminal pairs: the simulated reader's end of a serial line.
#pragma once
#include <string>

namespace platform {

struct PseudoTerminal {
  int masterFd = -1;      // the simulated reader reads and writes here (non-blocking)
  std::string slavePath;  // the device the link opens, e.g. /dev/pts/7
};

// Opens a new pair in raw mode. Returns 0 or an errno value. The slave stays closed so that the
// link can open it exclusively; the master keeps the pair alive until it is closed.
int OpenPseudoTerminal(PseudoTerminal* out);

}  // namespace platform
