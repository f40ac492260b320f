// The two answer receivers of the send threads, reachable on their own so they can be driven with
// any bytes on a memory line (fuzzing, unit tests). Both run on the send thread of the record.
#pragma once
#include <atomic>
#include <cstdint>

namespace brevon {

struct ChannelRecord;

// Packet mode: receives one packet into the send thread's scratch buffer, repairing a header whose
// first bytes were lost, and settles the awaited request (answer, or the link gave up). `resync`
// is the record's resynchronisation state in the idle loop, a scratch one after a send. The first
// bytes are waited for up to `firstWaitMs` (0: only what the line holds now); without them nothing
// changes.
void ReceivePacket(ChannelRecord* record, std::atomic<int32_t>& resync, int firstWaitMs = 0);

// DLE mode: reads one stuffed answer frame up to DLE ETX and checks it (`address` 0: the whole
// frame; else what follows the 0xA0 marker). On success the answer, from its sequence byte through
// its check byte, lies in the thread's scratch buffer and its length is returned. Failures (the line
// is purged): -4 silence, too slow or closing, -3 bad escape or no address marker, -2 bad check or
// an answer that is not [sequence][status][n][n bytes][check], -5 longer than an answer.
int ReadAnswerFrame(ChannelRecord* record, int address);

}  // namespace brevon
