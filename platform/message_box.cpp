/*
 * Prints a message as one flushed line on standard error; null strings print empty.
 */
#include "platform/message_box.h"

#include <cstdio>

namespace platform {

void ShowMessageBox(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
}

}  // namespace platform
