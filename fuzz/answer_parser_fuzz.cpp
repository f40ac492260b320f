// ParseAnswer and its two companions on any answer the link can hand over.
//
//   byte 0     the wanted record type
//   byte 1     the record index (signed)
//   bytes 2-3  the output's capacity (0..511), most significant first
//   byte 4     bit 0 no output buffer, bit 1 no output length
//   rest       the answer
//
// The answer and the output are heap blocks of exactly their size, so the sanitizer sees a byte
// read or written past either. Besides that it checks what callers rely on: the result is one of
// the documented ones and agrees with the record count, nothing is delivered beyond the capacity,
// and two zero bytes follow what was delivered.
#include <cstdint>
#include <cstring>
#include <memory>

#include "cards/core/answer_parser.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/require.h"

namespace {

// The reader's error-flagged success that the parser rewrites in place.
bool IsFlaggedSuccess(const uint8_t* answer, size_t length) {
  return length >= 7 && answer[0] == 0x46 && answer[1] == 0x01 && answer[2] == 0xFF && answer[3] == 0xFF &&
         answer[5] == 0x02 && answer[6] == 0x90;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const int wantedType = input.Byte();
  const int recordIndex = static_cast<int8_t>(input.Byte());
  const int capacity = input.Word() & 0x1FF;
  const uint8_t flags = input.Byte();
  size_t answerSize = 0;
  const uint8_t* rest = input.Rest(&answerSize);

  // Exact heap blocks (one byte at least, so a size of 0 still has an address of its own).
  std::unique_ptr<uint8_t[]> answer(new uint8_t[answerSize ? answerSize : 1]);
  if (answerSize) std::memcpy(answer.get(), rest, answerSize);
  std::unique_ptr<uint8_t[]> output(new uint8_t[capacity ? capacity : 1]);
  std::memset(output.get(), 0xEE, capacity ? capacity : 1);
  uint8_t* out = (flags & 1) ? nullptr : output.get();
  int outputLength = 0x7777;
  int* length = (flags & 2) ? nullptr : &outputLength;
  const int answerLength = static_cast<int>(answerSize);

  const int carried = caldrenix::CarriedDataLength(answer.get(), answerLength, wantedType);
  const int records = caldrenix::CountAnswerRecords(answer.get(), answerLength, wantedType);
  const bool rewritten = IsFlaggedSuccess(answer.get(), answerSize);
  const int result =
      caldrenix::ParseAnswer(0, answer.get(), answerLength, wantedType, out, length, recordIndex, capacity);

  FUZZ_REQUIRE(carried >= 0 && carried <= caldrenix::kMaxAnswerLength);
  FUZZ_REQUIRE(result == -2 || result == -3 || result >= 1);
  if (!rewritten) {
    // One scan rule for all three: a record past the end fails both, and a match is a result.
    FUZZ_REQUIRE((result == -2) == (records == -2));
    if (records >= 0 && recordIndex >= 0) FUZZ_REQUIRE((result == -3) == (records == 0));
  }
  // A buffer smaller than the least a delivery writes counts as none.
  const bool given = out && capacity >= (static_cast<uint8_t>(wantedType) == 0x46 ? 4 : 3);
  if (given && length && outputLength > 0) FUZZ_REQUIRE(outputLength <= capacity - 2);
  if (given && result >= 0 && result + 2 <= capacity) {
    FUZZ_REQUIRE(output[result] == 0 && output[result + 1] == 0);
  }
  return 0;
}
