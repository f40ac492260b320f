// The card library's result codes under the names its sources use; the values are the public
// CALDRENIX_* codes of caldrenix.h.
#pragma once
#include "cards/caldrenix.h"

namespace caldrenix {

constexpr int kAcknowledged = CALDRENIX_ACKNOWLEDGED;
// The outstanding command's deadline passed, or the channel does not exist.
constexpr int kTimedOut = CALDRENIX_E_TIMED_OUT;
// A length or count argument is 0, negative on a read, or above 100 bytes.
constexpr int kCountRefused = CALDRENIX_COUNT_REFUSED;
// A write was given a negative count.
constexpr int kNegativeCount = CALDRENIX_NEGATIVE_COUNT;
// A record runs past the answer's end; an APDU that cannot be carried.
constexpr int kMalformed = CALDRENIX_E_MALFORMED;
// The answer holds no record of the wanted type (nor an acknowledgement where one will do): also
// a read whose bytes the caller needs, answered without them.
constexpr int kNoRecord = CALDRENIX_E_NO_RECORD;
// A buffer the call must read or fill is null. Nothing is sent.
constexpr int kNullBuffer = CALDRENIX_E_NULL_BUFFER;
// A card command code outside the family's table: the request is not queued, so the call reports
// what the link reports for a request it could not queue.
constexpr int kUnknownCardCommand = CALDRENIX_E_UNKNOWN_COMMAND;
constexpr int kPscRefused = CALDRENIX_E_PSC_REFUSED;
// A packet that does not fit its buffer: what the link says of a packet too long to send.
constexpr int kPacketTooLong = BREVON_E_TOO_LONG;
constexpr int kRecordRefused = CALDRENIX_E_RECORD_REFUSED;
constexpr int kSelectorRefused = CALDRENIX_E_SELECTOR_REFUSED;
constexpr int kNegativeHandle = CALDRENIX_E_NEGATIVE_HANDLE;
constexpr int kUnknownCardType = CALDRENIX_E_UNKNOWN_CARD_TYPE;
constexpr int kAnswerToResetFailed = CALDRENIX_E_ATR_FAILED;
constexpr int kArgumentRefused = CALDRENIX_E_ARGUMENT;

}  // namespace caldrenix
