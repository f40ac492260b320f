// The two link threads of a serial channel and the port operations they share.
#pragma once
#include <cstdint>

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

// The serial error report after a write that wrote nothing: trace the line's errors, clear them
// and purge both queues.
void ReportSerialError(ChannelRecord* record, const char* text);

// Thread bodies. Each runs until its `running` flag is cleared and sets `ended` as its last act.
void WatcherThread(ChannelRecord* record);
void PacketSendThread(ChannelRecord* record);
void DleSendThread(ChannelRecord* record);

}  // namespace brevon
