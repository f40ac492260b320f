// Trace files: the stand-in for a channel's trace window. Each port's lines are appended to
// brevon-trace-COM<port>.txt in $BREVON_TRACE_DIR (default: the current directory).
#pragma once
#include <cstdio>
#include <mutex>
#include <string>

namespace platform {

class TraceSink {
 public:
  // Opens (appending) the trace file of `port`. A file that cannot be opened makes a silent sink.
  explicit TraceSink(int port);
  ~TraceSink();
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;

  // Appends `text` to the line being built; `endOfLine` finishes and writes the line.
  // Calls from several threads are serialised, so lines never interleave.
  void Write(const char* text, bool endOfLine);
  const std::string& Path() const { return path_; }

 private:
  std::mutex mutex_;
  std::string path_;
  std::string pending_;
  FILE* file_ = nullptr;
};

// Path of the trace file of `port`.
std::string TraceFilePath(int port);

}  // namespace platform
