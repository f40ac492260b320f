// The two ends of the request hand-over between a caller and the send thread.
#pragma once
#include "link/channel.h"

namespace brevon {

// Caller side: waits while the send thread is copying the previous frame, and withdraws a frame
// that was queued but never taken, so txBuffer can be refilled.
void ReclaimTxBuffer(ChannelRecord* record);

// Caller side: publishes txBuffer/txLength as a new request and signals the send thread.
void QueueRequest(ChannelRecord* record);

// Send-thread side: takes the queued frame into the thread's own buffer. False when nothing is
// queued (the caller withdrew it).
bool TakeRequest(ChannelRecord* record);

// Send-thread side: copies an answer of `length` bytes from the thread's scratch buffer into
// rxBuffer and settles the request with 1, unless a newer request replaced the one taken.
void PublishAnswer(ChannelRecord* record, int length);

// Send-thread side: settles the request with -1 (the link gave up), unless it was settled already
// or a newer request replaced the one taken.
void SettleFailure(ChannelRecord* record);

// Caller side: the answer state of the caller's current request. A settle that belongs to a
// request given up earlier is withdrawn and reads as kAnswerPending.
int32_t SettledState(ChannelRecord* record);

}  // namespace brevon
