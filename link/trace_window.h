// The trace window of a channel: shows the channel's trace lines. Here a window is a trace
// file (platform::TraceSink), one per port, appended to line by line.
#pragma once
#include <cstdint>
#include <memory>

namespace platform {
class TraceSink;
}

// Window description: the title, then seven layout integers (left, top, ..., font) and three
// spare ones that the link leaves as they are.
struct DLG_REGISTRATION {
  char title[500];
  int32_t layout[10];
};

class DIALOG {
 public:
  // Opens the window described by `registration` (its title names the port: "TRACE COM<n> ...").
  explicit DIALOG(const DLG_REGISTRATION* registration);
  ~DIALOG();
  DIALOG(const DIALOG&) = delete;
  DIALOG& operator=(const DIALOG&) = delete;

  // Appends `text` to the window. `remaining` counts the characters of the whole text not yet
  // written, this piece included: a piece shorter than `remaining` is continued by the next call,
  // and the pieces are joined back into one line. Returns the characters written.
  int DlgWrite(char* text, int remaining);

 private:
  std::unique_ptr<platform::TraceSink> sink_;
};
