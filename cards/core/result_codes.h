// Results the card-command exports share beyond those passed on from the link and the parser.
#pragma once

namespace caldrenix {

// A length or count argument is 0, negative on a read, or above 100 bytes.
constexpr int kCountRefused = 22;
// The answer holds no record of the wanted type (nor an acknowledgement where one will do): also
// a read whose bytes the caller needs, answered without them.
constexpr int kNoRecord = -3;
// A write was given a negative count.
constexpr int kNegativeCount = 2;
// A buffer the call must read or fill is null. Nothing is sent.
constexpr int kNullBuffer = -21;
// A card command code outside the family's table: the request is not queued, so the call reports
// what the link reports for a request it could not queue.
constexpr int kUnknownCardCommand = -1;

}  // namespace caldrenix
