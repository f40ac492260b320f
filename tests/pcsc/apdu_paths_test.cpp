// The APDU exports of the card library on both paths: the same script against the same processor
// card model, once in the simulated serial reader's slot and once in pcscd's virtual reader.
#include <cstdio>
#include <string>

#include "cards/caldrenix.h"
#include "tests/pcsc/pcsc_fixture.h"

namespace pcsctest {
namespace {

constexpr int kTimeoutMs = 2000;
constexpr int kSerialPort = 5;

struct Outcome {
  int result = 0;
  int sw = -1;
  Bytes response;
  bool operator==(const Outcome&) const = default;
};

std::string Hex(const Bytes& bytes) {
  std::string text;
  char piece[4];
  for (uint8_t b : bytes) {
    std::snprintf(piece, sizeof piece, " %02X", b);
    text += piece;
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "result " << o.result << " sw " << std::hex << o.sw << std::dec << " response" << Hex(o.response);
}

class ApduPathsTest : public PcscTest {
 protected:
  void SetUp() override {
    PcscTest::SetUp();
    // The reader's card holds what the fixture's card holds.
    serialCard_->PutFile(0x0101, *card_->File(0x0101));
    serial_.Start(kSerialPort, serialCard_);
    reader_ = serial_.channel();
    ASSERT_EQ(CCD_Open(kSlot0, kTimeoutMs), 0);
  }
  void TearDown() override {
    serial_.Stop();
    PcscTest::TearDown();
  }

  static Outcome Run(int channel, const Bytes& apdu) {
    uint8_t data[CALDRENIX_APDU_SIZE] = {};
    const int lc = apdu.size() > 5 ? static_cast<int>(apdu.size()) - 5 : 0;
    std::copy(apdu.begin() + 5, apdu.end(), data);
    Outcome o;
    int sw1 = -1, sw2 = -1;
    o.result =
        ICC_T0_APDU_Exchange(channel, apdu[0], apdu[1], apdu[2], apdu[3], apdu[4], lc, data, &sw1, &sw2, kTimeoutMs);
    o.sw = sw1 < 0 ? -1 : sw1 << 8 | sw2;
    o.response.assign(data, data + (o.result > 2 ? o.result - 2 : 0));
    return o;
  }

  SerialReader serial_;
  std::shared_ptr<sim::ProcessorCard> serialCard_ = std::make_shared<sim::ProcessorCard>();
  int reader_ = 0;
};

TEST_F(ApduPathsTest, SameScriptSameResponsesOnBothPaths) {
  const Bytes script[] = {
      {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x01, 0x01},  // select without FCI
      {0x00, 0xB0, 0x00, 0x00, 0x08},              // read 8 bytes
      {0x00, 0xB0, 0x00, 0x00, 0x20},              // read too much: 6C with the right count
      {0x00, 0xD6, 0x00, 0x04, 0x02, 0xAA, 0xBB},  // update 2 bytes
      {0x00, 0xB0, 0x00, 0x02, 0x06},              // read them back
      {0x00, 0xA4, 0x00, 0x00, 0x02, 0x77, 0x77},  // missing file
      {0x00, 0xA4, 0x00, 0x00, 0x02, 0x01, 0x01},  // select with FCI: 61xx
      {0x00, 0xC0, 0x00, 0x00, 0x0D},              // its FCI
  };
  for (const Bytes& apdu : script) {
    const Outcome throughReader = Run(reader_, apdu);
    const Outcome throughPcsc = Run(kSlot0, apdu);
    EXPECT_EQ(throughReader, throughPcsc) << "APDU" << Hex(apdu);
    EXPECT_GE(throughPcsc.result, 2);
  }
  EXPECT_EQ(card_->File(0x0101), serialCard_->File(0x0101));
}

TEST_F(ApduPathsTest, StatusWordInsideTheDataLeadsOnPcscAndTrailsThroughTheReader) {
  Run(reader_, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x01, 0x01});
  Run(kSlot0, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x01, 0x01});
  uint8_t data[CALDRENIX_APDU_SIZE] = {};
  ASSERT_EQ(ICC_T0_APDUexchange(kSlot0, 0x00, 0xB0, 0x00, 0x00, 0x04, 0, data, kTimeoutMs), 6);
  EXPECT_EQ(Bytes(data, data + 6), (Bytes{0x90, 0x00, 0x00, 0x01, 0x02, 0x03}));
  ASSERT_EQ(ICC_T0_APDUexchange(reader_, 0x00, 0xB0, 0x00, 0x00, 0x04, 0, data, kTimeoutMs), 6);
  EXPECT_EQ(Bytes(data, data + 6), (Bytes{0x00, 0x01, 0x02, 0x03, 0x90, 0x00}));

  // With data, the PC/SC path reports the status word alone.
  uint8_t update[CALDRENIX_APDU_SIZE] = {0x55};
  EXPECT_EQ(ICC_T0_APDUexchange(kSlot0, 0x00, 0xD6, 0x00, 0x00, 0x01, 1, update, kTimeoutMs), 2);
  EXPECT_EQ(update[0], 0x90);
}

TEST_F(ApduPathsTest, FailedPcscExchangeNeverReadsAsSuccess) {
  Pull();
  uint8_t data[CALDRENIX_APDU_SIZE] = {};
  int sw1 = -1, sw2 = -1;
  const int r = ICC_T0_APDU_Exchange(kSlot0, 0x00, 0xB0, 0x00, 0x00, 0x04, 0, data, &sw1, &sw2, kTimeoutMs);
  EXPECT_LT(r, 0);
  EXPECT_EQ(sw1, -1) << "no status word delivered, none written";
  EXPECT_LT(ICC_T0_APDUexchange(kSlot0, 0x00, 0xB0, 0x00, 0x00, 0x04, 0, data, kTimeoutMs), 0);

  // The gateway's byte string form leaves 00 00 as its status word.
  const uint8_t apdu[] = {0x00, 0xB0, 0x00, 0x00, 0x04};
  EXPECT_LT(EMOS_ScardTransmit(kSlot0, apdu, data, sizeof apdu), 0);
  EXPECT_EQ(EMOS_GetSW(nullptr), 0x0000);
}

}  // namespace
}  // namespace pcsctest
