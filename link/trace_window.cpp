#include "link/trace_window.h"

#include <cstdio>
#include <cstring>

#include "platform/trace_sink.h"

DIALOG::DIALOG(const DLG_REGISTRATION* registration) {
  int port = 0;
  if (registration) std::sscanf(registration->title, "TRACE COM%d", &port);
  sink_ = std::make_unique<platform::TraceSink>(port);
}

DIALOG::~DIALOG() = default;

int DIALOG::DlgWrite(char* text, int remaining) {
  int length = text ? static_cast<int>(std::strlen(text)) : 0;
  sink_->Write(text, remaining <= length);
  return length;
}
