// The reader's processor-card slot: open, close, eject, status, answer to reset, and APDUs in and
// out. The reader runs the card protocol; these calls only pack the five header bytes and the data
// into a record and hand back the answer data. Both entries log under names that begin "ICC_".
#include "cards/caldrenix.h"
#include "cards/contactless/command_record.h"
#include "cards/core/result_codes.h"

using namespace caldrenix;

namespace {

// clang-format off
constexpr CommandLayout kOpen   {0x60, 1, {Byte}, 1, NoOutput};
constexpr CommandLayout kClose  {0x61, 1, {Byte}, 1, NoOutput};
constexpr CommandLayout kEject  {0x62, 1, {Byte}, 1, NoOutput};
constexpr CommandLayout kStatus {0x63, 1, {Byte}, 1, NoOutput};
constexpr CommandLayout kAtr    {0x64, 1, {Byte}, 1, AnswerData};
constexpr CommandLayout kOutApdu{0x66, 6, {Byte, Byte, Byte, Byte, Byte, Byte}, 6, AnswerData};
// clang-format on

constexpr int kInApduCode = 0x65;
constexpr int kExchangeApduCode = 0x67;

// [code][N][b1..b5][lc][data...]: `lc` data bytes placed behind the header, `sent` data bytes sent.
// A record beyond the call's buffer or the reader's limit is refused before `data` is read, so a
// refused call reads and writes nothing of the caller's.
// At most `answerLimit` answer data bytes come back into `data`.
int ApduRecord(int code, const char* logName, int channel, const Entry& entry, const int (&header)[5], int lc,
               int sent, uint8_t* data, int answerLimit) {
  lc &= 0xFF;
  const int placed = 6 + lc;
  if (sent + 2 > kMaxRecordLength || sent + 2 > entry.bufferSize || placed + 2 > entry.bufferSize) {
    return kRecordRefused;
  }
  if (lc > 0 && !data) return kNullBuffer;
  CommandRecord record(channel, entry, code);
  for (int byte : header) record.Append(static_cast<uint8_t>(byte));
  record.Append(static_cast<uint8_t>(lc));
  record.AppendBytes(data, lc);
  record.SetSent(sent);
  const int result = record.Exchange();
  if (result <= 0) return result;
  record.CopyAnswerData(data, answerLimit);
  return record.Report(logName);
}

}  // namespace

extern "C" {

int ICC_Async_Open(int channel, int parameter, int timeoutMs) {
  return RunCommand(kOpen, "ICC_Async_Open()", channel, MifsEntry(timeoutMs), {parameter}, nullptr);
}

int ICC_Async_Close(int channel, int parameter, int timeoutMs) {
  return RunCommand(kClose, "ICC_Async_Close()", channel, MifsEntry(timeoutMs), {parameter}, nullptr);
}

int ICC_Eject(int channel, int parameter, int timeoutMs) {
  return RunCommand(kEject, "ICC_Eject()", channel, MifsEntry(timeoutMs), {parameter}, nullptr);
}

int ICC_Async_Atr(int channel, int parameter, uint8_t* atr, int timeoutMs) {
  return RunCommand(kAtr, "ICC_Async_Atr()", channel, MifsEntry(timeoutMs), {parameter}, atr);
}

int ICC_In_Apdu(int channel, int b1, int b2, int b3, int b4, int b5, int lc, uint8_t* data, int timeoutMs) {
  return ApduRecord(kInApduCode, "ICC_In_Apdu()", channel, MifsEntry(timeoutMs), {b1, b2, b3, b4, b5}, lc,
                    (lc & 0xFF) + 6, data, kAnswerDataSize);
}

int ICC_Out_Apdu(int channel, int b1, int b2, int b3, int b4, int b5, int le, uint8_t* data, int timeoutMs) {
  return RunCommand(kOutApdu, "ICC_Out_Apdu()", channel, MifsEntry(timeoutMs), {b1, b2, b3, b4, b5, le}, data);
}

int HCR_Async_Open(int channel, int parameter) {
  return RunCommand(kOpen, "ICC_Async_Open()", channel, HcrEntry(), {parameter}, nullptr);
}

int HCR_Async_Close(int channel, int parameter) {
  return RunCommand(kClose, "ICC_Async_Close()", channel, HcrEntry(), {parameter}, nullptr);
}

int HCR_Eject(int channel, int parameter) {
  return RunCommand(kEject, "ICC_Eject()", channel, HcrEntry(), {parameter}, nullptr);
}

int HCR_Status(int channel, int parameter) {
  return RunCommand(kStatus, "ICC_Status()", channel, HcrEntry(), {parameter}, nullptr);
}

int HCR_Async_Atr(int channel, int parameter, uint8_t* atr) {
  return RunCommand(kAtr, "ICC_Async_Atr()", channel, HcrEntry(), {parameter}, atr);
}

int HCR_In_Apdu(int channel, int b1, int b2, int b3, int b4, int b5, int lc, uint8_t* data) {
  return ApduRecord(kInApduCode, "ICC_In_Apdu()", channel, HcrEntry(), {b1, b2, b3, b4, b5}, lc, (lc & 0xFF) + 6,
                    data, kAnswerDataSize);
}

int HCR_Out_Apdu(int channel, int b1, int b2, int b3, int b4, int b5, int le, uint8_t* data) {
  return RunCommand(kOutApdu, "ICC_Out_Apdu()", channel, HcrEntry(), {b1, b2, b3, b4, b5, le}, data);
}

// The record carries R + 1 data bytes: the header, lc, and R - 5 bytes from `data`. Bytes sent
// beyond the lc data bytes go as zeros (the buffer starts zero-filled), never read from the caller.
int HCR_Exchange_Apdu(int channel, int b1, int b2, int b3, int b4, int b5, int lc, int recordLength, uint8_t* data) {
  // N is one byte on the wire, but a length that wraps past 255 is refused with the other records
  // beyond the reader's limit rather than sent as a short one.
  const int sent = (recordLength & 0xFF) + 1;
  return ApduRecord(kExchangeApduCode, "ICC_Exchange_Apdu()", channel, HcrEntry(), {b1, b2, b3, b4, b5}, lc, sent,
                    data, kExchangeBufferSize);
}

}  // extern "C"
