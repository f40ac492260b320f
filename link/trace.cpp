#include "link/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "link/channel.h"
#include "link/trace_window.h"

namespace brevon {

constexpr int kTracePiece = 139;

int Trace(ChannelRecord* record, const char* text) {
  if (!record || !text || record->traceLevel.load(std::memory_order_relaxed) == 0) return 0;
  // Link threads and the caller trace at the same time: one text at a time keeps its pieces
  // together, and the window cannot be destroyed under a writer.
  std::lock_guard<std::mutex> lock(record->traceMutex);
  DIALOG* window = record->traceWindow.load(std::memory_order_acquire);
  if (!window) return 0;
  char piece[kTracePiece + 1];
  int remaining = static_cast<int>(std::strlen(text));
  int result = 0;
  do {
    int n = remaining < kTracePiece ? remaining : kTracePiece;
    std::memcpy(piece, text, static_cast<size_t>(n));
    piece[n] = '\0';
    result = window->DlgWrite(piece, remaining);
    text += n;
    remaining -= n;
  } while (remaining > 0);
  return result;
}

int TraceF(ChannelRecord* record, const char* format, ...) {
  if (!record || record->traceLevel.load(std::memory_order_relaxed) == 0) return 0;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return Trace(record, text);
}

void TraceStep(ChannelRecord* record, const char* text) {
  if (record && (record->traceLevel.load(std::memory_order_relaxed) & 4)) Trace(record, text);
}

void TraceBytes(ChannelRecord* record, const char* tag, const uint8_t* bytes, int count) {
  if (!record || record->traceLevel.load(std::memory_order_relaxed) == 0) return;
  char line[96];
  int used = std::snprintf(line, sizeof line, "%s => ", tag);
  if (used < 0 || used >= 80) used = 0;
  for (int i = 0; i < count; ++i) {
    used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02X", bytes[i]);
    if (used >= 80) {
      Trace(record, line);
      used = std::snprintf(line, sizeof line, "   ");
    }
  }
  if (used >= 4) Trace(record, line);
}

}  // namespace brevon
