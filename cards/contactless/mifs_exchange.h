// The exchange of the contactless command set: one command record [code][N][N data bytes] out,
// one status answer [status][M][M data bytes] back into the same buffer, and the log line that
// names the status.
//
// The commands complete on asynchronous channels (either framing) and on synchronous DLE-mode
// channels. On an asynchronous channel the first call sends and returns 0; later calls return 0
// while the reader is silent and the answer length once it has arrived. On a synchronous
// packet-mode channel the reader answers, but the link refuses to hand the answer over a second
// time (-6): the command set was made for the DLE framing there.
#pragma once
#include <cstdint>

#include "cards/core/result_codes.h"

namespace caldrenix {

// Every exchange buffer has this size, whatever the call's own limit: the link writes answers of
// up to 257 bytes into it.
constexpr int kExchangeBufferSize = 512;
// The longest record the reader takes, header included.
constexpr int kMaxRecordLength = 100;
// The fixed answer time-out of every HCR_ call.
constexpr int kHcrTimeoutMs = 5000;
// Offset of the answer data in the status answer.
constexpr int kAnswerDataOffset = 2;

// Sends the record in `buffer` (kExchangeBufferSize bytes; its length is buffer[1] + 2) or
// collects the answer of the one sent before. Returns the answer length (> 0) with the answer in
// `buffer`; 0 sent on an asynchronous channel, or no answer yet; -1 the deadline passed or the
// channel is unknown; kRecordRefused when `length` is below 2 or above kMaxRecordLength; any other
// negative code of ICC_Transmit or ICC_GetResponse unchanged (a collection that failed is reported,
// not hidden as "no answer yet": a caller that polls until the result is not 0 would otherwise
// keep re-sending on a reader whose answers never come through).
int MifsExchange(int channel, int length, uint8_t* buffer, int timeoutMs);

// MifsExchange behind one check: a negative channel handle gives kNegativeHandle at once.
int HcrExchange(int channel, int length, uint8_t* buffer, int timeoutMs);

// Writes "<name>=MIS_<status name>" (or "<name>=MIS_UNKNOW(<code>)") through ICC_PutMsg and
// returns the low 8 bits of `status` + 100.
int MifsReportStatus(int channel, int status, const char* name);

// The log text of MifsReportStatus into `text` (`size` bytes, NUL-terminated, cut to fit).
void FormatStatusLine(char* text, int size, int status, const char* name);

}  // namespace caldrenix
