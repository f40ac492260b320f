// A trace window that formats everything and writes nothing: its trace file lies in a folder that
// does not exist, so the receivers' trace code runs on the fuzzer's bytes without filling a disk.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/brevon.h"
#include "link/channel.h"

namespace fuzz {

// The one window of the process; made on first use.
inline DIALOG* SilentTraceWindow() {
  static DIALOG* window = [] {
    setenv("BREVON_TRACE_DIR", "/nonexistent/brevon-fuzz-trace", 1);
    DLG_REGISTRATION registration;
    std::memset(&registration, 0, sizeof registration);
    std::strcpy(registration.title, "TRACE COM1");
    return new DIALOG(&registration);
  }();
  return window;
}

// Turns the record's trace on (protocol steps and received frames included) with the silent
// window, or leaves it off.
inline void SetTrace(brevon::ChannelRecord* record, bool on) {
  record->trace.level = on ? 5 : 0;
  record->trace.detail = on;
  record->trace.window = on ? SilentTraceWindow() : nullptr;
}

}  // namespace fuzz
