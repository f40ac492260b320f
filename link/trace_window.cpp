#include "link/trace_window.h"

#include <cstdio>
#include <cstring>

#include "platform/trace_sink.h"

DLG_REGISTRATION& DLG_REGISTRATION::operator=(const DLG_REGISTRATION& other) {
  std::memmove(title, other.title, sizeof title);
  std::memmove(layout, other.layout, sizeof layout);
  return *this;
}

DLG_TEXT& DLG_TEXT::operator=(const DLG_TEXT& other) {
  std::memmove(text, other.text, sizeof text);
  remaining = other.remaining;
  return *this;
}

DIALOG::DIALOG(const DLG_REGISTRATION* registration) : registration_() {
  if (registration) registration_ = *registration;
  // The title is a fixed field that need not end in a NUL; the port number is read from a
  // terminated copy of it.
  char title[sizeof registration_.title + 1];
  std::memcpy(title, registration_.title, sizeof registration_.title);
  title[sizeof registration_.title] = '\0';
  int port = 0;
  std::sscanf(title, "TRACE COM%d", &port);
  sink_ = std::make_shared<platform::TraceSink>(port);
}

DIALOG::~DIALOG() = default;

DIALOG& DIALOG::operator=(const DIALOG& other) {
  if (this != &other) {
    registration_ = other.registration_;
    sink_ = other.sink_;
  }
  return *this;
}

int DIALOG::DlgWrite(char* text, int remaining) {
  int length = text ? static_cast<int>(std::strlen(text)) : 0;
  sink_->Write(text, remaining <= length);
  return length;
}
