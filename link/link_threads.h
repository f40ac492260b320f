// The two link threads of a serial channel and the port operations they share.
#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace brevon {

struct ChannelRecord;

// Writes `count` bytes, waiting at most the time of `count` characters plus 25 ms. Returns the
// bytes written, 0 on failure or time-out (which runs the serial error report). With the trace on,
// the bytes are traced as hex after `tag`.
int LinkWrite(ChannelRecord* record, const uint8_t* bytes, int count, const char* tag);

// Poll and wake-up packets: written without trace and without the error report.
int WriteUntraced(ChannelRecord* record, const uint8_t* bytes, int count);

// Reads up to `count` bytes: returns after 4 ms of silence or count + 4 ms in all. Returns the byte
// count, 0 for none, -1 when the read failed outright.
int LinkRead(ChannelRecord* record, uint8_t* buffer, int count);

// Reads up to `count` bytes, waiting at most `waitMs` for the first (then 4 ms of silence ends
// the read). Same results as LinkRead.
int LinkReadWithin(ChannelRecord* record, uint8_t* buffer, int count, int waitMs);

// The longest a receive loop waits in one read before it looks at its `running` flag again, so a
// close never waits for a misbehaving reader.
constexpr int kRunningCheckMs = 20;

// A deadline on the millisecond tick: waits are measured as elapsed time, never counted in loop
// passes, so a thread scheduled late on a loaded machine does not cut a wait short.
class Deadline {
 public:
  explicit Deadline(int ms);
  // True once the deadline is reached.
  bool Passed() const;
  // What is left, at most `cap` ms (0 when passed).
  int Left(int cap) const;

 private:
  uint32_t end_;
};

// Waits until what was written has left the port, at most `maxMs`, measuring the queue itself
// (sleeping for the time the queued bytes take on the line). True when drained.
bool DrainOutput(ChannelRecord* record, int maxMs);

// The serial error report after a write that wrote nothing: trace the line's errors, clear them
// and purge both queues.
void ReportSerialError(ChannelRecord* record, const char* text);

// Thread bodies. Each runs until its `running` flag is cleared and sets `ended` as its last act.
void WatcherThread(ChannelRecord* record);
void PacketSendThread(ChannelRecord* record);
void DleSendThread(ChannelRecord* record);

}  // namespace brevon
