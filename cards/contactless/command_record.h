// The contactless commands as data: each command is a layout (code, number of bytes sent, the
// fields placed behind the header, what its answer gives back) and one routine runs any layout.
//
// A call builds its record in a buffer of its own, exchanges it (MifsExchange, or HcrExchange for
// the HCR_ entry), and on an answer copies its outputs, logs the status under the call's name and
// returns status + 100. A result of 0 or below is returned as it is, with nothing copied and
// nothing logged. Every call rebuilds its record, also a call that only collects an answer: the
// fixed-position outputs read buffer bytes that a short answer leaves as they were sent.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "cards/contactless/mifs_exchange.h"

namespace caldrenix {

// One field placed behind the header, taking the next argument of the call.
enum class FieldKind : uint8_t {
  kByte,     // low 8 bits of the value
  kWord16,   // low 16 bits, least significant byte first
  kWord32,   // 32 bits, least significant byte first
  kBytes,    // `size` bytes copied from the argument's pointer, in their own order
  kFixedFF,  // the byte 0xFF; takes no argument
};

struct Field {
  FieldKind kind = FieldKind::kByte;
  uint8_t size = 0;  // kBytes only
};

constexpr Field Byte{FieldKind::kByte};
constexpr Field Word16{FieldKind::kWord16};
constexpr Field Word32{FieldKind::kWord32};
constexpr Field FixedFF{FieldKind::kFixedFF};
constexpr Field Bytes(uint8_t size) { return Field{FieldKind::kBytes, size}; }

// What an answer gives back to the call's output pointer.
enum class OutputKind : uint8_t {
  kNone,
  kAnswerData,      // the M answer data bytes, as far as they arrived, at most `count`
  kFixed,           // `count` buffer bytes from `position`, whatever the answer's length
  kFromStatusByte,  // M buffer bytes from position 0 (the status byte, the length byte, then
                    // data), as far as they arrived, at most `count`
  kRequestAnswer,   // as kFixed (2, 2), and the output reads FF FF until an answer arrives
};

// The output's size belongs to the command, not to the entry it came through: an ICC_ call and
// its HCR_ twin write the same bytes to outputs of the same documented size.
struct Output {
  OutputKind kind = OutputKind::kNone;
  uint8_t position = 0;
  uint8_t count = 0;
};

// Answer data handed to an output of no other documented size: what the 64-byte buffer of the
// ICC_ entry holds behind the answer's header.
constexpr uint8_t kAnswerDataSize = 62;
// The status output of Get_Status.
constexpr uint8_t kStatusOutputSize = 64;

constexpr Output NoOutput{};
constexpr Output AnswerData{OutputKind::kAnswerData, 0, kAnswerDataSize};
constexpr Output AnswerDataUpTo(uint8_t count) { return Output{OutputKind::kAnswerData, 0, count}; }
constexpr Output FromStatusByte{OutputKind::kFromStatusByte, 0, kStatusOutputSize};
constexpr Output RequestAnswer{OutputKind::kRequestAnswer, 2, 2};
constexpr Output Fixed(uint8_t position, uint8_t count) { return Output{OutputKind::kFixed, position, count}; }

constexpr int kMaxFields = 7;

// `sent` is N, the number of data bytes sent; the fields may place more (bytes that stay in the
// buffer unsent) or fewer (the rest of the sent bytes are zeros).
struct CommandLayout {
  uint8_t code;
  uint8_t sent;
  Field fields[kMaxFields];
  uint8_t fieldCount;
  Output output;
};

// One argument of a call: a value, or a pointer for kBytes fields (never written through).
struct Argument {
  int value = 0;
  const uint8_t* bytes = nullptr;
  Argument(int v) : value(v) {}
  Argument(const uint8_t* b) : bytes(b) {}
};

// The entry a call came through: its exchange, its time-out and the size of its own buffer (which
// limits the record and the answer data handed out).
struct Entry {
  bool hcr = false;
  int timeoutMs = 0;
  int bufferSize = 64;
};

constexpr int kMifsBufferSize = 64;
constexpr int kAnticollBufferSize = 128;
constexpr int kHcrBufferSize = 512;

inline Entry MifsEntry(int timeoutMs, int bufferSize = kMifsBufferSize) { return Entry{false, timeoutMs, bufferSize}; }
inline Entry HcrEntry(int bufferSize = kHcrBufferSize) { return Entry{true, 0, bufferSize}; }

// A call's buffer: the record built from the start, the answer received into it.
class CommandRecord {
 public:
  // Zero-filled; `fill` over the call's own buffer size when given (0..255).
  CommandRecord(int channel, const Entry& entry, int code, int fill = -1);

  // Appends at the write position; false when the call's buffer is full.
  bool Append(uint8_t byte);
  bool AppendLittleEndian(uint32_t value, int size);
  bool AppendBytes(const uint8_t* bytes, int count);
  // Sets N, the number of data bytes sent; false when the record would exceed the limit.
  bool SetSent(int count);

  // Exchanges the record. Returns the answer length (> 0), or 0 or a negative code.
  int Exchange();

  uint8_t* bytes() { return bytes_; }
  int answerLength() const { return answerLength_; }
  uint8_t status() const { return bytes_[0]; }
  // Copies the answer data bytes to `output` (when given): no more than the length byte says, no
  // more than arrived, no more than the call's buffer held behind the header, no more than
  // `limit`. Returns the count.
  int CopyAnswerData(uint8_t* output, int limit = kExchangeBufferSize) const;
  // Copies `count` buffer bytes from `position` (within the call's buffer) to `output`, when given.
  void CopyFixed(uint8_t* output, int position, int count) const;
  // Logs the status under `logName` and returns status + 100.
  int Report(const char* logName) const;

 private:
  int channel_;
  Entry entry_;
  int write_ = 2;
  int answerLength_ = 0;
  bool refused_ = false;
  uint8_t bytes_[kExchangeBufferSize];
};

// Runs one call of `layout`: builds the record from `arguments` (in field order), exchanges it,
// copies the layout's output to `output` (may be null: nothing is copied) and reports the status.
// A kBytes field whose pointer is null refuses the call with kNullBuffer, nothing sent.
int RunCommand(const CommandLayout& layout, const char* logName, int channel, const Entry& entry,
               std::initializer_list<Argument> arguments, uint8_t* output);

}  // namespace caldrenix
