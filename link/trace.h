// The channel trace: messages, protocol steps and hex dumps of written bytes, shown in the
// channel's trace window while its trace level is non-zero.
#pragma once
#include <cstdint>

namespace brevon {

struct ChannelRecord;

// Writes `text` to the record's trace window in pieces of at most 139 characters. Nothing happens
// without a record, with trace level 0, or without a window. Returns the last write's result.
int Trace(ChannelRecord* record, const char* text);

// printf-style Trace.
int TraceF(ChannelRecord* record, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A protocol step: traced only when the trace level has bit 2 (value 4).
void TraceStep(ChannelRecord* record, const char* text);

// Hex dump of bytes written to the port: "<tag> =>  XX XX ...", lines cut at 80 characters and
// continued with three spaces.
void TraceBytes(ChannelRecord* record, const char* tag, const uint8_t* bytes, int count);

// A received frame, dumped like written bytes with the tag "<=", only when the trace's detail is on
// ($BREVON_TRACE_DETAIL): without it the trace stays as it always was.
void TraceReceived(ChannelRecord* record, const uint8_t* bytes, int count);

}  // namespace brevon
