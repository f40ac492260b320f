// Message boxes of the original windowed system: one line on standard error, never waiting.
#pragma once

namespace platform {

// Writes "<caption>: <text>" and a line end to standard error.
void ShowMessageBox(const char* caption, const char* text);

}  // namespace platform
