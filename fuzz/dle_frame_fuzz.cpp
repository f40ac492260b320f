// DLE mode's answer frame reader on any bytes from the line: unstuffing, the address marker of an
// addressed reader, the block check and the limits.
//
//   byte 0   the reader address (low 5 bits; 0 reads the whole frame, else what follows 0xA0)
//   byte 1   bit 0 the trace on
//   rest     the bytes on the line
//
// Besides the sanitizers, it checks what the link's callers rely on: a frame taken is
// [sequence][status][n][n bytes][check] with a zero block check, no longer than an answer, and
// every failure is one of the documented codes.
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/require.h"
#include "fuzz/silent_trace.h"
#include "link/channel.h"
#include "link/framing.h"
#include "link/receivers.h"
#include "tests/support/receiver_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const int address = input.Byte() & 0x1F;
  const bool trace = input.Bit();
  size_t wireSize = 0;
  const uint8_t* wire = input.Rest(&wireSize);

  brevon::ReceiverRecord receiver(wire, wireSize);
  brevon::ChannelRecord* record = receiver.record.get();
  record->settings.mode = brevon::WireMode::kDle;
  fuzz::SetTrace(record, trace);

  const int length = brevon::ReadAnswerFrame(record, address);

  FUZZ_REQUIRE(length > 0 || length == -2 || length == -3 || length == -4 || length == -5);
  if (length > 0) {
    const uint8_t* answer = record->sender->scratch;
    FUZZ_REQUIRE(length <= brevon::kMaxDleAnswer);
    FUZZ_REQUIRE(length == answer[2] + 4);
    FUZZ_REQUIRE(brevon::BlockCheck(answer, length) == 0);
  }
  fuzz::SetTrace(record, false);
  return 0;
}
