#include "cards/core/answer_parser.h"

#include <algorithm>

#include "cards/core/result_codes.h"

namespace caldrenix {
namespace {

constexpr uint8_t kAcknowledgement = 0x00;
constexpr uint8_t kResultBytes = 0x01;
constexpr uint8_t kShortAcknowledgement = 0x02;
constexpr uint8_t kStatus = 0x04;
constexpr uint8_t kFixedTwoBytes = 0x0F;
constexpr uint8_t kApduAnswer = 0x46;

// Size of the record at `p`, read only from bytes inside the answer. A size that runs past the end
// makes the caller stop with -2; a general record whose data fell short while its two header bytes
// arrived counts as its header alone.
int RecordSize(const uint8_t* answer, int p, int length) {
  switch (answer[p]) {
    case kAcknowledgement:
      return 1;
    case kResultBytes:
      return 3;
    case kShortAcknowledgement:
    case kStatus:
    case kFixedTwoBytes:
      return 2;
    case kApduAnswer:
      return p + 5 < length ? answer[p + 5] + 6 : 6;
    default: {
      if (p + 1 >= length) return 2;
      int size = answer[p + 1] + 2;
      return p + size > length ? 2 : size;
    }
  }
}

// The reader flags some successful APDU answers as errors with status word FF FF and puts the real
// status word 90 00 into the data: such an answer is read as the plain success it is.
void RewriteFlaggedSuccess(uint8_t* answer, int* length) {
  if (*length < 7 || answer[0] != kApduAnswer) return;
  if (answer[1] != 0x01 || answer[2] != 0xFF || answer[3] != 0xFF || answer[5] != 0x02 || answer[6] != 0x90) return;
  const uint8_t success[6] = {kApduAnswer, 0x00, 0x90, 0x00, 0x00, 0x00};
  std::copy(success, success + 6, answer);
  *length = 6;
}

// Writes into the caller's output only inside its capacity. A buffer too small for the least a
// delivery writes (one byte and its two zero bytes; an APDU answer's status word and its two zero
// bytes) counts as no buffer.
class Output {
 public:
  Output(uint8_t* buffer, int capacity, int least)
      : buffer_(capacity >= least ? buffer : nullptr), capacity_(capacity) {}
  bool given() const { return buffer_ != nullptr; }
  int room() const { return std::max(0, capacity_ - 2); }  // data bytes that leave room for the two zeros
  void Put(int index, uint8_t value) {
    if (buffer_ && index >= 0 && index < capacity_) buffer_[index] = value;
  }

 private:
  uint8_t* buffer_;
  int capacity_;
};

}  // namespace

int ParseAnswer(int, uint8_t* answer, int answerLength, int wantedType, uint8_t* output, int* outputLength,
                int recordIndex, int outputCapacity) {
  if (outputLength) *outputLength = 0;
  int result = kNoRecord;
  if (!answer) return result;
  int length = std::clamp(answerLength, 0, kMaxAnswerLength);
  Output out(output, outputCapacity, static_cast<uint8_t>(wantedType) == kApduAnswer ? 4 : 3);
  int matched = 0;
  for (int p = 0; p < length;) {
    if (p == 0) RewriteFlaggedSuccess(answer, &length);
    const uint8_t type = answer[p];
    const int size = RecordSize(answer, p, length);
    if (p + size > length) return kMalformed;
    const bool wanted = type == static_cast<uint8_t>(wantedType) || type == kAcknowledgement;
    if (!wanted || matched++ > recordIndex) {
      p += size;
      continue;
    }
    switch (type) {
      case kAcknowledgement:
      case kShortAcknowledgement:
        result = kAcknowledged;
        break;
      case kStatus:
        result = 1;
        out.Put(0, (answer[p + 1] >> 1) & 1);
        break;
      case kResultBytes:
        out.Put(0, answer[p + 1]);
        out.Put(1, answer[p + 2]);
        result = 2;
        break;
      case kApduAnswer: {
        const int n = answer[p + 5];
        result = n + 2;
        if (out.given() && outputLength) {
          const int data = std::min(n, std::max(0, out.room() - 2));
          for (int i = 0; i < data; ++i) out.Put(i, answer[p + 6 + i]);
          out.Put(data, answer[p + 2]);
          out.Put(data + 1, answer[p + 3]);
          result = data + 2;
          *outputLength = result;
        } else if (outputLength) {
          *outputLength = -result;
        }
        break;
      }
      default: {
        // The declared length, but no more than arrived; an empty record still delivers one byte
        // (the one after its header, or 0 when the answer ends there).
        const int arrived = length - p - 2;
        result = std::max(1, std::min<int>(answer[p + 1], arrived));
        if (out.given() && outputLength) {
          result = std::min(result, out.room());
          for (int i = 0; i < result; ++i) out.Put(i, i < arrived ? answer[p + 2 + i] : 0);
          *outputLength = result;
        } else if (outputLength) {
          *outputLength = -result;
        }
        break;
      }
    }
    p += size;
  }
  if (out.given() && result >= 0) {
    out.Put(result, 0);
    out.Put(result + 1, 0);
  }
  return result;
}

int CarriedDataLength(const uint8_t* answer, int answerLength, int wantedType, int recordIndex) {
  if (!answer) return 0;
  const int length = std::clamp(answerLength, 0, kMaxAnswerLength);
  // As ParseAnswer: the match of ordinal recordIndex, or the last match when there are fewer.
  int carried = 0;
  int matched = 0;
  for (int p = 0; p < length && matched <= recordIndex;) {
    const int size = RecordSize(answer, p, length);
    if (p + size > length) return 0;
    if (answer[p] == kAcknowledgement) {
      carried = 0;
      ++matched;
    } else if (answer[p] == static_cast<uint8_t>(wantedType)) {
      carried = std::min<int>(answer[p + 1], length - p - 2);
      ++matched;
    }
    p += size;
  }
  return carried;
}

int CountAnswerRecords(const uint8_t* answer, int answerLength, int wantedType) {
  if (!answer) return 0;
  const int length = std::clamp(answerLength, 0, kMaxAnswerLength);
  int count = 0;
  for (int p = 0; p < length;) {
    const int size = RecordSize(answer, p, length);
    if (p + size > length) return kMalformed;
    if (answer[p] == static_cast<uint8_t>(wantedType) || answer[p] == kAcknowledgement) ++count;
    p += size;
  }
  return count;
}

}  // namespace caldrenix
