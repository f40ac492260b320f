// The PIC device behind the reader: serial number, key and signature operations. A PIC frame
// [L][code][payload] travels in the record [89][L][code][payload][one further byte]; the answer
// data is again a PIC frame. The wrappers build one fixed frame each and hand back the payload of
// the answer frame.
#include <algorithm>
#include <cstring>

#include "cards/caldrenix.h"
#include "cards/contactless/command_record.h"
#include "cards/core/result_codes.h"

using namespace caldrenix;

namespace {

constexpr int kTransmitCode = 0x89;
constexpr int kExchangePortCode = 0x88;
constexpr CommandLayout kPicReset{0x80, 1, {Byte}, 1, NoOutput};

// The selector table: PIC code and frame length of rows 1 to 16.
struct SelectorRow {
  uint8_t code;
  uint8_t length;
};
constexpr SelectorRow kSelectorRows[16] = {
    {0x4D, 18}, {0x55, 60}, {0x56, 30}, {0x53, 29}, {0x43, 72}, {0x49, 28}, {0x4B, 64}, {0x50, 30},
    {0x41, 10}, {0x54, 52}, {0x58, 22}, {0x52, 21}, {0x4C, 64}, {0x48, 20}, {0x4A, 56}, {0x51, 22},
};

// Sends `frame` and copies the answer frame (as far as it arrived) to `answerFrame` when given;
// `*answerLength` (when given) receives the number of answer bytes copied.
int PicTransmit(int channel, const uint8_t* frame, uint8_t* answerFrame, int* answerLength) {
  if (answerLength) *answerLength = 0;
  if (!frame) return kNullBuffer;
  const int length = frame[0];
  // A frame shorter than its own two header bytes carries no code: there is nothing to send.
  if (length < 2) return kRecordRefused;
  CommandRecord record(channel, HcrEntry(), kTransmitCode);
  // Byte 1 of the record is both N and the frame's length byte; the frame's further bytes follow,
  // then one further byte, which is 0: nothing behind the caller's frame is read.
  if (!record.SetSent(length)) return kRecordRefused;
  record.AppendBytes(frame + 1, length - 1);
  record.Append(0);
  const int result = record.Exchange();
  if (result <= 0) return result;
  const int copied = record.CopyAnswerData(answerFrame);
  if (answerLength) *answerLength = copied;
  return record.Report("HCR_PIC_Transmit()");
}

// Sends the frame built in `frame` (its own buffer, also the answer buffer) and copies the answer
// frame's payload to `output`: L' - 2 bytes, no more than arrived, nothing when L' is below 2.
int PicWrapper(int channel, uint8_t* frame, uint8_t* output) {
  int answered = 0;
  const int result = PicTransmit(channel, frame, frame, &answered);
  if (result <= 0 || !output || answered < 2) return result;
  const int payload = std::min<int>(frame[0], answered) - 2;
  if (payload > 0) std::memcpy(output, frame + 2, static_cast<size_t>(payload));
  return result;
}

// A frame of `length` bytes: [length][code][payload bytes of `data`, as many as fit].
int SelectorFrame(int channel, int length, int code, const uint8_t* data, uint8_t* output) {
  if (!data) return kNullBuffer;
  uint8_t frame[512] = {};
  frame[0] = static_cast<uint8_t>(length);
  frame[1] = static_cast<uint8_t>(code);
  std::memcpy(frame + 2, data, static_cast<size_t>(length - 2));
  return PicWrapper(channel, frame, output);
}

}  // namespace

extern "C" {

int HCR_PIC_Reset(int channel, int parameter) {
  return RunCommand(kPicReset, "HCR_PIC_Reset()", channel, HcrEntry(), {parameter}, nullptr);
}

int HCR_PIC_Transmit(int channel, const uint8_t* frame, uint8_t* answerFrame) {
  return PicTransmit(channel, frame, answerFrame, nullptr);
}

int HCR_ExchangePort(int channel, int value, uint8_t* port, int flag) {
  const bool sendPort = (flag & 0xFF) != 0;
  if (sendPort && !port) return kNullBuffer;
  CommandRecord record(channel, HcrEntry(), kExchangePortCode);
  record.Append(static_cast<uint8_t>(value >> 8));
  record.Append(static_cast<uint8_t>(value));
  if (sendPort) record.Append(*port);
  record.SetSent(sendPort ? 3 : 2);
  const int result = record.Exchange();
  if (result <= 0) return result;
  record.CopyFixed(port, 4, 1);
  return record.Report("HCR_ExchangePort()");
}

int HCR_PIC_GetSN(int channel, uint8_t* serial) {
  uint8_t frame[256] = {2, 0x4E};
  return PicWrapper(channel, frame, serial);
}

int HCR_PIC_GetKey(int channel, int a, int b, int c, const uint8_t* block, uint8_t* key) {
  if (!block) return kNullBuffer;
  uint8_t frame[256] = {13, 0x47, static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
  std::memcpy(frame + 5, block, 8);
  return PicWrapper(channel, frame, key);
}

int HCR_PIC_VerifySign(int channel, int selector, const uint8_t* data, uint8_t* result) {
  if (selector < 1 || selector > 16) return kSelectorRefused;
  const SelectorRow& row = kSelectorRows[selector - 1];
  return SelectorFrame(channel, row.length, row.code, data, result);
}

// The frame length comes from row s + 8, the code from row d + 8 (d = data byte 1).
int HCR_PIC_ValSign(int channel, int selector, const uint8_t* data, uint8_t* result) {
  if (selector < 1 || selector > 8) return kSelectorRefused;
  if (!data) return kNullBuffer;
  const int d = data[1];
  if (d < 1 || d > 8) return kSelectorRefused;
  return SelectorFrame(channel, kSelectorRows[selector + 7].length, kSelectorRows[d + 7].code, data, result);
}

int HCR_PIC_PackVerifySign(int channel, uint8_t* buffer) {
  if (!buffer) return kNullBuffer;
  uint8_t frame[512] = {3, 0x42, buffer[0]};
  return PicWrapper(channel, frame, buffer);
}

int HCR_PIC_PackValSign(int channel, uint8_t* buffer) { return HCR_PIC_PackVerifySign(channel, buffer); }

int HCR_PIC_VerifyDebCrypto(int channel, const uint8_t* block, uint8_t* result) {
  if (!block) return kNullBuffer;
  uint8_t frame[512] = {10, 0x46};
  std::memcpy(frame + 2, block, 8);
  return PicWrapper(channel, frame, result);
}

}  // extern "C"
