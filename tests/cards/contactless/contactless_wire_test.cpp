// Every contactless and peripheral command on a synchronous DLE-mode channel, byte for byte: the
// record on the wire, the result, the outputs and the log line, against scripted reader answers.
#include <gtest/gtest.h>

#include <functional>

#include "cards/caldrenix.h"
#include "tests/cards/contactless/contactless_fixture.h"
#include "tests/cards/test_bytes.h"

namespace contactlesstest {
namespace {

using testbytes::Concat;
using testbytes::Sequence;

// The same one-second time-out as the fixture, passed to every ICC_ call in the rows; the HCR_
// calls take none.
constexpr int kT = kTimeoutMs;

// The 16 data bytes that Write, Check_Write and HL_Write send; in their expected records they make
// up most of the 0x11 or 0x16 bytes counted by the length byte.
const Bytes kData16 = Sequence(16, 0xA0);
// Key A and key B go out back to back after the mode and key number, so Load_Key's length byte is
// 2 + 6 + 6 = 0x0E.
const Bytes kKeyA = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const Bytes kKeyB = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
const Bytes kSerial = {0x01, 0x02, 0x03, 0x04};
// kSerial read as one little-endian int, so Select, Check_Write, HL_InitVal and HL_Authentication,
// which take it as an int, send 01 02 03 04.
constexpr int kSerialValue = 0x04030201;

// One command to check: the name it must log, the call on an open handle, and the exact payload
// the simulator must receive. In every expected record the first byte picks the command and the
// second counts the bytes after it, e.g. 0x47 0x11 for the block number plus 16 data bytes.
struct WireRow {
  const char* logName;
  std::function<int(int)> call;
  Bytes wire;
};

// Scratch buffers the rows write into (large enough for any answer).
uint8_t scratch[512];

// Each lambda captures the scratch pointer and its own copy of the data, so the rows stay usable
// after this function returns. Output buffers all point into scratch, and rows whose call sends
// buffer contents fill scratch themselves first, because earlier rows write into it.
std::vector<WireRow> MifareRows() {
  uint8_t* s = scratch;
  Bytes d = kData16;
  return {
      {"ICC_MIFS_Request", [=](int h) { return ICC_MIFS_Request(h, 0x26, s, kT); }, {0x41, 0x01, 0x26}},
      {"ICC_MIFS_Anticoll",
       [=](int h) {
         // Anticoll sends the four bytes already in the buffer after its second argument, so they
         // are set before the call.
         std::copy(kSerial.begin(), kSerial.end(), s);
         return ICC_MIFS_Anticoll(h, 0x00, s, kT);
       },
       {0x42, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04}},
      {"ICC_MIFS_Select", [=](int h) { return ICC_MIFS_Select(h, kSerialValue, s, kT); },
       {0x43, 0x04, 0x01, 0x02, 0x03, 0x04}},
      {"ICC_MIFS_Authentication", [](int h) { return ICC_MIFS_Authentication(h, 0x60, 0x05, kT); },
       {0x44, 0x02, 0x60, 0x05}},
      {"ICC_MIFS_Halt", [](int h) { return ICC_MIFS_Halt(h, kT); }, {0x45, 0x00}},
      {"ICC_MIFS_Read", [=](int h) { return ICC_MIFS_Read(h, 5, s, kT); }, {0x46, 0x01, 0x05}},
      {"ICC_MIFS_Write", [=](int h) { return ICC_MIFS_Write(h, 5, d.data(), kT); },
       Concat({{0x47, 0x11, 0x05}, kData16})},
      {"ICC_MIFS_Increment", [](int h) { return ICC_MIFS_Increment(h, 5, 0x01020304, kT); },
       {0x48, 0x05, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"ICC_MIFS_Decrement", [](int h) { return ICC_MIFS_Decrement(h, 5, 0x01020304, kT); },
       {0x49, 0x05, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"ICC_MIFS_Restore", [](int h) { return ICC_MIFS_Restore(h, 5, kT); }, {0x4A, 0x01, 0x05}},
      {"ICC_MIFS_Transfer", [](int h) { return ICC_MIFS_Transfer(h, 6, kT); }, {0x4B, 0x01, 0x06}},
      {"ICC_MIFS_Load_Key", [](int h) { return ICC_MIFS_Load_Key(h, 0, 3, kKeyA.data(), kKeyB.data(), kT); },
       Concat({{0x4C, 0x0E, 0x00, 0x03}, kKeyA, kKeyB})},
      {"ICC_MIFS_Reset", [](int h) { return ICC_MIFS_Reset(h, 0x1234, kT); }, {0x4E, 0x02, 0x34, 0x12}},
      {"ICC_MIFS_Get_Status", [=](int h) { return ICC_MIFS_Get_Status(h, s, kT); }, {0x4F, 0x00}},
      {"ICC_MIFS_Set_Control_Bit", [](int h) { return ICC_MIFS_Set_Control_Bit(h, 2, kT); }, {0x50, 0x01, 0x02}},
      {"ICC_MIFS_Clr_Control_Bit", [](int h) { return ICC_MIFS_Clr_Control_Bit(h, 2, kT); }, {0x51, 0x01, 0x02}},
      {"ICC_MIFS_Config", [](int h) { return ICC_MIFS_Config(h, 1, 2, kT); }, {0x52, 0x02, 0x01, 0x02}},
      {"ICC_MIFS_Check_Write", [=](int h) { return ICC_MIFS_Check_Write(h, kSerialValue, 0x60, 5, d.data(), kT); },
       Concat({{0x53, 0x16, 0x01, 0x02, 0x03, 0x04, 0x60, 0x05}, kData16})},
      {"ICC_MIFS_Set_Port", [](int h) { return ICC_MIFS_Set_Port(h, 0x5A, kT); }, {0x54, 0x01, 0x5A}},
      {"ICC_MIFS_Get_Port", [=](int h) { return ICC_MIFS_Get_Port(h, s, kT); }, {0x55, 0x00}},
      {"ICC_MIFS_Authentication2", [](int h) { return ICC_MIFS_Authentication2(h, 0x60, 3, 5, kT); },
       {0x56, 0x03, 0x60, 0x03, 0x05}},
      {"ICC_MIFS_Authentication3", [](int h) { return ICC_MIFS_Authentication3(h, 0x61, kKeyA.data(), 5, kT); },
       Concat({{0x56, 0x09, 0x61, 0xFF, 0x05}, kKeyA})},
      {"ICC_MIFS_HL_Decrement",
       [=](int h) {
         // The value goes out as given, low byte first: 10 becomes 0A 00 00 00 after key type,
         // block and the four serial bytes, a body of 2 + 4 + 4 = 0x0A bytes.
         const uint8_t value[4] = {10, 0, 0, 0};
         return ICC_MIFS_HL_Decrement(h, 0x60, 5, kSerial.data(), value, s, kT);
       },
       {0x30, 0x0A, 0x60, 0x05, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x00, 0x00, 0x00}},
      {"ICC_MIFS_HL_Increment",
       [=](int h) {
         // Laid out like the decrement record; only the first byte differs.
         const uint8_t value[4] = {10, 0, 0, 0};
         return ICC_MIFS_HL_Increment(h, 0x60, 5, kSerial.data(), value, s, kT);
       },
       {0x31, 0x0A, 0x60, 0x05, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x00, 0x00, 0x00}},
      {"ICC_MIFS_HL_Write",
       [=](int h) {
         // Key type, block, serial and the 16 data bytes from scratch: 2 + 4 + 16 = 0x16 bytes.
         std::copy(kData16.begin(), kData16.end(), s);
         return ICC_MIFS_HL_Write(h, 0x60, 5, kSerial.data(), s, kT);
       },
       Concat({{0x32, 0x16, 0x60, 0x05}, kSerial, kData16})},
      // The caller's 16 bytes are placed behind the serial number but not sent.
      {"ICC_MIFS_HL_Read",
       [=](int h) {
         std::copy(kData16.begin(), kData16.end(), s);
         return ICC_MIFS_HL_Read(h, 0x60, 5, kSerial.data(), s, kT);
       },
       {0x33, 0x06, 0x60, 0x05, 0x01, 0x02, 0x03, 0x04}},
      {"ICC_MIFS_HL_InitVal",
       [=](int h) {
         // Unlike the other HL_ value calls, InitVal takes the serial as an int and the value from
         // the in-out buffer; both go out low byte first, 0x04030201 as 01 02 03 04 and 7 as 07 00
         // 00 00.
         const uint8_t value[4] = {7, 0, 0, 0};
         std::copy(value, value + 4, s);
         return ICC_MIFS_HL_InitVal(h, 0x60, 5, kSerialValue, s, kT);
       },
       {0x34, 0x0A, 0x60, 0x05, 0x01, 0x02, 0x03, 0x04, 0x07, 0x00, 0x00, 0x00}},
      // Four bytes of the caller's buffer are placed, the first is sent.
      {"ICC_MIFS_HL_Authentication",
       [=](int h) {
         // The length byte 0x07 counts key type, block, four serial bytes and the buffer's first
         // byte, 9.
         const uint8_t buffer[4] = {9, 8, 7, 6};
         std::copy(buffer, buffer + 4, s);
         return ICC_MIFS_HL_Authentication(h, 0x60, 5, kSerialValue, s, kT);
       },
       {0x40, 0x07, 0x60, 0x05, 0x01, 0x02, 0x03, 0x04, 0x09}},
  };
}

// The HCR twin of every row: the same bytes under the HCR_ name.
std::vector<WireRow> HcrRows() {
  // The HCR_ calls take no time-out argument but must yield the same records. The last two rows
  // have no ICC_MIFS_ row: Get_Info sends 16 zero bytes and GetVersion an empty body.
  uint8_t* s = scratch;
  Bytes d = kData16;
  return {
      {"HCR_Request", [=](int h) { return HCR_Request(h, 0x26, s); }, {0x41, 0x01, 0x26}},
      {"HCR_Anticoll",
       [=](int h) {
         std::copy(kSerial.begin(), kSerial.end(), s);
         return HCR_Anticoll(h, 0x00, s);
       },
       {0x42, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04}},
      {"HCR_Select", [=](int h) { return HCR_Select(h, kSerialValue, s); }, {0x43, 0x04, 0x01, 0x02, 0x03, 0x04}},
      {"HCR_Authentication", [](int h) { return HCR_Authentication(h, 0x60, 0x05); }, {0x44, 0x02, 0x60, 0x05}},
      {"HCR_Halt", [](int h) { return HCR_Halt(h); }, {0x45, 0x00}},
      {"HCR_Read", [=](int h) { return HCR_Read(h, 5, s); }, {0x46, 0x01, 0x05}},
      {"HCR_Write", [=](int h) { return HCR_Write(h, 5, d.data()); }, Concat({{0x47, 0x11, 0x05}, kData16})},
      {"HCR_Increment", [](int h) { return HCR_Increment(h, 5, 0x01020304); }, {0x48, 0x05, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"HCR_Decrement", [](int h) { return HCR_Decrement(h, 5, 0x01020304); }, {0x49, 0x05, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"HCR_Restore", [](int h) { return HCR_Restore(h, 5); }, {0x4A, 0x01, 0x05}},
      {"HCR_Transfer", [](int h) { return HCR_Transfer(h, 6); }, {0x4B, 0x01, 0x06}},
      {"HCR_Load_Key", [](int h) { return HCR_Load_Key(h, 0, 3, kKeyA.data(), kKeyB.data()); },
       Concat({{0x4C, 0x0E, 0x00, 0x03}, kKeyA, kKeyB})},
      {"HCR_Reset", [](int h) { return HCR_Reset(h, 0x1234); }, {0x4E, 0x02, 0x34, 0x12}},
      {"HCR_Get_Status", [=](int h) { return HCR_Get_Status(h, s); }, {0x4F, 0x00}},
      {"HCR_Set_Control_Bit", [](int h) { return HCR_Set_Control_Bit(h, 2); }, {0x50, 0x01, 0x02}},
      {"HCR_Clr_Control_Bit", [](int h) { return HCR_Clr_Control_Bit(h, 2); }, {0x51, 0x01, 0x02}},
      {"HCR_Config", [](int h) { return HCR_Config(h, 1, 2); }, {0x52, 0x02, 0x01, 0x02}},
      {"HCR_Check_Write", [=](int h) { return HCR_Check_Write(h, kSerialValue, 0x60, 5, d.data()); },
       Concat({{0x53, 0x16, 0x01, 0x02, 0x03, 0x04, 0x60, 0x05}, kData16})},
      {"HCR_Set_Port", [](int h) { return HCR_Set_Port(h, 0x5A); }, {0x54, 0x01, 0x5A}},
      {"HCR_Get_Port", [=](int h) { return HCR_Get_Port(h, s); }, {0x55, 0x00}},
      {"HCR_Authentication2", [](int h) { return HCR_Authentication2(h, 0x60, 3, 5); }, {0x56, 0x03, 0x60, 0x03, 0x05}},
      {"HCR_Authentication3", [](int h) { return HCR_Authentication3(h, 0x61, kKeyA.data(), 5); },
       Concat({{0x56, 0x09, 0x61, 0xFF, 0x05}, kKeyA})},
      {"HCR_HL_Decrement",
       [=](int h) {
         const uint8_t value[4] = {10, 0, 0, 0};
         return HCR_HL_Decrement(h, 0x60, 5, kSerial.data(), value, s);
       },
       {0x30, 0x0A, 0x60, 0x05, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x00, 0x00, 0x00}},
      {"HCR_HL_Increment",
       [=](int h) {
         const uint8_t value[4] = {10, 0, 0, 0};
         return HCR_HL_Increment(h, 0x60, 5, kSerial.data(), value, s);
       },
       {0x31, 0x0A, 0x60, 0x05, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x00, 0x00, 0x00}},
      {"HCR_HL_Write",
       [=](int h) {
         std::copy(kData16.begin(), kData16.end(), s);
         return HCR_HL_Write(h, 0x60, 5, kSerial.data(), s);
       },
       Concat({{0x32, 0x16, 0x60, 0x05}, kSerial, kData16})},
      {"HCR_HL_Read", [=](int h) { return HCR_HL_Read(h, 0x60, 5, kSerial.data(), s); },
       {0x33, 0x06, 0x60, 0x05, 0x01, 0x02, 0x03, 0x04}},
      {"HCR_HL_InitVal",
       [=](int h) {
         // Serial as an int and value from the buffer, as in the ICC_MIFS_ row, so the two records
         // match byte for byte.
         const uint8_t value[4] = {7, 0, 0, 0};
         std::copy(value, value + 4, s);
         return HCR_HL_InitVal(h, 0x60, 5, kSerialValue, s);
       },
       {0x34, 0x0A, 0x60, 0x05, 0x01, 0x02, 0x03, 0x04, 0x07, 0x00, 0x00, 0x00}},
      {"HCR_HL_Authentication",
       [=](int h) {
         const uint8_t buffer[4] = {9, 8, 7, 6};
         std::copy(buffer, buffer + 4, s);
         return HCR_HL_Authentication(h, 0x60, 5, kSerialValue, s);
       },
       {0x40, 0x07, 0x60, 0x05, 0x01, 0x02, 0x03, 0x04, 0x09}},
      {"HCR_Get_Info", [=](int h) { return HCR_Get_Info(h, s); }, Concat({{0x58, 0x10}, Bytes(16, 0)})},
      {"HCR_GetVersion", [=](int h) { return HCR_GetVersion(h, s); }, {0x90, 0x00}},
  };
}

// logName is the name the log must show, not the function called: the HCR_ card-slot calls are
// expected under the ICC_ name of the record they share, and every PIC helper logs as
// HCR_PIC_Transmit.
std::vector<WireRow> PeripheralRows() {
  uint8_t* s = scratch;
  // The five header arguments of the APDU rows, in the order they reach the wire.
  const Bytes header = {0x00, 0xA4, 0x00, 0x00, 0x02};
  return {
      {"ICC_Async_Open", [](int h) { return ICC_Async_Open(h, 1, kT); }, {0x60, 0x01, 0x01}},
      {"ICC_Async_Close", [](int h) { return ICC_Async_Close(h, 1, kT); }, {0x61, 0x01, 0x01}},
      {"ICC_Eject", [](int h) { return ICC_Eject(h, 1, kT); }, {0x62, 0x01, 0x01}},
      {"ICC_Async_Atr", [=](int h) { return ICC_Async_Atr(h, 1, s, kT); }, {0x64, 0x01, 0x01}},
      {"ICC_In_Apdu",
       [=](int h) {
         // The In record is the five header bytes, a count byte and that many data bytes: 5 + 1 +
         // 2 = 0x08 here. The next row, with a count of 0, sends the header and a 00, 0x06 bytes.
         s[0] = 0x3F;
         s[1] = 0x00;
         return ICC_In_Apdu(h, 0x00, 0xA4, 0x00, 0x00, 0x02, 2, s, kT);
       },
       Concat({{0x65, 0x08}, header, {0x02, 0x3F, 0x00}})},
      {"ICC_In_Apdu", [=](int h) { return ICC_In_Apdu(h, 1, 2, 3, 4, 5, 0, s, kT); },
       {0x65, 0x06, 1, 2, 3, 4, 5, 0x00}},
      {"ICC_Out_Apdu", [=](int h) { return ICC_Out_Apdu(h, 0x00, 0x84, 0x00, 0x00, 0x10, 0x10, s, kT); },
       {0x66, 0x06, 0x00, 0x84, 0x00, 0x00, 0x10, 0x10}},
      {"ICC_Async_Open", [](int h) { return HCR_Async_Open(h, 1); }, {0x60, 0x01, 0x01}},
      {"ICC_Async_Close", [](int h) { return HCR_Async_Close(h, 1); }, {0x61, 0x01, 0x01}},
      {"ICC_Eject", [](int h) { return HCR_Eject(h, 1); }, {0x62, 0x01, 0x01}},
      {"ICC_Status", [](int h) { return HCR_Status(h, 0); }, {0x63, 0x01, 0x00}},
      {"ICC_Async_Atr", [=](int h) { return HCR_Async_Atr(h, 1, s); }, {0x64, 0x01, 0x01}},
      {"ICC_In_Apdu",
       [=](int h) {
         // HCR_In_Apdu must build the same record as ICC_In_Apdu. The Out rows send their six
         // arguments as they are, 0x06 bytes with no data.
         s[0] = 0x3F;
         s[1] = 0x00;
         return HCR_In_Apdu(h, 0x00, 0xA4, 0x00, 0x00, 0x02, 2, s);
       },
       Concat({{0x65, 0x08}, header, {0x02, 0x3F, 0x00}})},
      {"ICC_Out_Apdu", [=](int h) { return HCR_Out_Apdu(h, 0x00, 0x84, 0x00, 0x00, 0x10, 0x10, s); },
       {0x66, 0x06, 0x00, 0x84, 0x00, 0x00, 0x10, 0x10}},
      // R = Lc + 5 carries the same bytes as the In form.
      {"ICC_Exchange_Apdu",
       [=](int h) {
         // The body is R + 1 bytes: five header bytes, the count and R − 5 data bytes, so R = 7
         // gives 0x08.
         s[0] = 0x3F;
         s[1] = 0x00;
         return HCR_Exchange_Apdu(h, 0x00, 0xA4, 0x00, 0x00, 0x02, 2, 7, s);
       },
       Concat({{0x67, 0x08}, header, {0x02, 0x3F, 0x00}})},
      // A smaller R cuts the data short.
      {"ICC_Exchange_Apdu",
       [=](int h) {
         // R = 6 leaves one data byte, 3F, while the count byte still says 02.
         s[0] = 0x3F;
         s[1] = 0x00;
         return HCR_Exchange_Apdu(h, 0x00, 0xA4, 0x00, 0x00, 0x02, 2, 6, s);
       },
       Concat({{0x67, 0x07}, header, {0x02, 0x3F}})},
      {"HCR_PIC_Reset", [](int h) { return HCR_PIC_Reset(h, 1); }, {0x80, 0x01, 0x01}},
      {"HCR_PIC_Transmit", [=](int h) { return HCR_PIC_GetSN(h, s); }, {0x89, 0x02, 0x4E, 0x00}},
      {"HCR_PIC_Transmit",
       [=](int h) {
         // Each PIC helper sends one transmit frame: a command byte, its arguments and a trailing
         // 00, after the length byte. Here that is 1 + 3 + 8 + 1 = 0x0D; GetSN above sends only 4E
         // 00.
         const Bytes block = Sequence(8, 0x10);
         return HCR_PIC_GetKey(h, 1, 2, 3, block.data(), s);
       },
       Concat({{0x89, 0x0D, 0x47, 0x01, 0x02, 0x03}, Sequence(8, 0x10), {0x00}})},
      {"HCR_PIC_Transmit",
       [=](int h) {
         // Selector 5 sends the first 70 of the 100 bytes, so the length byte is 1 + 70 + 1 = 72.
         // The channel test refuses selectors 0 and 17 before anything is sent.
         const Bytes data = Sequence(100, 0x01);
         return HCR_PIC_VerifySign(h, 5, data.data(), s);
       },
       Concat({{0x89, 72, 0x43}, Sequence(70, 0x01), {0x00}})},
      {"HCR_PIC_Transmit",
       [=](int h) {
         // Data byte 1 is set to 2; the channel test refuses 0 and 9 there. With selector 1, eight
         // bytes, 01 to 08, go out between 54 and the trailing 00, 10 bytes in all.
         Bytes data = Sequence(20, 0x01);
         data[1] = 2;
         return HCR_PIC_ValSign(h, 1, data.data(), s);
       },
       {0x89, 10, 0x54, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00}},
      {"HCR_PIC_Transmit",
       [=](int h) {
         // Both Pack calls send only the buffer's first byte, 07, and are expected to give
         // identical records.
         s[0] = 0x07;
         return HCR_PIC_PackVerifySign(h, s);
       },
       {0x89, 0x03, 0x42, 0x07, 0x00}},
      {"HCR_PIC_Transmit",
       [=](int h) {
         s[0] = 0x07;
         return HCR_PIC_PackValSign(h, s);
       },
       {0x89, 0x03, 0x42, 0x07, 0x00}},
      {"HCR_PIC_Transmit",
       [=](int h) {
         // The eight-byte block follows 46 and is closed by 00: 1 + 8 + 1 = 0x0A.
         const Bytes block = Sequence(8, 0x20);
         return HCR_PIC_VerifyDebCrypto(h, block.data(), s);
       },
       Concat({{0x89, 0x0A, 0x46}, Sequence(8, 0x20), {0x00}})},
      {"HCR_ExchangePort", [=](int h) { return HCR_ExchangePort(h, 0x1234, s, 0); }, {0x88, 0x02, 0x12, 0x34}},
      {"HCR_ExchangePort",
       [=](int h) {
         // The port value goes out high byte first, unlike Reset's 34 12. With 0x100 | 1 as the
         // last argument one buffer byte, 55, follows it; with 0 nothing does.
         s[0] = 0x55;
         return HCR_ExchangePort(h, 0x1234, s, 0x100 | 1);
       },
       {0x88, 0x03, 0x12, 0x34, 0x55}},
      {"ICC_MPW9_Punch", [](int h) { return ICC_MPW9_Punch(h, 0x0102, kT); }, {0x72, 0x02, 0x02, 0x01}},
      {"ICC_MPW9_Move", [](int h) { return ICC_MPW9_Move(h, 3, kT); }, {0x73, 0x01, 0x03}},
      {"ICC_MPW9_Write",
       [](int h) {
         // The bytes go out as given, counted by the length byte. Punch above sends 0x0102 low
         // byte first as 02 01. The channel test refuses 99 bytes here and sends 98.
         const uint8_t data[3] = {'a', 'b', 'c'};
         return ICC_MPW9_Write(h, 3, data, kT);
       },
       {0x70, 0x03, 'a', 'b', 'c'}},
      {"ICC_MPW9_Read",
       [=](int h) {
         // Only the count 1 is sent; the length output is not checked.
         int length = 0;
         return ICC_MPW9_Read(h, 1, &length, s, kT);
       },
       {0x71, 0x01, 0x01}},
  };
}

// Runs the rows on one synchronous DLE channel opened once. Before each row the simulator log and
// the log file are cleared and an answer of 00 00 is scripted. As the channel tests' answers show,
// that is status 0 with no data bytes, hence 100.
class WireTest : public ContactlessTest {
 protected:
  // Each row, answered [00][00]: 100, its record on the wire, one log line under its name.
  void RunRows(const std::vector<WireRow>& rows) {
    const int h = OpenDle();
    for (const WireRow& row : rows) {
      SCOPED_TRACE(row.logName);
      sim_.ClearLog();
      ClearLogFile();
      sim_.ScriptDleAnswer(0, {0x00, 0x00});
      EXPECT_EQ(row.call(h), 100);
      // The wire record must match byte for byte, length byte included.
      EXPECT_EQ(LastRequest(), row.wire);
      // Exactly one request since ClearLog: a command sent twice, or preceded by another, fails
      // here.
      EXPECT_EQ(Requests().size(), 1u);
      // An exact match: the one line and nothing else since ClearLogFile.
      EXPECT_EQ(LogText(), std::string(row.logName) + "()=MIS_OK");
    }
  }
};

TEST_F(WireTest, MifareCommandsSendTheirRecordAndLogTheirName) { RunRows(MifareRows()); }
TEST_F(WireTest, HcrTwinsSendTheSameRecordsUnderTheirOwnNames) { RunRows(HcrRows()); }
TEST_F(WireTest, CardSlotPicAndMpw9CommandsSendTheirRecords) { RunRows(PeripheralRows()); }

}  // namespace
}  // namespace contactlesstest
