// Whatever status answer a reader sends back, the contactless and peripheral calls copy from it
// only into their outputs and only as far as those outputs go. Outputs are allocated to the size
// each call documents, so a write past one is caught by the address sanitizer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "cards/caldrenix.h"
#include "tests/cards/contactless/contactless_fixture.h"

namespace contactlesstest {
namespace {

// Output size given to the ICC and HCR calls that return card data or APDU answers; several calls
// share it.
constexpr int kIccOutput = 62;
// Output size used by HCR_PIC_Transmit only.
constexpr int kHcrOutput = 255;

// One call with freshly allocated outputs of their documented sizes.
struct Call {
  // Printed with the round number when an assertion fails, so the failing call can be identified.
  const char* name;
  // Takes the channel handle, allocates its outputs, makes one call and returns its result. The
  // outputs are freed before the next round, so each round gets fresh buffers.
  std::function<int(int channel)> run;
};

// Output of exactly `size` bytes, on the heap so that the sanitizer sees its end.
std::unique_ptr<uint8_t[]> Output(int size) { return std::make_unique<uint8_t[]>(static_cast<size_t>(size)); }

// Built once per test. Lambdas for calls that take a timeout capture t by copy; the others capture
// nothing.
std::vector<Call> Calls() {
  const int t = kTimeoutMs;
  return {
      {"ICC_MIFS_Request", [=](int h) { auto o = Output(2); return ICC_MIFS_Request(h, 0x26, o.get(), t); }},
      {"ICC_MIFS_Anticoll", [=](int h) { auto o = Output(4); return ICC_MIFS_Anticoll(h, 0, o.get(), t); }},
      {"ICC_MIFS_Select", [=](int h) { auto o = Output(1); return ICC_MIFS_Select(h, 0x01020304, o.get(), t); }},
      {"ICC_MIFS_Read", [=](int h) { auto o = Output(16); return ICC_MIFS_Read(h, 4, o.get(), t); }},
      {"ICC_MIFS_Get_Status", [=](int h) { auto o = Output(64); return ICC_MIFS_Get_Status(h, o.get(), t); }},
      {"ICC_MIFS_Get_Port", [=](int h) { auto o = Output(1); return ICC_MIFS_Get_Port(h, o.get(), t); }},
      {"ICC_MIFS_HL_Read",
       [=](int h) {
         // The serial is written by the call too, so it is sized to its four bytes and checked
         // like the main output.
         auto serial = Output(4), o = Output(16);
         return ICC_MIFS_HL_Read(h, 0, 4, serial.get(), o.get(), t);
       }},
      {"ICC_MIFS_HL_InitVal", [=](int h) { auto o = Output(4); return ICC_MIFS_HL_InitVal(h, 0, 4, 9, o.get(), t); }},
      {"HCR_Get_Info", [](int h) { auto o = Output(16); return HCR_Get_Info(h, o.get()); }},
      {"HCR_Request", [](int h) { auto o = Output(2); return HCR_Request(h, 0x26, o.get()); }},
      {"HCR_Anticoll", [](int h) { auto o = Output(4); return HCR_Anticoll(h, 0, o.get()); }},
      {"HCR_Select", [](int h) { auto o = Output(1); return HCR_Select(h, 0x01020304, o.get()); }},
      {"HCR_Read", [](int h) { auto o = Output(16); return HCR_Read(h, 4, o.get()); }},
      {"HCR_Get_Status", [](int h) { auto o = Output(64); return HCR_Get_Status(h, o.get()); }},
      {"HCR_Get_Port", [](int h) { auto o = Output(1); return HCR_Get_Port(h, o.get()); }},
      {"HCR_HL_Read",
       [](int h) {
         auto serial = Output(4), o = Output(16);
         return HCR_HL_Read(h, 0, 4, serial.get(), o.get());
       }},
      {"HCR_HL_Write",
       [](int h) {
         auto serial = Output(4), o = Output(16);
         return HCR_HL_Write(h, 0, 4, serial.get(), o.get());
       }},
      {"HCR_HL_InitVal", [](int h) { auto o = Output(4); return HCR_HL_InitVal(h, 0, 4, 9, o.get()); }},
      {"HCR_HL_Decrement",
       [](int h) {
         // Three outputs: serial and value at four bytes each, and the answer at kIccOutput.
         auto serial = Output(4), value = Output(4), o = Output(kIccOutput);
         return HCR_HL_Decrement(h, 0, 4, serial.get(), value.get(), o.get());
       }},
      {"HCR_HL_Authentication", [](int h) { auto o = Output(kIccOutput); return HCR_HL_Authentication(h, 0, 4, 9, o.get()); }},
      {"HCR_Async_Atr", [](int h) { auto o = Output(kIccOutput); return HCR_Async_Atr(h, 0, o.get()); }},
      {"ICC_Out_Apdu",
       [=](int h) { auto o = Output(kIccOutput); return ICC_Out_Apdu(h, 0x00, 0xB0, 0, 0, 8, 8, o.get(), t); }},
      {"HCR_Out_Apdu", [](int h) { auto o = Output(kIccOutput); return HCR_Out_Apdu(h, 0x00, 0xB0, 0, 0, 8, 8, o.get()); }},
      {"HCR_In_Apdu", [](int h) { auto o = Output(kIccOutput); return HCR_In_Apdu(h, 0x00, 0xD6, 0, 0, 4, 4, o.get()); }},
      {"HCR_PIC_Transmit",
       [](int h) {
         // Fixed input frame on the stack; only the output is sized for checking.
         const uint8_t frame[] = {0x03, 0x01, 0x00};
         auto o = Output(kHcrOutput);
         return HCR_PIC_Transmit(h, frame, o.get());
       }},
      {"HCR_PIC_GetSN", [](int h) { auto o = Output(253); return HCR_PIC_GetSN(h, o.get()); }},
      {"HCR_ExchangePort", [](int h) { auto o = Output(1); return HCR_ExchangePort(h, 0x1234, o.get(), 1); }},
      {"ICC_MPW9_Read",
       [=](int h) {
         // Written by the call through its pointer; set to 0 first so the variable always holds a
         // defined value.
         int length = 0;
         auto o = Output(254);
         return ICC_MPW9_Read(h, 0, &length, o.get(), t);
       }},
  };
}

TEST_F(ContactlessTest, RandomAnswersStayInsideTheOutputs) {
  const int h = OpenDle();
  // Fixed seed: the same 3000 rounds on each run, so the round number in a failure message
  // reproduces the case.
  std::mt19937 random(1212);
  const std::vector<Call> calls = Calls();
  for (int round = 0; round < 3000; ++round) {
    const Call& call = calls[random() % calls.size()];
    // A count from 0 to 255 always fits the single length byte.
    const size_t count = random() % 256;
    // Header of one record: a random type byte, then a length byte equal to the number of data
    // bytes that follow. A count of 5 gives an answer of 7 bytes.
    Bytes answer = {static_cast<uint8_t>(random()), static_cast<uint8_t>(count)};
    for (size_t i = 0; i < count; ++i) answer.push_back(static_cast<uint8_t>(random()));
    // Scripted as reader 0's answer before the call, so the call receives exactly these bytes.
    sim_.ScriptDleAnswer(0, answer);
    const int result = call.run(h);
    // Only the result range is asserted here; a copy past an output stops the run under the
    // sanitizer before this line is reached.
    ASSERT_GE(result, 100) << call.name << ", round " << round;
    ASSERT_LE(result, 355) << call.name << ", round " << round;
  }
}

}  // namespace
}  // namespace contactlesstest
