// Packet mode's receiver on any bytes from the line: header repair, sequence checks, the flush of
// noise, and the hand-over of a complete answer.
//
//   byte 0   the awaited sequence
//   byte 1   bits 0-1 what the line awaits (0 nothing, 1 an answer after a failed
//            resynchronisation, 2 and 3 the answer of a request just sent); bits 2-3 the
//            resynchronisation state (0 and 3 in step, 1 after a failure, 2 resynchronising);
//            bit 4 the trace on; bit 5 a newer request replaced the one sent
//   rest     the bytes on the line
//
// Besides the sanitizers, it checks what a caller relies on: an answer is handed over only when
// one was awaited, it is a packet of the awaited sequence, and its data are the last bytes
// read from the line (nothing stale, nothing invented).
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "fuzz/require.h"
#include "fuzz/silent_trace.h"
#include "link/channel.h"
#include "link/framing.h"
#include "tests/support/receiver_record.h"

namespace {

constexpr int32_t kAwaited[4] = {brevon::kNotAwaited, brevon::kAfterResync, brevon::kJustSent, brevon::kJustSent};
constexpr int32_t kResync[4] = {brevon::kInStep, brevon::kAfterFailure, brevon::kResyncing, brevon::kInStep};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint8_t sequence = input.Byte();
  const uint8_t options = input.Byte();
  size_t wireSize = 0;
  const uint8_t* wire = input.Rest(&wireSize);

  brevon::ReceiverRecord receiver(wire, wireSize);
  brevon::ChannelRecord* record = receiver.record.get();
  fuzz::SetTrace(record, options & 0x10);
  if (options & 0x20) record->request.requestCount = 2;
  const int32_t awaited = kAwaited[options & 3];
  record->wire.sequence = sequence;
  record->wire.awaitingAnswer = awaited;
  std::atomic<int32_t> resync{kResync[(options >> 2) & 3]};

  brevon::ReceivePacket(record, resync);

  const int32_t state = record->request.answerState.load();
  FUZZ_REQUIRE(state == brevon::kAnswerPending || state == brevon::kAnswerReady || state == brevon::kAnswerGaveUp);
  if (awaited == brevon::kNotAwaited || (options & 0x20)) FUZZ_REQUIRE(state == brevon::kAnswerPending);
  if (state == brevon::kAnswerReady) {
    const uint8_t* packet = record->request.rxBuffer;
    // The header is taken when either of its two marker bytes is in place (a damaged one is
    // tolerated); the sequence must be the awaited one.
    FUZZ_REQUIRE(packet[0] == brevon::kPacketStart || packet[1] == brevon::kAnswerMarker);
    FUZZ_REQUIRE(packet[3] == sequence);
    const size_t n = packet[4];
    const size_t used = wireSize - receiver.line->Left();
    FUZZ_REQUIRE(n >= 1 && n <= used);
    FUZZ_REQUIRE(std::memcmp(packet + 5, wire + used - n, n) == 0);
  }
  fuzz::SetTrace(record, false);
  return 0;
}
