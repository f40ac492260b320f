// The PC/SC error box: the standard name of each service code, or the code as a number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "link/pcsc_messages.h"

namespace {

using brevon::PcscErrorName;

// Checks success and the codes at the edges of the two named ranges, 80100001..8010001E and
// 80100065..80100069.
TEST(PcscErrorName, StandardNamesForTheNamedRanges) {
  struct Case {
    uint32_t code;
    const char* name;
  } cases[] = {
      {0x00000000, "SCARD_S_SUCCESS"},          {0x80100001, "SCARD_F_INTERNAL_ERROR"},
      {0x8010000C, "SCARD_E_NO_SMARTCARD"},     {0x80100016, "SCARD_E_NOT_TRANSACTED"},
      {0x80100017, "SCARD_E_READER_UNAVAILABLE"}, {0x80100019, "SCARD_E_PCI_TOO_SMALL"},
      {0x8010001D, "SCARD_E_NO_SERVICE"},       {0x8010001E, "SCARD_E_SERVICE_STOPPED"},
      {0x80100065, "SCARD_W_UNSUPPORTED_CARD"}, {0x80100069, "SCARD_W_REMOVED_CARD"},
  };
  for (const Case& c : cases) {
    // Going through int32_t gives the LONG the same 32-bit pattern the service returns, negative
    // for every 8010xxxx code.
    const char* name = PcscErrorName(static_cast<LONG>(static_cast<int32_t>(c.code)));
    ASSERT_NE(name, nullptr) << std::hex << c.code;
    EXPECT_STREQ(name, c.name);
  }
  // Every code of the ranges has a name.
  for (uint32_t code = 0x80100001; code <= 0x8010001E; ++code)
    EXPECT_EQ(PcscErrorName(static_cast<LONG>(static_cast<int32_t>(code))) != nullptr, code != 0x80100018)
        << std::hex << code;
  // The second range has no gap: each of 80100065..80100069 has a name.
  for (uint32_t code = 0x80100065; code <= 0x80100069; ++code)
    EXPECT_NE(PcscErrorName(static_cast<LONG>(static_cast<int32_t>(code))), nullptr) << std::hex << code;
}

// An unnamed code is printed as its signed decimal after '#': 0x80100018 read as int32 is
// -2146435048, and 0x00000001 stays #1.
TEST(PcscErrorBox, CodesWithoutANameShowAsSignedNumbers) {
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0x8010000C, "ERROR!: Não foi possível estabelecer o contexto. SCARD_E_NO_SMARTCARD\n"},
      {0x80100018, "ERROR!: Não foi possível estabelecer o contexto. #-2146435048\n"},
      {0x8010001F, "ERROR!: Não foi possível estabelecer o contexto. #-2146435041\n"},
      {0x80100064, "ERROR!: Não foi possível estabelecer o contexto. #-2146434972\n"},
      {0x00000001, "ERROR!: Não foi possível estabelecer o contexto. #1\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // Each box is captured from standard error, so the exact text, newline included, is compared.
    brevon::ShowPcscErrorBox(static_cast<LONG>(static_cast<int32_t>(c.code)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.text);
  }
}

TEST(PcscErrorBox, FailedExchange) {
  ::testing::internal::CaptureStderr();
  // The expected text shows the code and cla, ins, p1, p2 and le in hex without leading zeros: le
  // 0x10 appears as 10, lc 3 as 3.
  brevon::ShowApduErrorBox(static_cast<LONG>(static_cast<int32_t>(0x80100016u)), 0x00, 0xB0, 0x01, 0x02, 3, 0x10);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            ": Erro no ISO_APDU: 80100016 (cla=0 ins=B0 p1=1 p2=2 lc=3 le=10)\n");
}

}  // namespace
