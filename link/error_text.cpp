// Texts of the link's result codes, and the last device error of each port's open.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "link/brevon.h"
#include "link/error_text.h"

namespace brevon {
namespace {

// Pairs a result code with its text; both tables are searched in order and the first matching
// entry wins.
struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kRequestTexts[] = {
    {BREVON_OK, "success"},
    {BREVON_E_NO_ANSWER, "no answer before the deadline, or the request could not be queued (or no such channel)"},
    {BREVON_E_GAVE_UP, "the link gave up: no valid answer from the reader (or, DLE mode, answer out of sequence)"},
    {BREVON_E_SEQUENCE, "answer out of sequence, or the link gave up"},
    {BREVON_E_BUSY, "a request is already outstanding on the channel"},
    {BREVON_E_NO_CHANNEL, "no open channel for the handle, reader address not registered, or channel closed"},
    {BREVON_E_SYNCHRONOUS, "the channel is synchronous: answers come with ICC_Transmit"},
    {BREVON_E_TOO_LONG, "command longer than 1024 bytes or than the wire mode's frame holds"},
    {BREVON_E_EMPTY, "command length 0 or negative, or a null buffer"},
    {BREVON_STATUS_TIMED_OUT, "the outstanding request's deadline passed; it was dropped"},
};

constexpr CodeText kOpenTexts[] = {
    {BREVON_OK, "success"},
    {BREVON_E_PORT_TAKEN, "the port is open already and this reader address cannot join it"},
    {BREVON_E_INI_PORT, "port 0 given and \"SCcom\" in brevon.ini is not a usable COM<n>"},
    {BREVON_E_INI_BAUD, "baud rate 0 given and \"BaudRate\" in brevon.ini is too long"},
    {BREVON_E_PORT_RANGE, "port number negative or above 64"},
    {BREVON_E_MULTI_FLAG, "ICC_StartCom with bit 16 set"},
    {BREVON_E_ADDRESS, "reader address outside 0..31"},
    {BREVON_E_BAUD, "baud rate not usable (negative, or not a positive number in brevon.ini)"},
    {BREVON_E_THREAD_STATE, "the port's thread state could not be created"},
    {BREVON_E_OPEN_DEVICE, "the serial device could not be opened (see brevon_last_open_error)"},
    {BREVON_E_READ_SETTINGS, "the serial device's settings could not be read (not a terminal?)"},
    {BREVON_E_SEND_THREAD_STATE, "the send thread's state could not be created"},
    {BREVON_E_LINE_SETTINGS, "the line settings could not be applied (baud rate unknown to the system?)"},
};

// Codes missing from the table get a fallback: a positive one reads as success because calls
// return counts or handles, so an unlisted 5 gives "success (a count or handle)", while an
// unlisted zero or negative code gives "unknown code".
template <size_t N>
const char* Lookup(const CodeText (&table)[N], int code) {
  for (const CodeText& entry : table)
    if (entry.code == code) return entry.text;
  return code > 0 ? "success (a count or handle)" : "unknown code";
}

constexpr int kSerialPorts = 32;

// Ports 1 to 31 are kept; slot 0 is never written because both accessors reject port numbers below
// 1. A port never opened reads as error 0 with an empty device path.
struct OpenErrors {
  std::mutex mutex;
  int error[kSerialPorts] = {};
  std::string device[kSerialPorts];
};

// A function-local static is constructed once on first use, thread-safely, so any thread may
// record or read without earlier setup.
OpenErrors& LastOpenErrors() {
  static OpenErrors errors;
  return errors;
}

}  // namespace

// Out-of-range ports are dropped silently; each call replaces the port's previous entry, so only
// the latest open is remembered.
void RecordOpenResult(int port, int error, const std::string& device) {
  if (port < 1 || port >= kSerialPorts) return;
  OpenErrors& errors = LastOpenErrors();
  std::lock_guard<std::mutex> lock(errors.mutex);
  errors.error[port] = error;
  errors.device[port] = device;
}

}  // namespace brevon

using namespace brevon;

extern "C" {

const char *brevon_version(void) { return BREVON_VERSION_STRING; }

const char *brevon_strerror(int code) { return Lookup(kRequestTexts, code); }

const char *brevon_open_strerror(int code) { return Lookup(kOpenTexts, code); }

// Returns -1 without touching `device` for an out-of-range port; otherwise it returns the recorded
// error, and copies the path only when a buffer with room was given.
int brevon_last_open_error(int port, char *device, int deviceSize) {
  if (port < 1 || port >= kSerialPorts) return -1;
  OpenErrors& errors = LastOpenErrors();
  std::lock_guard<std::mutex> lock(errors.mutex);
  if (device && deviceSize > 0) {
    // The path is cut to leave room for the terminator: a ten-byte path with deviceSize 8 copies 7
    // bytes, and the cast is reached only after deviceSize is known positive.
    size_t n = std::min(errors.device[port].size(), static_cast<size_t>(deviceSize) - 1);
    std::memcpy(device, errors.device[port].data(), n);
    device[n] = '\0';
  }
  return errors.error[port];
}

}  // extern "C"
