// Counts and addresses at the ends of the int range: every check comes before any arithmetic on
// them, so a refused count sends nothing and an extreme address sends only its low bits (the
// undefined-behaviour sanitizer build turns an overflow into a failure of this test).
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "cards/caldrenix.h"
#include "tests/cards/core/card_fixture.h"
#include "tests/cards/test_bytes.h"

namespace cardtest {
namespace {

using testbytes::Concat;
using testbytes::Sequence;

// The fixture adds nothing to CardTest and only gives these tests their own suite name.
class ExtremeArgumentsTest : public CardTest {};

TEST_F(ExtremeArgumentsTest, RefusedCountsSendNothing) {
  const int h = Open();
  uint8_t buffer[256] = {};
  // Each case holds a label for the failure trace, the exact code the call must return, and the
  // call itself, bound to the open handle and a shared zeroed buffer.
  struct Case {
    const char* what;
    int result;
    std::function<int()> call;
  };
  // The buffer holds only 256 bytes, so a call that got past its count check and copied INT_MAX
  // bytes would run off its end. The expected codes differ from call to call, and the MemComp case
  // must return 0 for a negative length rather than compare anything.
  const Case cases[] = {
      {"2W update of INT_MAX bytes at 255", 22, [&] { return ICC_2W_UpdateMainMemory(h, 255, INT_MAX, buffer, kTimeoutMs); }},
      {"2W update of INT_MIN bytes", 2, [&] { return ICC_2W_UpdateMainMemory(h, 0, INT_MIN, buffer, kTimeoutMs); }},
      {"2W read of INT_MAX bytes", 22, [&] { return ICC_2W_ReadMainMemory(h, INT_MAX, INT_MAX, buffer, kTimeoutMs); }},
      {"2W read of INT_MIN bytes", 22, [&] { return ICC_2W_ReadMainMemory(h, INT_MIN, INT_MIN, buffer, kTimeoutMs); }},
      {"2W card write of INT_MAX bytes", 22, [&] { return API_2W_WriteCard(h, 255, INT_MAX, buffer, kTimeoutMs); }},
      {"2W card write of INT_MIN bytes", 2, [&] { return API_2W_WriteCard(h, 255, INT_MIN, buffer, kTimeoutMs); }},
      {"2W card read of INT_MAX bytes", 22, [&] { return API_2W_ReadCard(h, 255, INT_MAX, buffer, kTimeoutMs); }},
      {"3W write of INT_MAX bytes at INT_MAX", 22,
       [&] { return ICC_3W_WriteWithoutProtectBit(h, INT_MAX, INT_MAX, buffer, kTimeoutMs); }},
      {"3W protect-bit read of INT_MAX bytes", 22,
       [&] { return ICC_3W_ReadDataWithProtectBit(h, 0, INT_MAX, buffer, kTimeoutMs); }},
      {"3W protect-bit read of INT_MIN bytes", 22,
       [&] { return ICC_3W_ReadDataWithProtectBit(h, 0, INT_MIN, buffer, kTimeoutMs); }},
      {"3W verified write of INT_MAX bytes", -1, [&] { return API_3W_WriteChk(h, INT_MAX, INT_MAX, buffer, kTimeoutMs); }},
      {"3W verified write of INT_MIN bytes", -1, [&] { return API_3W_WriteChk(h, INT_MIN, INT_MIN, buffer, kTimeoutMs); }},
      {"display write of INT_MAX bytes", -22, [&] { return ICC_DI_Write(h, buffer, INT_MAX, kTimeoutMs); }},
      {"display command of INT_MIN bytes", -22, [&] { return ICC_DI_Cmd(h, buffer, INT_MIN, kTimeoutMs); }},
      {"MPW9 write of INT_MAX bytes", -22, [&] { return ICC_MPW9_Write(h, INT_MAX, buffer, kTimeoutMs); }},
      {"MPW9 write of INT_MIN bytes", -22, [&] { return ICC_MPW9_Write(h, INT_MIN, buffer, kTimeoutMs); }},
      {"comparison of INT_MIN bytes", 0, [&] { return MemComp(buffer, buffer + 1, INT_MIN); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is an EXPECT rather than an ASSERT, so one wrong code still lets the rest run and
    // the request check below still happens.
    EXPECT_EQ(c.call(), c.result);
  }
  // This is checked once after every case, so a single refused call that still sent a packet
  // leaves a request in the log and fails here.
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ExtremeArgumentsTest, ExtremeAddressesSendTheirLowBits) {
  const int h = Open();
  // The data is ten consecutive bytes from 0xA0, so each payload byte in an expected packet shows
  // which data byte went to which address.
  const Bytes data = Sequence(10, 0xA0);
  struct Case {
    const char* what;
    std::function<int()> call;
    Bytes packet;
  };
  // According to the labels, INT_MAX keeps only its low bits. The write starts at low address
  // 0xFF, takes the first byte (0xA0) there, and wraps to address 0 for the other nine (0xA1
  // onward), so it goes out as two records. INT_MIN has all its low bits clear, so its writes
  // start at 0, and the PSC case's address byte becomes 0 - 2, which is 0xFE.
  const Case cases[] = {
      {"2W update at INT_MAX: one byte at 0xFF, nine from 0",
       [&] { return ICC_2W_UpdateMainMemory(h, INT_MAX, 10, data.data(), kTimeoutMs); },
       Concat({{0x40, 0x05, 0x08, 0x01, 0x20, 0x03, 0x00, 0x38, 0xFF, 0xA0},
               {0x40, 0x05, 0x08, 0x01, 0x20, 0x03, 0x08, 0x38, 0x00}, Sequence(9, 0xA1)})},
      {"3W write at INT_MAX: page 3 byte 0xFF, then page 0",
       [&] { return ICC_3W_WriteWithoutProtectBit(h, INT_MAX, 10, data.data(), kTimeoutMs); },
       Concat({{0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x00, 0xF3, 0xFF, 0xA0},
               {0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x08, 0x33, 0x00}, Sequence(9, 0xA1)})},
      {"3W write at INT_MIN", [&] { return ICC_3W_WriteWithoutProtectBit(h, INT_MIN, 2, data.data(), kTimeoutMs); },
       {0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x01, 0x33, 0x00, 0xA0, 0xA1}},
      {"3W PSC at INT_MIN: address byte 0 - 2", [&] { return ICC_3W_VerifyPSC(h, INT_MIN, 2, data.data(), kTimeoutMs); },
       {0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x01, 0xCD, 0xFE, 0xA0, 0xA1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is cleared for each case so that OnlyRequest sees only this call's traffic. Both
    // records of a wrapped write travel in one request, which is why the expected packet joins
    // them with Concat.
    sim_.ClearLog();
    // The return value is not checked here. Only the bytes that went out are compared.
    c.call();
    EXPECT_EQ(OnlyRequest(), c.packet);
  }
}

}  // namespace
}  // namespace cardtest
