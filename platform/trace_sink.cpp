/*
 * Collects the text fragments of one trace line in pending_ under a mutex and writes each finished
 * line, newline-ended and flushed, to the port's file; the destructor writes any unfinished
 * fragment.
 */
#include "platform/trace_sink.h"

#include <cstdlib>

#include "platform/private_file.h"

namespace platform {

std::string TraceFilePath(int port) {
  const char* dir = std::getenv("BREVON_TRACE_DIR");
  // An unset or empty variable gives ".", so port 3 traces to ./brevon-trace-COM3.txt.
  std::string folder = dir && *dir ? dir : ".";
  return folder + "/brevon-trace-COM" + std::to_string(port) + ".txt";
}

TraceSink::TraceSink(int port) : path_(TraceFilePath(port)) { file_ = OpenPrivateAppend(path_.c_str()); }

TraceSink::~TraceSink() {
  if (file_) {
    if (!pending_.empty()) std::fprintf(file_, "%s\n", pending_.c_str());
    std::fclose(file_);
  }
}

void TraceSink::Write(const char* text, bool endOfLine) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ += text ? text : "";
  if (!endOfLine) return;
  if (file_) {
    std::fprintf(file_, "%s\n", pending_.c_str());
    std::fflush(file_);
  }
  pending_.clear();
}

}  // namespace platform
