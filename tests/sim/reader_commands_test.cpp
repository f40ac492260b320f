// The reader's command records, executed directly (no line involved).
#include <gtest/gtest.h>

#include <memory>

#include "sim/reader.h"
#include "tests/sim/fake_card.h"

namespace simtest {
namespace {

using Bytes = std::vector<uint8_t>;

// Drives a reader at address 3 with no line: Run hands the payload to ExecuteRecords and returns
// the joint answer. The one FakeCard is shared with the test so its counters can be checked.
class ReaderTest : public ::testing::Test {
 protected:
  Bytes Run(const Bytes& payload) { return reader.ExecuteRecords(payload); }
  void Insert() { reader.InsertCard(card); }

  sim::Reader reader{3};
  std::shared_ptr<FakeCard> card = std::make_shared<FakeCard>();
};

// The empty-reader status carries the address 03 at byte 5. Byte 1 goes from 00 to 02 with a card
// and to 06 after open and reset. Close brings it back to 02 and powers the card off once; removal
// brings it to 00.
TEST_F(ReaderTest, StatusFollowsTheCardThroughResetAndClose) {
  EXPECT_EQ(Run({0x04}), (Bytes{0x04, 0x00, 0x0B, 0x06, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00}));
  Insert();
  EXPECT_EQ(Run({0x04})[1], 0x02);
  Run({0x30, 0x37});
  EXPECT_EQ(Run({0x04}), (Bytes{0x04, 0x06, 0x0B, 0x06, 0x06, 0x03, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(Run({0x31}), (Bytes{0x31, 0x00}));
  EXPECT_EQ(Run({0x04})[1], 0x02);
  EXPECT_EQ(card->powerOffs, 1);
  reader.RemoveCard();
  EXPECT_EQ(Run({0x04})[1], 0x00);
}

// The information answer's length byte 0A matches its ten characters.
TEST_F(ReaderTest, InformationOpenAndCloseRecords) {
  EXPECT_EQ(Run({0x06}), (Bytes{0x06, 0x0A, 'C', 'C', 'D', 'S', 'I', 'M', ' ', '1', '.', '0'}));
  EXPECT_EQ(Run({0x30}), (Bytes{0x30, 0x00}));
  EXPECT_EQ(Run({0x31}), (Bytes{0x31, 0x00}));
}

// The empty slot sets both ATRs to show they are ignored without a card. An error record is 01,
// the record code and a reason; each card refuses with reason 04 the reset it has no ATR for.
TEST_F(ReaderTest, AnswerToResetByKindOfCard) {
  struct Case {
    const char* name;
    bool inserted;
    std::optional<Bytes> synchronousAtr, asynchronousAtr;
    Bytes answer37, answer38;
  } cases[] = {
      {"empty slot", false, Bytes{1}, Bytes{2}, {0x01, 0x37, 0x01}, {0x01, 0x38, 0x01}},
      {"memory card", true, Bytes{0xA2, 0x13, 0x10, 0x91}, std::nullopt, {0x37, 0x04, 0xA2, 0x13, 0x10, 0x91},
       {0x01, 0x38, 0x04}},
      {"processor card", true, std::nullopt, Bytes{0x3B, 0x00}, {0x01, 0x37, 0x04}, {0x38, 0x02, 0x3B, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    card->synchronousAtr = c.synchronousAtr;
    card->asynchronousAtr = c.asynchronousAtr;
    reader.InsertCard(c.inserted ? card : nullptr);
    EXPECT_EQ(Run({0x37}), c.answer37);
    EXPECT_EQ(Run({0x38}), c.answer38);
  }
}

TEST_F(ReaderTest, RecordsRunInOrderIntoOneAnswer) {
  Insert();
  EXPECT_EQ(Run({0x30, 0x37, 0x31}), (Bytes{0x30, 0x00, 0x37, 0x04, 0xA2, 0x13, 0x10, 0x91, 0x31, 0x00}));
}

// The unknown code stops execution, so 31 never runs and the session opened by 30 stays open. An
// empty payload answers 01 00 03.
TEST_F(ReaderTest, AnUnknownCodeEndsTheExecutionWithAnErrorRecord) {
  EXPECT_EQ(Run({0x30, 0x99, 0x31}), (Bytes{0x30, 0x00, 0x01, 0x99, 0x02}));
  EXPECT_TRUE(reader.sessionOpen()) << "the record before the unknown one ran";
  EXPECT_EQ(Run({}), (Bytes{0x01, 0x00, 0x03}));
}

// The card receives exactly `read` and then `write`, and the closing 31 still runs, so each 0x40
// record is cut out whole from the joint payload.
TEST_F(ReaderTest, SynchronousCardRecordsAreDelimitedAndHandedToTheCard) {
  const Bytes read{0x40, 0x05, 0x08, 0x00, 0x20, 0x03, 0x04, 0x30, 0x10, 0xFF};
  const Bytes write{0x40, 0x05, 0x08, 0x01, 0x20, 0x03, 0x02, 0x38, 0xFA, 0x11, 0x22, 0x33};
  Bytes both = read;
  both.insert(both.end(), write.begin(), write.end());
  both.push_back(0x31);

  // Without a card each 0x40 record is refused as 01 40 01, but unlike an unknown code the refusal
  // does not stop the records after it.
  EXPECT_EQ(Run(both), (Bytes{0x01, 0x40, 0x01, 0x01, 0x40, 0x01, 0x31, 0x00})) << "no card: both refused";
  Insert();
  EXPECT_EQ(Run(both), (Bytes{0x40, 0x02, 0xAB, 0xCD, 0x40, 0x02, 0xAB, 0xCD, 0x31, 0x00}));
  EXPECT_EQ(card->records, (std::vector<Bytes>{read, write}));
  EXPECT_EQ(card->resets, 1) << "the unpowered card is reset before its first command";

  // Both truncated records get reason 03; a card that does not take synchronous commands gets 04.
  EXPECT_EQ(Run(Bytes(write.begin(), write.end() - 1)), (Bytes{0x01, 0x40, 0x03})) << "a data byte short";
  EXPECT_EQ(Run({0x40, 0x05, 0x08}), (Bytes{0x01, 0x40, 0x03}));
  card->takesSynchronous = false;
  EXPECT_EQ(Run(read), (Bytes{0x01, 0x40, 0x04}));
}

// A reader set to acknowledge whole packets answers a payload of acknowledged records with one
// [00]; a payload with one record, a refused record or a record that answers data is answered
// record by record as before.
TEST_F(ReaderTest, WholePacketAcknowledgement) {
  Insert();
  struct Case {
    const char* what;
    Bytes payload;
    Bytes perRecord;
    Bytes wholePacket;
  } cases[] = {
      {"open and close", {0x30, 0x31}, {0x30, 0x00, 0x31, 0x00}, {0x00}},
      {"one record", {0x30}, {0x30, 0x00}, {0x30, 0x00}},
      {"a record that answers data", {0x30, 0x06}, Bytes{}, Bytes{}},
      {"an unknown record", {0x30, 0x99}, {0x30, 0x00, 0x01, 0x99, 0x02}, {0x30, 0x00, 0x01, 0x99, 0x02}},
  };
  // An empty expected per-record answer leaves that step unchecked. An empty whole-packet answer
  // means it must equal the per-record one. The mode is set back to per-record for each case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reader.SetPacketAcknowledgement(sim::PacketAcknowledgement::kPerRecord);
    const Bytes perRecord = Run(c.payload);
    if (!c.perRecord.empty()) {
      EXPECT_EQ(perRecord, c.perRecord);
    }
    reader.SetPacketAcknowledgement(sim::PacketAcknowledgement::kWholePacket);
    EXPECT_EQ(Run(c.payload), c.wholePacket.empty() ? perRecord : c.wholePacket);
  }
}

// Twenty-one 12-byte records fill 252 bytes, and the error record 01 06 05 brings the answer to
// 255, the most a length byte allows. A twenty-second record would need 264.
TEST_F(ReaderTest, AnAnswerNeverExceedsOnePacket) {
  Bytes payload(30, 0x06);  // 30 information records of 12 bytes each
  Bytes answer = Run(payload);
  ASSERT_EQ(answer.size(), 21u * 12u + 3u);
  EXPECT_EQ(Bytes(answer.end() - 3, answer.end()), (Bytes{0x01, 0x06, 0x05}));
}

// Length 08 covers the 06 and the seven zeros, so 30 still runs afterwards. The answer is six
// bytes counting up from 0. In DLE form the answer starts with 00 instead of echoing 7E.
TEST_F(ReaderTest, LineTestAnswersThePatternLengthAsked) {
  EXPECT_EQ(Run({0x7E, 0x08, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x30}),
            (Bytes{0x7E, 0x06, 0, 1, 2, 3, 4, 5, 0x30, 0x00}));
  EXPECT_EQ(Run({0x7E, 0x05, 0x01}), (Bytes{0x01, 0x7E, 0x03})) << "shorter than its length byte";
  EXPECT_EQ(reader.ExecuteDleCommand(Bytes{0x7E, 0x08, 0x06, 0, 0, 0, 0, 0, 0, 0}),
            (Bytes{0x00, 0x06, 0, 1, 2, 3, 4, 5}));
}

// DLE-mode answers start with 00 on success, and a command that is too short, or empty, answers 0C
// 00. The information answer keeps the 18-byte size of its command.
TEST_F(ReaderTest, DleModeStatusCommands) {
  Insert();
  EXPECT_EQ(reader.ExecuteDleCommand(Bytes{0x04, 0x00}), (Bytes{0x00, 0x01, 0x02}));
  EXPECT_EQ(reader.ExecuteDleCommand(Bytes{0x90, 0x00}), (Bytes{0x00, 0x01, 0x10}));
  Bytes getInformation(18, 0x00);
  getInformation[0] = 0x58;
  getInformation[1] = 16;
  Bytes information = reader.ExecuteDleCommand(getInformation);
  ASSERT_EQ(information.size(), 18u);
  EXPECT_EQ(std::string(information.begin() + 2, information.begin() + 12), "CCDSIM 1.0");
  EXPECT_EQ(reader.ExecuteDleCommand(Bytes{0x04}), (Bytes{0x0C, 0x00}));
  EXPECT_EQ(reader.ExecuteDleCommand(Bytes{}), (Bytes{0x0C, 0x00}));
}

}  // namespace
}  // namespace simtest
