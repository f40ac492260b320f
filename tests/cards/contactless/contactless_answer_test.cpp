// What the contactless calls hand back from the reader's answer, against scripted answers on a
// synchronous DLE-mode channel: fixed-position outputs, answer data cut to what arrived and to the
// call's own buffer, status names in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "cards/caldrenix.h"
#include "tests/cards/contactless/contactless_fixture.h"
#include "tests/cards/test_bytes.h"

namespace contactlesstest {
namespace {

using testbytes::Concat;
using testbytes::Sequence;

// A short name for the fixture timeout, used only by the ICC_ forms; the HCR_ forms take no
// timeout.
constexpr int kT = kTimeoutMs;
// Output buffers are filled with this value before each call, so any byte still holding it was
// never written.
constexpr uint8_t kGuard = 0xEE;

// One row scripts one answer and makes one call, then checks the return value, the bytes written
// and the log line.
struct AnswerRow {
  const char* what;
  Bytes answer;                      // the status answer the reader sends
  std::function<int(int, uint8_t*)> call;  // called with an output buffer full of kGuard
  int result;
  Bytes output;                      // the output's first bytes after the call; kGuard behind them
  std::string log;
};

class AnswerTest : public ContactlessTest {};

TEST_F(AnswerTest, OutputsComeFromTheAnswerAsTheReaderSentIt) {
  // Each answer is a status byte, a length byte M and M data bytes; every call returns 100 plus
  // the status, so status 7 gives 107 and status 255 gives 355.
  const std::vector<AnswerRow> rows = {
      {"status 0 is MIS_OK", Concat({{0x00, 0x10}, Sequence(16)}),
       [](int h, uint8_t* out) { return ICC_MIFS_Read(h, 4, out, kT); }, 100, Sequence(16), "ICC_MIFS_Read()=MIS_OK"},
      {"an unnamed status is MIS_UNKNOW(code), its data still copied", Concat({{0x07, 0x10}, Sequence(16)}),
       [](int h, uint8_t* out) { return ICC_MIFS_Read(h, 4, out, kT); }, 107, Sequence(16),
       "ICC_MIFS_Read()=MIS_UNKNOW(7)"},
      {"a named failure", {0x04, 0x00}, [](int h, uint8_t* out) { return ICC_MIFS_Read(h, 4, out, kT); }, 104, {},
       "ICC_MIFS_Read()=MIS_AUTH"},
      {"status 255", {0xFF, 0x00}, [](int h, uint8_t* out) { return HCR_Read(h, 4, out); }, 355, {},
       "HCR_Read()=MIS_UNKNOW(255)"},
      {"a block read longer than its block stops at 16 bytes", Concat({{0x00, 0x3E}, Sequence(62)}),
       [](int h, uint8_t* out) { return ICC_MIFS_Read(h, 4, out, kT); }, 100, Sequence(16), "ICC_MIFS_Read()=MIS_OK"},
      {"the HCR form stops where its ICC twin does", Concat({{0x00, 0xFF}, Sequence(255)}),
       [](int h, uint8_t* out) { return HCR_Read(h, 4, out); }, 100, Sequence(16), "HCR_Read()=MIS_OK"},
      {"a short block read copies what arrived", Concat({{0x00, 0x05}, Sequence(5)}),
       [](int h, uint8_t* out) { return ICC_MIFS_Read(h, 4, out, kT); }, 100, Sequence(5), "ICC_MIFS_Read()=MIS_OK"},
      {"select hands back the second answer data byte", {0x00, 0x02, 0xAA, 0xBB},
       [](int h, uint8_t* out) { return ICC_MIFS_Select(h, 0x01020304, out, kT); }, 100, {0xBB},
       "ICC_MIFS_Select()=MIS_OK"},
      {"get status copies M bytes from the status byte on", {0x00, 0x03, 0xA1, 0xB2, 0xC3},
       [](int h, uint8_t* out) { return ICC_MIFS_Get_Status(h, out, kT); }, 100, {0x00, 0x03, 0xA1},
       "ICC_MIFS_Get_Status()=MIS_OK"},
      {"request: the answer's two data bytes", {0x00, 0x02, 0x04, 0x00},
       [](int h, uint8_t* out) { return ICC_MIFS_Request(h, 0x26, out, kT); }, 100, {0x04, 0x00},
       "ICC_MIFS_Request()=MIS_OK"},
      {"request: a short answer leaves the sent mode byte and the 0x4D fill", {0x01, 0x00},
       [](int h, uint8_t* out) { return ICC_MIFS_Request(h, 0x26, out, kT); }, 101, {0x26, 0x4D},
       "ICC_MIFS_Request()=MIS_NOTAG"},
      {"anticoll: the serial number", {0x00, 0x04, 0x11, 0x22, 0x33, 0x44},
       [](int h, uint8_t* out) {
         // Zeroing the first four bytes means the expected 11 22 33 44 can only have come from the
         // answer.
         std::fill(out, out + 4, 0);
         return ICC_MIFS_Anticoll(h, 0, out, kT);
       },
       100, {0x11, 0x22, 0x33, 0x44}, "ICC_MIFS_Anticoll()=MIS_OK"},
      {"get port: an empty answer leaves the port byte as it was", {0x00, 0x00},
       [](int h, uint8_t* out) {
         // The port byte is set to 0x33 before the call, so a result of 0x33 shows that the empty
         // answer left it alone.
         out[0] = 0x33;
         return ICC_MIFS_Get_Port(h, out, kT);
       },
       100, {0x33}, "ICC_MIFS_Get_Port()=MIS_OK"},
      {"get port: the answer's port byte", {0x00, 0x01, 0x44},
       [](int h, uint8_t* out) {
         out[0] = 0x33;
         return HCR_Get_Port(h, out);
       },
       100, {0x44}, "HCR_Get_Port()=MIS_OK"},
      {"get info: sixteen bytes whatever the answer's length", {0x00, 0x02, 0x41, 0x42},
       [](int h, uint8_t* out) { return HCR_Get_Info(h, out); }, 100, Concat({{0x41, 0x42}, Bytes(14, 0)}),
       "HCR_Get_Info()=MIS_OK"},
      {"version: the first data byte", {0x00, 0x01, 0x21}, [](int h, uint8_t* out) { return HCR_GetVersion(h, out); },
       100, {0x21}, "HCR_GetVersion()=MIS_OK"},
      {"exchange port: the third data byte", {0x00, 0x03, 0x12, 0x34, 0x77},
       [](int h, uint8_t* out) { return HCR_ExchangePort(h, 0x1234, out, 0); }, 100, {0x77},
       "HCR_ExchangePort()=MIS_OK"},
      {"MPW9 read: length and data, whatever the status", {0x05, 0x02, 0x61, 0x62},
       [](int h, uint8_t* out) {
         // The length starts at -1, so the check sees it replaced by the answer's length byte even
         // though the status is 5.
         int length = -1;
         int result = ICC_MPW9_Read(h, 1, &length, out + 1, kT);
         // The length goes into out[0] and the data starts at out[1], so one expected output, 02
         // 61 62, checks both.
         out[0] = static_cast<uint8_t>(length);
         return result;
       },
       105, {0x02, 0x61, 0x62}, "ICC_MPW9_Read()=MIS_PARITY"},
      {"card-slot APDU out: the answer data", {0x00, 0x04, 0x01, 0x02, 0x90, 0x00},
       [](int h, uint8_t* out) { return ICC_Out_Apdu(h, 0, 0x84, 0, 0, 2, 2, out, kT); }, 100,
       {0x01, 0x02, 0x90, 0x00}, "ICC_Out_Apdu()=MIS_OK"},
      {"PIC: the payload of the answer frame", {0x00, 0x06, 0x06, 0x4E, 0xA, 0xB, 0xC, 0xD},
       [](int h, uint8_t* out) { return HCR_PIC_GetSN(h, out); }, 100, {0xA, 0xB, 0xC, 0xD},
       "HCR_PIC_Transmit()=MIS_OK"},
      {"PIC: a frame length beyond what arrived copies what arrived", {0x00, 0x04, 0x14, 0x4E, 0xA, 0xB},
       [](int h, uint8_t* out) { return HCR_PIC_GetSN(h, out); }, 100, {0xA, 0xB}, "HCR_PIC_Transmit()=MIS_OK"},
      {"PIC: a frame length byte of 2 gives an empty output", {0x00, 0x04, 0x02, 0x4E, 0xA, 0xB},
       [](int h, uint8_t* out) { return HCR_PIC_GetSN(h, out); }, 100, {}, "HCR_PIC_Transmit()=MIS_OK"},
      {"PIC: a frame length byte of 1 gives no output", {0x00, 0x04, 0x01, 0x4E, 0xA, 0xB},
       [](int h, uint8_t* out) { return HCR_PIC_GetSN(h, out); }, 100, {}, "HCR_PIC_Transmit()=MIS_OK"},
      {"PIC: a frame length byte of 0 gives no output", {0x00, 0x02, 0x00, 0x4E},
       [](int h, uint8_t* out) { return HCR_PIC_GetKey(h, 1, 2, 3, Bytes(8).data(), out); }, 100, {},
       "HCR_PIC_Transmit()=MIS_OK"},
      {"PIC transmit: the whole answer frame", {0x00, 0x03, 0x03, 0x42, 0x99},
       [](int h, uint8_t* out) {
         // The frame is a length byte of 3, then 0x42 and 0x01; the output must receive the whole
         // answer frame with its length byte.
         const uint8_t frame[3] = {3, 0x42, 0x01};
         return HCR_PIC_Transmit(h, frame, out);
       },
       100, {0x03, 0x42, 0x99}, "HCR_PIC_Transmit()=MIS_OK"},
  };
  // All rows share one synchronous DLE-mode channel; each row scripts its own answer, and the log
  // is cleared before each row.
  const int h = OpenDle();
  for (const AnswerRow& row : rows) {
    SCOPED_TRACE(row.what);
    ClearLogFile();
    sim_.ScriptDleAnswer(0, row.answer);
    uint8_t output[512];
    // 512 bytes is more than any row delivers, and the buffer is refilled with kGuard for each
    // row, so no earlier row's bytes can satisfy a later check.
    std::fill(std::begin(output), std::end(output), kGuard);
    EXPECT_EQ(row.call(h, output), row.result);
    EXPECT_EQ(Bytes(output, output + row.output.size()), row.output);
    // Only the one byte just past the expected output is checked; a write two or more bytes beyond
    // it would go unnoticed here.
    EXPECT_EQ(output[row.output.size()], kGuard) << "written past the delivered bytes";
    EXPECT_EQ(LogText(), row.log);
  }
}

// An ICC_ call and its HCR_ twin hand the same bytes to outputs of the same documented size,
// however long the answer.
TEST_F(AnswerTest, TwinsFillOutputsOfTheSameSize) {
  using Run = std::function<int(int, uint8_t*)>;
  // One ICC_ call, its HCR_ twin, and the number of bytes each may write.
  struct Twins {
    const char* what;
    // The documented output size: 16 for a block, 4 for a serial number or value, 62 for the
    // generic answer calls.
    int outputSize;
    Run icc;
    Run hcr;
  };
  const uint8_t serial[4] = {1, 2, 3, 4};
  const uint8_t value[4] = {5, 6, 7, 8};
  const Twins twins[] = {
      {"Get_Status", 64, [](int h, uint8_t* o) { return ICC_MIFS_Get_Status(h, o, kT); },
       [](int h, uint8_t* o) { return HCR_Get_Status(h, o); }},
      {"Read", 16, [](int h, uint8_t* o) { return ICC_MIFS_Read(h, 4, o, kT); },
       [](int h, uint8_t* o) { return HCR_Read(h, 4, o); }},
      {"Request", 2, [](int h, uint8_t* o) { return ICC_MIFS_Request(h, 0x26, o, kT); },
       [](int h, uint8_t* o) { return HCR_Request(h, 0x26, o); }},
      {"Anticoll", 4, [](int h, uint8_t* o) { return ICC_MIFS_Anticoll(h, 0, o, kT); },
       [](int h, uint8_t* o) { return HCR_Anticoll(h, 0, o); }},
      {"Select", 1, [](int h, uint8_t* o) { return ICC_MIFS_Select(h, 7, o, kT); },
       [](int h, uint8_t* o) { return HCR_Select(h, 7, o); }},
      {"Get_Port", 1, [](int h, uint8_t* o) { return ICC_MIFS_Get_Port(h, o, kT); },
       [](int h, uint8_t* o) { return HCR_Get_Port(h, o); }},
      {"HL_Read", 16, [&](int h, uint8_t* o) { return ICC_MIFS_HL_Read(h, 0, 4, serial, o, kT); },
       [&](int h, uint8_t* o) { return HCR_HL_Read(h, 0, 4, serial, o); }},
      {"HL_Write", 16, [&](int h, uint8_t* o) { return ICC_MIFS_HL_Write(h, 0, 4, serial, o, kT); },
       [&](int h, uint8_t* o) { return HCR_HL_Write(h, 0, 4, serial, o); }},
      {"HL_InitVal", 4, [](int h, uint8_t* o) { return ICC_MIFS_HL_InitVal(h, 0, 4, 9, o, kT); },
       [](int h, uint8_t* o) { return HCR_HL_InitVal(h, 0, 4, 9, o); }},
      {"HL_Decrement", 62, [&](int h, uint8_t* o) { return ICC_MIFS_HL_Decrement(h, 0, 4, serial, value, o, kT); },
       [&](int h, uint8_t* o) { return HCR_HL_Decrement(h, 0, 4, serial, value, o); }},
      {"HL_Increment", 62, [&](int h, uint8_t* o) { return ICC_MIFS_HL_Increment(h, 0, 4, serial, value, o, kT); },
       [&](int h, uint8_t* o) { return HCR_HL_Increment(h, 0, 4, serial, value, o); }},
      {"HL_Authentication", 62, [](int h, uint8_t* o) { return ICC_MIFS_HL_Authentication(h, 0, 4, 9, o, kT); },
       [](int h, uint8_t* o) { return HCR_HL_Authentication(h, 0, 4, 9, o); }},
      {"Async_Atr", 62, [](int h, uint8_t* o) { return ICC_Async_Atr(h, 0, o, kT); },
       [](int h, uint8_t* o) { return HCR_Async_Atr(h, 0, o); }},
      {"Out_Apdu", 62, [](int h, uint8_t* o) { return ICC_Out_Apdu(h, 0, 0xB0, 0, 0, 8, 8, o, kT); },
       [](int h, uint8_t* o) { return HCR_Out_Apdu(h, 0, 0xB0, 0, 0, 8, 8, o); }},
      {"In_Apdu", 62, [](int h, uint8_t* o) { return ICC_In_Apdu(h, 0, 0xD6, 0, 0, 4, 4, o, kT); },
       [](int h, uint8_t* o) { return HCR_In_Apdu(h, 0, 0xD6, 0, 0, 4, 4, o); }},
  };
  // The largest answer one length byte allows: status 0 and 255 data bytes, more than any
  // outputSize.
  const Bytes longest = Concat({{0x00, 0xFF}, Sequence(255, 0x10)});
  const int h = OpenDle();
  for (const Twins& t : twins) {
    SCOPED_TRACE(t.what);
    Bytes outputs[2];
    for (int form = 0; form < 2; ++form) {
      // The answer is scripted again for each form, because each call uses up one answer.
      sim_.ScriptDleAnswer(0, longest);
      Bytes output(300, kGuard);
      // Status 0, so both forms must return 100.
      EXPECT_EQ((form == 0 ? t.icc : t.hcr)(h, output.data()), 100);
      // Each 300-byte buffer starts full of kGuard, so every byte from outputSize onward must
      // still hold it.
      EXPECT_TRUE(std::all_of(output.begin() + t.outputSize, output.end(), [](uint8_t b) { return b == kGuard; }))
          << (form == 0 ? "ICC_" : "HCR_") << " form wrote past its " << t.outputSize << " bytes";
      outputs[form] = output;
    }
    // The full 300-byte buffers are compared, so the twins must match both in the bytes they write
    // and in where they stop.
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}

// Every status code has its name, or MIS_UNKNOW with its number.
TEST_F(AnswerTest, EveryStatusCodeIsLoggedByName) {
  // Codes missing from this map, such as 7, 9, 13 or 19 to 29, must be logged as MIS_UNKNOW with
  // the number.
  const std::map<int, std::string> named = {
      {0, "MIS_OK"},        {1, "MIS_NOTAG"},     {2, "MIS_CRC"},         {3, "MIS_EMPTY"},   {4, "MIS_AUTH"},
      {5, "MIS_PARITY"},    {6, "MIS_CODE"},      {8, "MIS_SERNR"},       {10, "MIS_NOTAUTH"}, {11, "MIS_BITCNT"},
      {12, "MIS_BYTECNT"},  {14, "MIS_TRANS"},    {15, "MIS_WRITE"},      {16, "MIS_INCR"},   {17, "MIS_DECR"},
      {18, "MIS_READ"},     {30, "MIS_QUIT"},     {40, "MIS_HL_COMPERR"}, {41, "MIS_HL_STRUCTERR"},
  };
  const int h = OpenDle();
  // All 256 values of the status byte, each sent with a zero length byte.
  for (int status = 0; status < 256; ++status) {
    SCOPED_TRACE(status);
    ClearLogFile();
    sim_.ScriptDleAnswer(0, {static_cast<uint8_t>(status), 0x00});
    // The return value is 100 plus the status for every code, 355 for status 255.
    EXPECT_EQ(ICC_MIFS_Halt(h, kT), 100 + status);
    auto name = named.find(status);
    // For example, status 40 is logged as MIS_HL_COMPERR and status 7 as MIS_UNKNOW(7).
    const std::string expected = name != named.end() ? name->second : "MIS_UNKNOW(" + std::to_string(status) + ")";
    EXPECT_EQ(LogText(), "ICC_MIFS_Halt()=" + expected);
  }
}

}  // namespace
}  // namespace contactlesstest
