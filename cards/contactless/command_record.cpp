/*
 * Builds one reader command in a buffer owned by the call, exchanges it, and hands chosen answer
 * bytes back. RunCommand drives a CommandRecord in a fixed order: construct, append the layout's
 * fields from the arguments, SetSent, Exchange, copy the output, then Report. The copies run after
 * Exchange because the answer arrives in the same bytes_ buffer. Byte 0 holds the code and later
 * the status, byte 1 holds N and later the answer's length byte, and data starts at 2. A failed
 * append or SetSent sets refused_, so Exchange returns kRecordRefused and nothing is sent.
 */
#include "cards/contactless/command_record.h"

#include <algorithm>
#include <cstring>

#include "cards/core/result_codes.h"

namespace caldrenix {

CommandRecord::CommandRecord(int channel, const Entry& entry, int code, int fill) : channel_(channel), entry_(entry) {
  // Clamping keeps both header bytes inside the array and bounds every later fill, append and copy
  // by its size. A 512-byte HcrEntry is cut to kExchangeBufferSize whenever that is smaller.
  entry_.bufferSize = std::clamp(entry_.bufferSize, 2, kExchangeBufferSize);
  std::memset(bytes_, 0, sizeof bytes_);
  if (fill >= 0) std::memset(bytes_, fill & 0xFF, static_cast<size_t>(entry_.bufferSize));
  bytes_[0] = static_cast<uint8_t>(code);
  // N starts at 0, so a record never given SetSent sends only the code and this byte.
  bytes_[1] = 0;
}

bool CommandRecord::Append(uint8_t byte) {
  // Refusal is sticky: one byte that does not fit means the whole call sends nothing.
  if (write_ >= entry_.bufferSize) {
    refused_ = true;
    return false;
  }
  bytes_[write_++] = byte;
  return true;
}

bool CommandRecord::AppendLittleEndian(uint32_t value, int size) {
  for (int i = 0; i < size; ++i) {
    // Least significant byte first: 0x11223344 with size 4 appends 44 33 22 11.
    if (!Append(static_cast<uint8_t>(value >> (8 * i)))) return false;
  }
  return true;
}

bool CommandRecord::AppendBytes(const uint8_t* bytes, int count) {
  if (count <= 0) return true;
  // All or nothing: either every byte fits, or none is copied and the record is refused.
  if (!bytes || count > entry_.bufferSize - write_) {
    refused_ = true;
    return false;
  }
  std::memcpy(bytes_ + write_, bytes, static_cast<size_t>(count));
  write_ += count;
  return true;
}

bool CommandRecord::SetSent(int count) {
  // The record must fit the reader's limit and the call's own buffer; N is one byte.
  if (count < 0 || count > kMaxRecordLength - 2 || count > entry_.bufferSize - 2) {
    refused_ = true;
    return false;
  }
  bytes_[1] = static_cast<uint8_t>(count);
  return true;
}

int CommandRecord::Exchange() {
  if (refused_) return kRecordRefused;
  // The exchange length comes from N, not from the write position, so bytes placed beyond N stay
  // in the buffer unsent.
  const int length = bytes_[1] + 2;
  answerLength_ = entry_.hcr ? HcrExchange(channel_, length, bytes_, kHcrTimeoutMs)
                             : MifsExchange(channel_, length, bytes_, entry_.timeoutMs);
  return answerLength_;
}

int CommandRecord::CopyAnswerData(uint8_t* output, int limit) const {
  if (!output) return 0;
  // A short or failed answer can make this negative; the max below then turns the copy into 0
  // bytes.
  const int arrived = std::min(answerLength_, kExchangeBufferSize) - kAnswerDataOffset;
  const int count =
      std::max(0, std::min({static_cast<int>(bytes_[1]), arrived, entry_.bufferSize - kAnswerDataOffset, limit}));
  std::memcpy(output, bytes_ + kAnswerDataOffset, static_cast<size_t>(count));
  return count;
}

void CommandRecord::CopyFixed(uint8_t* output, int position, int count) const {
  if (!output) return;
  // A position at or past the buffer's end yields a count of 0 rather than a negative length.
  count = std::max(0, std::min(count, entry_.bufferSize - position));
  std::memcpy(output, bytes_ + position, static_cast<size_t>(count));
}

int CommandRecord::Report(const char* logName) const { return MifsReportStatus(channel_, bytes_[0], logName); }

int RunCommand(const CommandLayout& layout, const char* logName, int channel, const Entry& entry,
               std::initializer_list<Argument> arguments, uint8_t* output) {
  const bool request = layout.output.kind == OutputKind::kRequestAnswer;
  // The request answer reads FF FF until an answer arrives, and the buffer is filled with 0x4D:
  // a short answer leaves the sent mode byte and a 0x4D where the answer would be.
  if (request && output) output[0] = output[1] = 0xFF;
  CommandRecord record(channel, entry, layout.code, request ? 0x4D : -1);

  const Argument* argument = arguments.begin();
  for (int i = 0; i < layout.fieldCount; ++i) {
    const Field& field = layout.fields[i];
    if (field.kind == FieldKind::kFixedFF) {
      record.Append(0xFF);
      continue;
    }
    if (argument == arguments.end()) return kRecordRefused;  // a layout without its argument
    const Argument& a = *argument++;
    switch (field.kind) {
      case FieldKind::kByte: record.Append(static_cast<uint8_t>(a.value)); break;
      case FieldKind::kWord16: record.AppendLittleEndian(static_cast<uint32_t>(a.value), 2); break;
      case FieldKind::kWord32: record.AppendLittleEndian(static_cast<uint32_t>(a.value), 4); break;
      case FieldKind::kBytes:
        if (!a.bytes) return kNullBuffer;
        record.AppendBytes(a.bytes, field.size);
        break;
      case FieldKind::kFixedFF: break;
    }
  }
  record.SetSent(layout.sent);

  const int result = record.Exchange();
  // On 0 or below nothing is copied or logged; only Request's FF FF preset has reached the output.
  if (result <= 0) return result;
  switch (layout.output.kind) {
    case OutputKind::kNone: break;
    case OutputKind::kAnswerData: record.CopyAnswerData(output, layout.output.count); break;
    case OutputKind::kFixed:
    case OutputKind::kRequestAnswer: record.CopyFixed(output, layout.output.position, layout.output.count); break;
    case OutputKind::kFromStatusByte:
      // M bytes from the status byte on, as far as the answer really brought them.
      record.CopyFixed(output, 0, std::min({static_cast<int>(record.bytes()[1]), record.answerLength(),
                                            static_cast<int>(layout.output.count)}));
      break;
  }
  return record.Report(logName);
}

}  // namespace caldrenix
