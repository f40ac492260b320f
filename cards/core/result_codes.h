// Results the card-command exports share beyond those passed on from the link and the parser.
#pragma once

namespace caldrenix {

// A length or count argument is 0, negative on a read, or above 100 bytes.
constexpr int kCountRefused = 22;
// A write was given a negative count.
constexpr int kNegativeCount = 2;
// A buffer the call must read or fill is null. Nothing is sent.
constexpr int kNullBuffer = -21;
// A card command code outside the family's table: the request is not queued, so the call reports
// what the link reports for a request it could not queue.
constexpr int kUnknownCardCommand = -1;

}  // namespace caldrenix
