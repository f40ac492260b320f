// The MPW9 device behind the reader: read, write, punch and move, as contactless command records.
#include <algorithm>

#include "cards/caldrenix.h"
#include "cards/contactless/command_record.h"
#include "cards/core/result_codes.h"

using namespace caldrenix;

namespace {

constexpr int kReadWriteBufferSize = 256;
constexpr int kWriteCode = 0x70;
constexpr CommandLayout kRead{0x71, 1, {Byte}, 1, AnswerData};
constexpr CommandLayout kPunch{0x72, 2, {Word16}, 1, NoOutput};
constexpr CommandLayout kMove{0x73, 1, {Byte}, 1, NoOutput};

}  // namespace

extern "C" {

// The length output is M, the answer's length byte, whatever the status; the data output gets
// the bytes that arrived.
int ICC_MPW9_Read(int channel, int parameter, int* length, uint8_t* data, int timeoutMs) {
  CommandRecord record(channel, MifsEntry(timeoutMs, kReadWriteBufferSize), kRead.code);
  record.Append(static_cast<uint8_t>(parameter));
  record.SetSent(kRead.sent);
  const int result = record.Exchange();
  if (result <= 0) return result;
  if (length) *length = record.bytes()[1];
  record.CopyAnswerData(data);
  return record.Report("ICC_MPW9_Read()");
}

// A count beyond what one record carries (98 bytes) is refused before anything is sent.
int ICC_MPW9_Write(int channel, int count, const uint8_t* data, int timeoutMs) {
  if (count < 0 || count > kMaxRecordLength - 2) return kRecordRefused;
  if (count > 0 && !data) return kNullBuffer;
  CommandRecord record(channel, MifsEntry(timeoutMs, kReadWriteBufferSize), kWriteCode);
  record.AppendBytes(data, count);
  record.SetSent(count);
  const int result = record.Exchange();
  if (result <= 0) return result;
  return record.Report("ICC_MPW9_Write()");
}

int ICC_MPW9_Punch(int channel, int value, int timeoutMs) {
  return RunCommand(kPunch, "ICC_MPW9_Punch()", channel, MifsEntry(timeoutMs), {value}, nullptr);
}

int ICC_MPW9_Move(int channel, int parameter, int timeoutMs) {
  return RunCommand(kMove, "ICC_MPW9_Move()", channel, MifsEntry(timeoutMs), {parameter}, nullptr);
}

}  // extern "C"
