// The log file and the trace-window exports.
#include <cstdio>
#include <cstring>

#include "link/brevon.h"
#include "link/channel.h"
#include "link/channel_table.h"
#include "link/framing.h"
#include "link/trace.h"
#include "link/trace_window.h"

using namespace brevon;

namespace {

const char* const kBanner[] = {
    "=============================================================",
    "========  B R E V O N   D U A L   I N T E R F A C E  ========",
    "====                   Version 2.1                       ====",
    "=============================================================",
    "=============================================================",
};

}  // namespace

extern "C" {

int ICC_PutMsg(int handle, const char *message) {
  if (!message) return 0;
  int result = 0;
  if (FILE* log = std::fopen("logBREVON.txt", "a")) {
    std::fputs(message, log);
    result = std::fclose(log);
  }
  if (ChannelRecord* record = FindChannel(handle)) return Trace(record, message);
  return result;
}

int ICC_ShowMsg(int handle, int level) {
  ChannelRecord* record = FindChannel(handle);
  if (!record) return 0;
  record->traceLevel.store(static_cast<uint8_t>(level), std::memory_order_relaxed);
  return 1;
}

int ICC_TraceWin(int handle, int level) {
  ChannelRecord* record = FindChannel(handle);
  if (!record) return 0;
  if (level != 0) {
    record->traceLevel.store(static_cast<uint8_t>(level), std::memory_order_relaxed);
    TraceRegistration& reg = record->traceRegistration;
    if (record->traceWindow.load(std::memory_order_acquire)) {
      size_t used = std::strlen(reg.title);
      std::snprintf(reg.title + used, sizeof reg.title - used, ";hnd=%d/%d", handle, HandleAddress(handle));
    } else {
      std::snprintf(reg.title, sizeof reg.title, "TRACE COM%d  hnd=%d:%d", record->port, handle, HandleAddress(handle));
      const int32_t layout[7] = {0, 0, 0, 640, 500, 0, 11};
      std::memcpy(reg.layout, layout, sizeof layout);
      DLG_REGISTRATION registration;
      std::memcpy(registration.title, reg.title, sizeof registration.title);
      std::memcpy(registration.layout, reg.layout, sizeof registration.layout);
      std::lock_guard<std::mutex> lock(record->traceMutex);
      record->traceWindow.store(new DIALOG(&registration), std::memory_order_release);
    }
    for (const char* line : kBanner) Trace(record, line);
    Trace(record, reg.title);
    return 0;
  }
  if (record->refCount == 1) DestroyTraceWindow(record);
  return 0;
}

}  // extern "C"
