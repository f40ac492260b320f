// The log file and the trace-window exports.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/brevon.h"
#include "link/channel.h"
#include "link/channel_table.h"
#include "link/framing.h"
#include "link/trace.h"
#include "link/trace_window.h"
#include "platform/private_file.h"

using namespace brevon;

namespace {

const char* const kBanner[] = {
    "=============================================================",
    "========  B R E V O N   D U A L   I N T E R F A C E  ========",
    "====                   Version 2.1                       ====",
    "=============================================================",
    "=============================================================",
};

// Identifier of the window message "TRACE_MSG_ID". A file window receives no messages; the
// record keeps the identifier a registered message would have (the first of the range that
// registered messages take) so the field reads as set.
constexpr uint32_t kTraceWindowMessage = 0xC000;

// Window layout the link asks for: a 640 x 500 window with 11-point text.
constexpr int32_t kTraceLayout[7] = {0, 0, 0, 640, 500, 0, 11};

}  // namespace

extern "C" {

// The log line is written as given, whatever its length: no line end is added and nothing is
// cut (the line never passes through a fixed buffer here).
int ICC_PutMsg(int handle, const char *message) {
  if (!message) return 0;
  int result = 0;
  if (FILE* log = platform::OpenPrivateAppend("logBREVON.txt")) {
    std::fputs(message, log);
    result = std::fclose(log);
  }
  if (ChannelRef ref(handle); ref) return Trace(ref.get(), message);
  return result;
}

int ICC_ShowMsg(int handle, int level) {
  ChannelRef ref(handle);
  if (!ref) return 0;
  ref->trace.level.store(static_cast<uint8_t>(level), std::memory_order_relaxed);
  return 1;
}

int ICC_TraceWin(int handle, int level) {
  ChannelRef ref(handle);
  ChannelRecord* record = ref.get();
  if (!record) return 0;
  if (level == 0) {
    // Readers sharing the port share the window: only the last one may close it.
    bool last;
    {
      std::lock_guard<std::mutex> lock(Link().mutex);
      last = record->readers.count == 1;
    }
    if (last) DestroyTraceWindow(record);
    return 0;
  }
  record->trace.level.store(static_cast<uint8_t>(level), std::memory_order_relaxed);
  DLG_REGISTRATION& reg = record->trace.registration;
  {
    // Under the trace lock: a window is created once, and never while a text is being written.
    std::lock_guard<std::mutex> lock(record->trace.mutex);
    if (record->trace.window.load(std::memory_order_acquire)) {
      // The open window keeps its title; the record's copy tells which readers joined it.
      size_t used = strnlen(reg.title, sizeof reg.title - 1);
      std::snprintf(reg.title + used, sizeof reg.title - used, ";hnd=%d/%d", handle, HandleAddress(handle));
    } else {
      record->trace.windowMessage = kTraceWindowMessage;
      std::snprintf(reg.title, sizeof reg.title, "TRACE COM%d  hnd=%d:%d", record->settings.port, handle,
                    HandleAddress(handle));
      std::memcpy(reg.layout, kTraceLayout, sizeof kTraceLayout);
      const char* detail = std::getenv("BREVON_TRACE_DETAIL");
      record->trace.detail.store(detail && *detail && std::strcmp(detail, "0") != 0, std::memory_order_relaxed);
      record->trace.window.store(new DIALOG(&reg), std::memory_order_release);
    }
  }
  for (const char* line : kBanner) Trace(record, line);
  Trace(record, reg.title);
  return 0;
}

}  // extern "C"
