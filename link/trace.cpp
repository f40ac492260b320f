#include "link/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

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

// "HH:MM:SS.mmm " of the local time, when the record's trace asks for timestamps; else "".
void TimePrefix(const ChannelRecord* record, char (&prefix)[32]) {
  prefix[0] = '\0';
  if (!record->trace.detail.load(std::memory_order_relaxed)) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now.tv_nsec / 1000000));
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
  char prefix[32];
  TimePrefix(record, prefix);
  if (prefix[0] == '\0') return WritePieces(window, text);
  std::string line = prefix;
  line += text;
  return WritePieces(window, line.c_str());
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
  char line[128];
  char prefix[32];
  TimePrefix(record, prefix);
  int used = std::snprintf(line, sizeof line, "%s%s => ", prefix, tag ? tag : "");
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

void TraceReceived(ChannelRecord* record, const uint8_t* bytes, int count) {
  if (record && record->trace.detail.load(std::memory_order_relaxed)) TraceBytes(record, "<=", bytes, count);
}

}  // namespace brevon
