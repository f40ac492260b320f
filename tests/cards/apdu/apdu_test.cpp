// APDUs through the reader's 0x46 record, SAM selection, and the gateway's status-word follow-ups,
// end to end against processor cards in the simulated reader.
#include <gtest/gtest.h>

#include <memory>

#include "cards/caldrenix.h"
#include "link/brevon.h"
#include "platform/clock.h"
#include "sim/cards/gateway_card.h"
#include "sim/cards/processor_card.h"
#include "tests/cards/core/card_fixture.h"

namespace cardtest {
namespace {

// Ten bytes 0x10 to 0x19: reading four bytes at offset 2 gives 12 13 14 15, and the 6C0A case
// announces 0x0A, the file's full length.
const Bytes kFileContents = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};
// The select APDUs name this file as the data bytes 2F 00.
constexpr uint16_t kFile = 0x2F00;

class ApduTest : public CardTest {
 protected:
  // The file is stored before the card goes into reader 0, so every test's Open() finds the card
  // already holding it.
  void SetUp() override {
    CardTest::SetUp();
    card_->PutFile(kFile, kFileContents);
    sim_.AddReader(0);
    sim_.InsertCard(0, card_);
  }
  // Switches the gateway off in every test, including those that never turned it on, before the
  // base fixture tears down.
  void TearDown() override {
    EMOS_ScardGateWayOff(0, 0);
    CardTest::TearDown();
  }

  // ICC_T0_APDU_Exchange on `h`; the response bytes land in `response` (resized to the result - 2).
  int Exchange(int h, const Bytes& header, const Bytes& data, Bytes* response, int* sw) {
    // The same buffer carries the outgoing data and receives the response, so the data is copied
    // to its start.
    uint8_t buffer[CALDRENIX_APDU_SIZE] = {};
    std::copy(data.begin(), data.end(), buffer);
    // Starting at -1 lets a call that writes no status word show up as *sw == -1; the data-count
    // test relies on this.
    int sw1 = -1, sw2 = -1;
    const int r = ICC_T0_APDU_Exchange(h, header[0], header[1], header[2], header[3], header[4],
                                       static_cast<int>(data.size()), buffer, &sw1, &sw2, kTimeoutMs);
    *sw = sw1 < 0 ? -1 : sw1 << 8 | sw2;
    // The result counts the two status bytes, so a result of 6 leaves 4 response bytes, and any
    // result of 2 or less, negatives included, leaves the response empty.
    response->assign(buffer, buffer + (r > 2 ? r - 2 : 0));
    return r;
  }

  // EMOS_ScardTransmit of `apdu`; the response bytes land in `response`.
  int Transmit(int h, const Bytes& apdu, Bytes* response) {
    uint8_t buffer[255] = {};
    const int r = EMOS_ScardTransmit(h, apdu.data(), buffer, static_cast<int>(apdu.size()));
    // A negative result leaves the response empty rather than sizing it from the error code.
    response->assign(buffer, buffer + (r > 0 ? r : 0));
    return r;
  }

  // Puts `gateway` into reader 1 on the same line, opens it and makes it the gateway channel.
  int OpenGateway(std::shared_ptr<sim::Card> gateway) {
    sim_.AddReader(1);
    sim_.InsertCard(1, std::move(gateway));
    // Reader 1 shares kPort with reader 0, so the gateway is reached over the same line as the
    // card under test.
    const int g = ICC_OpenChannel(1, kPort, 19200, 0);
    EXPECT_GT(g, 0);
    if (g > 0) handles_.push_back(g);
    // The gateway is switched on with whatever handle came back, even when the open failed and the
    // EXPECT above has already recorded it.
    EMOS_ScardGateWayOn(0, g);
    return g;
  }

  std::shared_ptr<sim::ProcessorCard> card_ = std::make_shared<sim::ProcessorCard>();
};

// Each row gives the full result, which counts the status word, the combined status word and the
// bytes before it. The past-the-end read asks for 0x20 = 32 bytes from a 10-byte file and gets
// 6C0A back.
TEST_F(ApduTest, ResponsesAndStatusWordsThroughTheReader) {
  const int h = Open();
  struct Case {
    const char* what;
    Bytes header, data;
    int result, sw;
    Bytes response;
  } cases[] = {
      {"select without FCI: status word alone", {0x00, 0xA4, 0x00, 0x0C, 0x02}, {0x2F, 0x00}, 2, 0x9000, {}},
      {"read binary", {0x00, 0xB0, 0x00, 0x02, 0x04}, {}, 6, 0x9000, {0x12, 0x13, 0x14, 0x15}},
      {"read past the end: right length announced", {0x00, 0xB0, 0x00, 0x00, 0x20}, {}, 2, 0x6C0A, {}},
      {"update binary", {0x00, 0xD6, 0x00, 0x00, 0x02}, {0xAA, 0xBB}, 2, 0x9000, {}},
      {"missing file", {0x00, 0xA4, 0x00, 0x00, 0x02}, {0x99, 0x99}, 2, 0x6A82, {}},
  };
  for (const Case& c : cases) {
    Bytes response;
    int sw = 0;
    EXPECT_EQ(Exchange(h, c.header, c.data, &response, &sw), c.result) << c.what;
    EXPECT_EQ(sw, c.sw) << c.what;
    EXPECT_EQ(response, c.response) << c.what;
  }
  // The update case wrote AA BB at offset 0, so the byte at index 1 is now 0xBB.
  EXPECT_EQ(card_->File(kFile)->at(1), 0xBB);
}

// 120 data bytes go out in one request: 8 leading bytes (the 0x46 record, its two bytes and the
// five-byte header) plus 120 data bytes make 128. One byte more is refused with -2 before anything
// is sent.
TEST_F(ApduTest, DataCountLimitOfTheReaderPacket) {
  const int h = Open();
  card_->ScriptAnswer({0x90, 0x00});
  card_->ScriptAnswer({0x90, 0x00});
  Bytes data(120, 0x5A), response;
  int sw = 0;
  sim_.ClearLog();
  EXPECT_EQ(Exchange(h, {0x80, 0xE2, 0x01, 0x02, 0x78}, data, &response, &sw), 2);
  Bytes sent = OnlyRequest();
  ASSERT_EQ(sent.size(), 128u);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 8), (Bytes{0x46, 0x00, 0x79, 0x80, 0xE2, 0x01, 0x02, 0x78}));
  EXPECT_EQ(Bytes(sent.begin() + 8, sent.end()), data);

  sim_.ClearLog();
  data.push_back(0x5A);
  // Setting sw to -7 first proves that Exchange overwrote it, and the -1 then shows that sw1 was
  // never written.
  sw = -7;
  EXPECT_EQ(Exchange(h, {0x80, 0xE2, 0x01, 0x02, 0x79}, data, &response, &sw), -2);
  EXPECT_EQ(sw, -1) << "no status word written";
  EXPECT_TRUE(Requests().empty()) << "refused before anything is sent";
}

// This variant appends the status word after the response in the caller's buffer. A four-byte read
// returns 6: the file bytes 10 to 13, then 90 00.
TEST_F(ApduTest, StatusWordInsideTheDataFollowsTheResponse) {
  const int h = Open();
  uint8_t data[CALDRENIX_APDU_SIZE] = {0x2F, 0x00};
  ASSERT_EQ(ICC_T0_APDUexchange(h, 0x00, 0xA4, 0x00, 0x0C, 0x02, 2, data, kTimeoutMs), 2);
  EXPECT_EQ(data[0], 0x90);
  EXPECT_EQ(data[1], 0x00);
  ASSERT_EQ(ICC_T0_APDUexchange(h, 0x00, 0xB0, 0x00, 0x00, 0x04, 0, data, kTimeoutMs), 6);
  EXPECT_EQ(Bytes(data, data + 6), (Bytes{0x10, 0x11, 0x12, 0x13, 0x90, 0x00}));
}

// On an asynchronous channel the first call returns 0. The same call is then repeated every 5 ms
// until it returns nonzero or 2000 ms pass. The 4 counts the two data bytes and the status word.
TEST_F(ApduTest, AsynchronousChannelCollectsTheAnswerOnALaterCall) {
  const int h = Open(BREVON_FLAG_ASYNC);
  card_->ScriptAnswer({0xCA, 0xFE, 0x90, 0x00});
  uint8_t data[CALDRENIX_APDU_SIZE] = {};
  int sw1 = -1, sw2 = -1;
  EXPECT_EQ(ICC_T0_APDU_Exchange(h, 0x00, 0xCA, 0x00, 0x00, 0x02, 0, data, &sw1, &sw2, kTimeoutMs), 0);
  int result = 0;
  const uint32_t end = platform::TickCount() + 2000;
  while ((result = ICC_T0_APDU_Exchange(h, 0x00, 0xCA, 0x00, 0x00, 0x02, 0, data, &sw1, &sw2, kTimeoutMs)) == 0 &&
         !platform::TickPassed(end, platform::TickCount())) {
    platform::SleepMs(5);
  }
  EXPECT_EQ(result, 4);
  EXPECT_EQ(sw1, 0x90);
  EXPECT_EQ(sw2, 0x00);
  EXPECT_EQ(data[0], 0xCA);
  EXPECT_EQ(card_->Commands().size(), 1u) << "collecting sends nothing again";
}

// InsertSam's index 1 is the slot that ICC_SAM_Select calls 2. Only the SAM holds file 1234, so
// 9000 against 6A82 shows where each APDU went. Slot 3 can be selected but is empty, giving -3
// with sw untouched; slot 9 is refused at selection.
TEST_F(ApduTest, SamSelectionRoutesTheApdus) {
  auto sam = std::make_shared<sim::ProcessorCard>();
  sam->PutFile(0x1234, {0x01});
  sim_.InsertSam(0, 1, sam);  // the reader's SAM slot 2
  const int h = Open();
  const Bytes select = {0x00, 0xA4, 0x00, 0x0C, 0x02};
  Bytes response;
  int sw = 0;

  EXPECT_EQ(ICC_SAM_Select(h, 2, kTimeoutMs), 1);
  Exchange(h, select, {0x12, 0x34}, &response, &sw);
  EXPECT_EQ(sw, 0x9000) << "the SAM holds the file";

  EXPECT_EQ(ICC_SAM_Select(h, 0, kTimeoutMs), 1);
  Exchange(h, select, {0x12, 0x34}, &response, &sw);
  EXPECT_EQ(sw, 0x6A82) << "back at the card in the contact slot";

  EXPECT_EQ(ICC_SAM_Select(h, 3, kTimeoutMs), 1);
  sw = -1;
  EXPECT_EQ(Exchange(h, select, {0x12, 0x34}, &response, &sw), -3) << "empty SAM slot";
  EXPECT_EQ(sw, -1);
  EXPECT_EQ(ICC_SAM_Select(h, 9, kTimeoutMs), -3) << "no such slot";
}

// Without a gateway a 61xx or 6Cxx answer comes back at once with result 0, and the card sees
// exactly one command per row. 6A82 gives -3, and a two-byte read returns 2. EMOS_GetSW(nullptr)
// reports the last status word.
TEST_F(ApduTest, TransmitWithoutGatewayLeavesFollowUpsToTheCaller) {
  const int h = Open();
  struct Case {
    const char* what;
    Bytes scripted;  // the card's answer, or empty for its own
    Bytes apdu;
    int result, sw;
    Bytes response;
  } cases[] = {
      {"select without FCI", {}, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x2F, 0x00}, 0, 0x9000, {}},
      {"61xx returns at once", {0x61, 0x10}, {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, 0, 0x6110, {}},
      {"6Cxx returns at once", {}, {0x00, 0xB0, 0x00, 0x00, 0x40}, 0, 0x6C0A, {}},
      {"error status", {}, {0x00, 0xA4, 0x00, 0x00, 0x02, 0x99, 0x99}, -3, 0x6A82, {}},
      {"success with data", {}, {0x00, 0xB0, 0x00, 0x08, 0x02}, 2, 0x9000, {0x18, 0x19}},
  };
  for (const Case& c : cases) {
    // The log is cleared after scripting, so Commands() counts only this row's exchange.
    if (!c.scripted.empty()) card_->ScriptAnswer(c.scripted);
    card_->ClearLog();
    Bytes response;
    EXPECT_EQ(Transmit(h, c.apdu, &response), c.result) << c.what;
    EXPECT_EQ(EMOS_GetSW(nullptr), c.sw) << c.what;
    EXPECT_EQ(response, c.response) << c.what;
    EXPECT_EQ(card_->Commands().size(), 1u) << c.what << ": no follow-up sent";
  }
  // The last row ended with 9000, and passing a buffer also gets the two status bytes written into
  // it.
  uint8_t sw[2] = {};
  EXPECT_EQ(EMOS_GetSW(sw), 0x9000);
  EXPECT_EQ(sw[0], 0x90);
}

TEST_F(ApduTest, ByteStringApdusAndTheirLimits) {
  const int h = Open();
  card_->ScriptAnswer({0x90, 0x00});
  sim_.ClearLog();
  Bytes response;
  // A four-byte APDU without P3 is sent with P3 = 0 appended, behind the 46 00 01 record prefix.
  EXPECT_EQ(Transmit(h, {0x00, 0xA4, 0x04, 0x00}, &response), 0);
  EXPECT_EQ(OnlyRequest(), (Bytes{0x46, 0x00, 0x01, 0x00, 0xA4, 0x04, 0x00, 0x00})) << "four bytes go out with P3 = 0";

  sim_.ClearLog();
  // 257 bytes is too long and 3 bytes too short, both giving -2; a null APDU gives -21. The empty
  // log shows none of them reached the reader.
  const Bytes tooLong(257, 0x00);
  uint8_t buffer[255];
  EXPECT_EQ(EMOS_ScardTransmit(h, tooLong.data(), buffer, 257), -2);
  EXPECT_EQ(EMOS_ScardTransmit(h, tooLong.data(), buffer, 3), -2);
  EXPECT_EQ(EMOS_ScardTransmit(h, nullptr, buffer, 5), -21);
  EXPECT_TRUE(Requests().empty());

  // The wrapper counts the status word in its result and hands it out even when the card refused.
  EXPECT_EQ(Transmit(h, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x2F, 0x00}, &response), 0);
  // ICC_APDU_Exchange counts the status word in its result: three data bytes give 5.
  uint8_t data[CALDRENIX_APDU_SIZE] = {};
  int sw1 = 0, sw2 = 0;
  EXPECT_EQ(ICC_APDU_Exchange(h, 0x00, 0xB0, 0x00, 0x00, 0x03, 0, data, &sw1, &sw2, 0), 5);
  EXPECT_EQ(Bytes(data, data + 3), (Bytes{0x10, 0x11, 0x12}));
  EXPECT_EQ(sw1 << 8 | sw2, 0x9000);
  // 77 77 names a file that the card lacks, so the select fails with -3 while sw1 and sw2 still
  // carry 6A82.
  const uint8_t missing[2] = {0x77, 0x77};
  std::copy(missing, missing + 2, data);
  EXPECT_EQ(ICC_APDU_Exchange(h, 0x00, 0xA4, 0x00, 0x00, 0x02, 2, data, &sw1, &sw2, 0), -3);
  EXPECT_EQ(sw1 << 8 | sw2, 0x6A82);
  // A data count of 252 (P3 0xFC) is refused with -2.
  EXPECT_EQ(ICC_APDU_Exchange(h, 0x00, 0xD6, 0x00, 0x00, 0xFC, 252, data, &sw1, &sw2, 0), -2);
}

// The APDU is routed to the gateway with CLA 0x01 and P3 = 0 appended. Each 00 C0 fetch asks for
// the queued command's length (7, then 5). Each 00 C2 returns the card's status word in P1 P2 and
// its data count in P3, followed by the data. The gateway's final AB CD comes back with result 2
// and 9000.
TEST_F(ApduTest, GatewayDialoguePassesCommandsToTheCard) {
  auto gateway = std::make_shared<sim::GatewayCard>();
  gateway->QueueCommand({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x2F, 0x00});
  gateway->QueueCommand({0x00, 0xB0, 0x00, 0x00, 0x04});
  gateway->SetFinalResponse({0xAB, 0xCD});
  const int h = Open();
  ASSERT_GT(OpenGateway(gateway), 0);

  Bytes response;
  EXPECT_EQ(Transmit(h | BREVON_HANDLE_ASYNC, {0x00, 0xA4, 0x04, 0x00}, &response), 2);
  EXPECT_EQ(response, (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(EMOS_GetSW(nullptr), 0x9000);

  const std::vector<Bytes> toGateway = gateway->Commands();
  const std::vector<Bytes> expected = {
      {0x01, 0xA4, 0x04, 0x00, 0x00},  // routed with the CLA bit set
      {0x00, 0xC0, 0x00, 0x00, 0x07},
      {0x00, 0xC2, 0x90, 0x00, 0x00},  // the card's answer without data
      {0x00, 0xC0, 0x00, 0x00, 0x05},
      {0x00, 0xC2, 0x90, 0x00, 0x04, 0x10, 0x11, 0x12, 0x13},
  };
  EXPECT_EQ(toGateway, expected);
  const std::vector<Bytes> toCard = card_->Commands();
  ASSERT_EQ(toCard.size(), 2u);
  EXPECT_EQ(toCard[0], (Bytes{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x2F, 0x00}));
  EXPECT_EQ(toCard[1], (Bytes{0x00, 0xB0, 0x00, 0x00, 0x04}));

  // Without bit 17 the APDU goes to the caller's own channel, unchanged; so does every APDU once
  // the gateway is off.
  card_->ClearLog();
  EXPECT_EQ(Transmit(h, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00}, &response), 0);
  EMOS_ScardGateWayOff(0, 0);
  EXPECT_EQ(Transmit(h | BREVON_HANDLE_ASYNC, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00}, &response), 0);
  EXPECT_EQ(card_->Commands().size(), 2u);
  EXPECT_EQ(gateway->Commands().size(), expected.size());
}

// The gateway's scripted 69 85 refuses the follow-up that its 91 05 leads to. The call ends with
// -1, and the card in reader 0 receives nothing.
TEST_F(ApduTest, GatewayThatRefusesTheFetchEndsTheCall) {
  auto gateway = std::make_shared<sim::ProcessorCard>();
  gateway->ScriptAnswer({0x91, 0x05});
  gateway->ScriptAnswer({0x69, 0x85});
  const int h = Open();
  ASSERT_GT(OpenGateway(gateway), 0);
  Bytes response;
  EXPECT_EQ(Transmit(h | BREVON_HANDLE_ASYNC, {0x00, 0xA4, 0x04, 0x00}, &response), -1);
  EXPECT_TRUE(card_->Commands().empty());
}

}  // namespace
}  // namespace cardtest
