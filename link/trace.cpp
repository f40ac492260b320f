#include "link/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "link/channel.h"
#include "link/trace_window.h"

namespace brevon {

constexpr int kTracePiece = 139;

namespace {

// Hands `text` to `window` in pieces of at most 139 characters, each with the count of characters
// not yet written. The caller holds the record's trace lock. Returns the last write's result.
int WritePieces(DIALOG* window, const char* text) {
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

bool TraceOn(const ChannelRecord* record) {
  return record && record->trace.level.load(std::memory_order_relaxed) != 0;
}

}  // namespace

int Trace(ChannelRecord* record, const char* text) {
  if (!TraceOn(record) || !text) return 0;
  // Link threads and the caller trace at the same time: one text at a time keeps its pieces
  // together, and the window cannot be destroyed under a writer.
  std::lock_guard<std::mutex> lock(record->trace.mutex);
  DIALOG* window = record->trace.window.load(std::memory_order_acquire);
  if (!window) return 0;
  return WritePieces(window, text);
}

int TraceF(ChannelRecord* record, const char* format, ...) {
  if (!TraceOn(record)) return 0;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return Trace(record, text);
}

void TraceStep(ChannelRecord* record, const char* text) {
  if (record && (record->trace.level.load(std::memory_order_relaxed) & 4)) Trace(record, text);
}

void TraceBytes(ChannelRecord* record, const char* tag, const uint8_t* bytes, int count) {
  if (!TraceOn(record) || (!bytes && count > 0)) return;
  // The whole dump is written under one lock, so another thread's line cannot land between its
  // first line and its continuations.
  std::lock_guard<std::mutex> lock(record->trace.mutex);
  DIALOG* window = record->trace.window.load(std::memory_order_acquire);
  if (!window) return;
  char line[96];
  int used = std::snprintf(line, sizeof line, "%s => ", tag ? tag : "");
  if (used < 0 || used >= 80) {  // a tag too long for one line is cut to fit
    used = 79;
    line[used] = '\0';
  }
  for (int i = 0; i < count; ++i) {
    used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02X", bytes[i]);
    if (used >= 80) {
      WritePieces(window, line);
      used = std::snprintf(line, sizeof line, "   ");
    }
  }
  if (used >= 4) WritePieces(window, line);
}

}  // namespace brevon
