// The processor-card model on its own: what it answers to well-formed and malformed commands.
#include <gtest/gtest.h>

#include <vector>

#include "sim/cards/processor_card.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tests sim::ProcessorCard directly, without any reader. SetUp stores a 300-byte file 0x0101 whose
// byte i holds i mod 256, then resets the card. Send passes an APDU to ExchangeApdu and turns a
// mute card into an empty answer, which Sw reads as 0. The tests cover the status words for
// well-formed and malformed commands, the description SELECT holds for GET RESPONSE, scripted
// answers, and the limits on power, ATR and files.
class ProcessorCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes file(300);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(card_.PutFile(0x0101, file));
    ASSERT_TRUE(card_.Reset(sim::ResetKind::kAsynchronous));
  }
  Bytes Send(const Bytes& apdu) { return card_.ExchangeApdu(apdu).value_or(Bytes{}); }
  uint16_t Sw(const Bytes& answer) {
    return answer.size() < 2 ? 0 : static_cast<uint16_t>(answer[answer.size() - 2] << 8 | answer.back());
  }

  sim::ProcessorCard card_;
};

TEST_F(ProcessorCardTest, AnswersEachCommand) {
  const Bytes selectFile = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x01, 0x01};
  struct Case {
    const char* what;
    Bytes apdu;
    uint16_t sw;
    size_t dataBytes;
  } cases[] = {
      {"too short", {0x00, 0xA4, 0x00}, 0x6700, 0},
      {"Lc disagrees with the length", {0x00, 0xD6, 0x00, 0x00, 0x05, 0x01}, 0x6700, 0},
      {"Lc 0 with data", {0x00, 0xD6, 0x00, 0x00, 0x00, 0x01}, 0x6700, 0},
      {"unknown instruction", {0x00, 0x12, 0x00, 0x00}, 0x6D00, 0},
      {"class FF", {0xFF, 0xA4, 0x00, 0x0C}, 0x6E00, 0},
      {"read with no file selected", {0x00, 0xB0, 0x00, 0x00, 0x04}, 0x6986, 0},
      {"select a missing file", {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x02, 0x02}, 0x6A82, 0},
      {"select by name", {0x00, 0xA4, 0x04, 0x00, 0x02, 0x01, 0x01}, 0x6A86, 0},
      {"select the file", selectFile, 0x9000, 0},
      {"read 4 at offset 2", {0x00, 0xB0, 0x00, 0x02, 0x04}, 0x9000, 4},
      {"read with P3 00: 256 bytes", {0x00, 0xB0, 0x00, 0x00, 0x00}, 0x9000, 256},
      {"read past the end: the right count", {0x00, 0xB0, 0x01, 0x28, 0x08}, 0x6C04, 0},
      {"offset at the end", {0x00, 0xB0, 0x01, 0x2C, 0x01}, 0x6282, 0},
      {"offset beyond the end", {0x00, 0xB0, 0x01, 0x2D, 0x01}, 0x6B00, 0},
      {"update beyond the end", {0x00, 0xD6, 0x01, 0x2B, 0x02, 0xAA, 0xBB}, 0x6A84, 0},
      {"update the last byte", {0x00, 0xD6, 0x01, 0x2B, 0x01, 0xAA}, 0x9000, 0},
      {"GET RESPONSE with nothing held", {0x00, 0xC0, 0x00, 0x00, 0x04}, 0x6985, 0},
      {"challenge of 8", {0x00, 0x84, 0x00, 0x00, 0x08}, 0x9000, 8},
  };
  // The cases run in order on one card, so the select of 0x0101 must come before the reads and
  // updates after it. Worked case: the file ends at 0x12C, so a read of 8 at 0x128 has only 4
  // bytes left and gets 6C04. A read at 0x12C gets 6282, and one beyond it gets 6B00.
  for (const Case& c : cases) {
    Bytes answer = Send(c.apdu);
    EXPECT_EQ(Sw(answer), c.sw) << c.what;
    EXPECT_EQ(answer.size(), c.dataBytes + 2) << c.what;
  }
  // Offset 0x12B is byte 299, which the one-byte update wrote.
  EXPECT_EQ(card_.File(0x0101)->at(299), 0xAA);
}

// Asking for one byte more than held is answered 6C plus the held count and consumes nothing. A
// 4-byte part leaves held - 4, announced as 61xx, and the rest ends with 9000. Any other command
// in between drops what was held.
TEST_F(ProcessorCardTest, SelectHoldsItsDescriptionForGetResponse) {
  Bytes select = Send({0x00, 0xA4, 0x00, 0x00, 0x02, 0x01, 0x01});
  ASSERT_EQ(select.size(), 2u);
  ASSERT_EQ(select[0], 0x61);
  const uint8_t held = select[1];
  EXPECT_EQ(Sw(Send({0x00, 0xC0, 0x00, 0x00, static_cast<uint8_t>(held + 1)})), 0x6C00 | held);
  Bytes part = Send({0x00, 0xC0, 0x00, 0x00, 0x04});
  EXPECT_EQ(Sw(part), 0x6100 | (held - 4)) << "more to come";
  Bytes rest = Send({0x00, 0xC0, 0x00, 0x00, static_cast<uint8_t>(held - 4)});
  EXPECT_EQ(Sw(rest), 0x9000);
  EXPECT_EQ(rest.size(), held - 4u + 2);
  Send({0x00, 0xA4, 0x00, 0x00, 0x02, 0x01, 0x01});
  Send({0x00, 0x84, 0x00, 0x00, 0x08});
  EXPECT_EQ(Sw(Send({0x00, 0xC0, 0x00, 0x00, 0x04})), 0x6985) << "another command drops what was held";
}

// Scripted answers are served before the card's own, in the order given. First comes 6A82, then
// the pending response, announced as 61 03 and returned by GET RESPONSE with 9000 appended.
TEST_F(ProcessorCardTest, ScriptedAnswersComeFirstInOrder) {
  card_.ScriptAnswer({0x6A, 0x82});
  card_.ScriptPendingResponse({0x11, 0x22, 0x33});
  card_.ScriptAnswer({0x01});  // too short to be an answer: ignored
  EXPECT_EQ(Send({0x00, 0x84, 0x00, 0x00, 0x08}), (Bytes{0x6A, 0x82}));
  EXPECT_EQ(Send({0x00, 0x84, 0x00, 0x00, 0x08}), (Bytes{0x61, 0x03}));
  EXPECT_EQ(Send({0x00, 0xC0, 0x00, 0x00, 0x03}), (Bytes{0x11, 0x22, 0x33, 0x90, 0x00}));
  EXPECT_EQ(Sw(Send({0x00, 0x84, 0x00, 0x00, 0x08})), 0x9000) << "the card's own answers again";
}

// The card stays mute to a synchronous reset, and SetAtr refuses both an empty ATR and a 34-byte
// one. The count of 2 (SetUp's reset and the one here) shows the refused synchronous reset is not
// counted. The master file and a file over kMaxFileSize cannot be stored.
TEST_F(ProcessorCardTest, PowerAndResets) {
  EXPECT_FALSE(card_.Reset(sim::ResetKind::kSynchronous)) << "mute to a memory-card reset";
  card_.PowerOff();
  EXPECT_FALSE(card_.Powered());
  EXPECT_FALSE(card_.ExchangeApdu(Bytes{0x00, 0x84, 0x00, 0x00, 0x08})) << "an unpowered card is mute";
  EXPECT_FALSE(card_.SetAtr({}));
  EXPECT_FALSE(card_.SetAtr(Bytes(34, 0x3B)));
  ASSERT_TRUE(card_.SetAtr({0x3B, 0x00}));
  EXPECT_EQ(card_.Reset(sim::ResetKind::kAsynchronous), (Bytes{0x3B, 0x00}));
  EXPECT_EQ(card_.Resets(), 2);
  EXPECT_FALSE(card_.PutFile(sim::ProcessorCard::kMasterFile, {1}));
  EXPECT_FALSE(card_.PutFile(0x0102, Bytes(sim::ProcessorCard::kMaxFileSize + 1)));
}

}  // namespace
