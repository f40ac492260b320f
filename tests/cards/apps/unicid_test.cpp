// UNICID through the reader's 0x46 record, against the UNICID card model in the simulated reader.
#include "cards/apps/unicid.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "cards/caldrenix.h"
#include "sim/cards/two_wire_card.h"
#include "sim/cards/unicid_card.h"
#include "tests/cards/core/card_fixture.h"

namespace cardtest {
namespace {

// The directory and file that SetUp fills with 64 bytes; the select records below carry these
// numbers high byte first, as 7F 10 and 6F 01.
constexpr uint16_t kDirectory = 0x7F10, kFile = 0x6F01;
// The card's scripted challenge; the update tests' expected codes were computed with these eight
// bytes as the initial value, so changing them changes every expected record.
const Bytes kChallenge = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

class UnicidTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    // Resets the shared key table and active index before each test, so a key loaded or activated
    // in one test cannot decide the next test's results.
    caldrenix::Unicid() = caldrenix::UnicidApplication{};  // as at load
    Bytes file(64);
    // Byte i of the file holds 0x80 + i (0x80 to 0xBF), so a read or write at any offset can be
    // recognised by value; offset 2 holds 0x82.
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(0x80 + i);
    card_->PutFile(kDirectory, kFile, file);
    sim_.AddReader(0);
    sim_.InsertCard(0, card_);
    // The card must be inserted before Open, and every test uses this synchronous handle on reader
    // 0.
    h_ = Open();
  }

  // Opens the card and selects the test file.
  void SelectFile() {
    // A failed ASSERT here returns only from this helper, so the calling test keeps running after
    // a failed select.
    ASSERT_EQ(UNICID_CardOpen(h_, kTimeoutMs), 0);
    ASSERT_EQ(UNICID_DF_SelectFile(h_, kDirectory, 0), 0);
    ASSERT_EQ(UNICID_EF_SelectFile(h_, kFile, 0), 0);
  }

  // The next command is answered with `challenge` and 90 00, the one after with 90 00.
  void ScriptChallengeAndUpdate() {
    // The card takes scripted answers in the order they were scripted: the get-challenge command
    // consumes the challenge, and the update consumes the bare 90 00.
    Bytes answer = kChallenge;
    answer.insert(answer.end(), {0x90, 0x00});
    card_->ScriptAnswer(answer);
    card_->ScriptAnswer({0x90, 0x00});
  }

  Bytes FileBytes(size_t from, size_t count) {
    // The range is not checked, so from + count must stay within the current file: 64 bytes after
    // SetUp, 200 after the PutFile near the end.
    Bytes file = *card_->File(kDirectory, kFile);
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from),
                 file.begin() + static_cast<std::ptrdiff_t>(from + count));
  }

  std::shared_ptr<sim::UnicidCard> card_ = std::make_shared<sim::UnicidCard>();
  int h_ = 0;
};

TEST_F(UnicidTest, KeyIndexesOutsideTheTableChangeNothing) {
  const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    // The expected results of KeyLoad and KeyActive for this index: indexes 0 and 127 give 0,
    // while 128, -1, 1000 and -128 give -1.
    int index, load, activate;
  } cases[] = {{0, 0, 0}, {127, 0, 0}, {128, -1, -1}, {-1, -1, -1}, {1000, -1, -1}, {-128, -1, -1}};
  for (const Case& c : cases) {
    caldrenix::Unicid() = caldrenix::UnicidApplication{};
    caldrenix::UnicidApplication before = caldrenix::Unicid();
    EXPECT_EQ(UNICID_KeyLoad(0, key, c.index, 0), c.load) << c.index;
    EXPECT_EQ(UNICID_KeyActive(0, c.index, 0), c.activate) << c.index;
    // The table is checked only for refused indexes, because an accepted load is meant to change
    // it.
    if (c.load != 0) {
      EXPECT_EQ(caldrenix::Unicid().keys, before.keys) << c.index;
      EXPECT_EQ(caldrenix::Unicid().active, 0) << c.index;
    }
  }
  // Index 3 is in range, so this error can only come from the null key.
  EXPECT_EQ(UNICID_KeyLoad(0, nullptr, 3, 0), CALDRENIX_E_NULL_BUFFER);
  // The refused loads never touched entry 0, and the last accepted load went to 127 before a
  // reset, so entry 0 still holds the card's default key.
  EXPECT_EQ(caldrenix::Unicid().keys[0], sim::UnicidCard::kDefaultKey) << "the default key stays in entry 0";
}

// The update's code is checked against values computed outside this project (a CBC encryption
// under the default key with the challenge as initial value, last block).
TEST_F(UnicidTest, UpdateCommandsByteForByte) {
  // The two cases show the record's layout: 46 00, a byte, the update header A0 D6 with the offset
  // and Lc 0x18 (24), then eight bytes that repeat the header with the true length plus CC and the
  // tag, then the data padded to eight with zeros, then the eight code bytes.
  SelectFile();
  struct Case {
    const char* what;
    uint16_t offset, tag;
    Bytes data;
    Bytes record;  // the reader record of the update
  } cases[] = {
      {"8 bytes: 24 command data bytes",
       0x0000,
       0x0001,
       {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17},
       {0x46, 0x00, 0x19, 0xA0, 0xD6, 0x00, 0x00, 0x18, 0xA0, 0xD6, 0x00, 0x00, 0x08, 0xCC, 0x00, 0x01,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x55, 0x01, 0xD3, 0x01, 0x59, 0x5B, 0x46, 0x17}},
      {"3 bytes: 8 + 8 + 8, five zeros of padding",
       0x0010,
       0x1234,
       {0xAA, 0xBB, 0xCC},
       {0x46, 0x00, 0x19, 0xA0, 0xD6, 0x00, 0x10, 0x18, 0xA0, 0xD6, 0x00, 0x10, 0x03, 0xCC, 0x12, 0x34,
        0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0xDF, 0x6C, 0x9F, 0x12, 0xF1, 0x74, 0x80}},
  };
  for (const Case& c : cases) {
    // ScriptChallengeAndUpdate runs again for each case, because each update uses up both scripted
    // answers.
    ScriptChallengeAndUpdate();
    sim_.ClearLog();
    EXPECT_EQ(UNICID_EF_UpdateFile(h_, c.offset, static_cast<int>(c.data.size()), c.tag, c.data.data(), 0), 0)
        << c.what;
    const std::vector<Bytes> requests = Requests();
    ASSERT_EQ(requests.size(), 2u) << c.what;
    // The first record is the get-challenge command A0 84 00 00 08, which asks the card for eight
    // bytes.
    EXPECT_EQ(requests[0], (Bytes{0x46, 0x00, 0x01, 0xA0, 0x84, 0x00, 0x00, 0x08})) << c.what;
    EXPECT_EQ(requests[1], c.record) << c.what;
  }
}

TEST_F(UnicidTest, OtherCommandsByteForByte) {
  // The card is opened but nothing is selected, so the selects below are the first commands the
  // card sees.
  ASSERT_EQ(UNICID_CardOpen(h_, kTimeoutMs), 0);
  uint8_t out[4] = {};
  struct Case {
    const char* what;
    std::function<int()> call;
    Bytes record;
  } cases[] = {
      {"select DF",
       [&] { return UNICID_DF_SelectFile(h_, kDirectory, 0); },
       {0x46, 0x00, 0x03, 0xA0, 0xA4, 0x01, 0xF1, 0x02, 0x7F, 0x10}},
      {"select EF",
       [&] { return UNICID_EF_SelectFile(h_, kFile, 0); },
       {0x46, 0x00, 0x03, 0xA0, 0xA4, 0x02, 0xF1, 0x02, 0x6F, 0x01}},
      {"read",
       [&] { return UNICID_EF_ReadFile(h_, 2, 4, 0, out, 0); },
       {0x46, 0x00, 0x01, 0xA0, 0xB0, 0x00, 0x02, 0x04}},
  };
  // The log is cleared for each case, so OnlyRequest sees the one record that case sent.
  for (const Case& c : cases) {
    sim_.ClearLog();
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(OnlyRequest(), c.record) << c.what;
  }
  // The read at offset 2 for 4 bytes must have copied file bytes 2 to 5, which are 0x82 to 0x85.
  EXPECT_EQ(Bytes(out, out + 4), FileBytes(2, 4));
}

TEST_F(UnicidTest, UpdatesAcceptedByTheCardUnderTheActiveKey) {
  SelectFile();
  const Bytes three = {0xAA, 0xBB, 0xCC};
  // No key was loaded and entry 0 is active, so the code is computed under the default key, which
  // the card also holds.
  ASSERT_EQ(UNICID_EF_UpdateFile(h_, 5, 3, 0x0102, three.data(), 0), 0) << "the default key, never loaded";
  EXPECT_EQ(FileBytes(5, 3), three);
  EXPECT_EQ(card_->LastTag(), 0x0102);

  const std::array<uint8_t, 8> key = {0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73};
  // The card and table entry 77 now hold the same key; entry 77 becomes active, so the next update
  // is coded under it.
  card_->SetKey(key);
  ASSERT_EQ(UNICID_KeyLoad(0, key.data(), 77, 0), 0);
  ASSERT_EQ(UNICID_KeyActive(0, 77, 0), 0);
  Bytes sixteen(16);
  // The data is 0, 3, 6, … 45, written at offset 40; 40 + 16 = 56 stays inside the 64-byte file.
  for (size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(UNICID_EF_UpdateFile(h_, 40, 16, 0x0203, sixteen.data(), 0), 0);
  uint8_t read[16] = {};
  ASSERT_EQ(UNICID_EF_ReadFile(h_, 40, 16, 0, read, 0), 0);
  EXPECT_EQ(Bytes(read, read + 16), sixteen);
  EXPECT_EQ(card_->RefusedCodes(), 0);

  // The default key is no longer the card's: the card refuses the code and writes nothing.
  ASSERT_EQ(UNICID_KeyActive(0, 0, 0), 0);
  // The whole file is copied first, so the check afterwards proves that no byte changed.
  const Bytes before = FileBytes(0, 64);
  EXPECT_EQ(UNICID_EF_UpdateFile(h_, 0, 3, 0, three.data(), 0), CALDRENIX_E_CARD_REFUSED);
  EXPECT_EQ(card_->RefusedCodes(), 1);
  EXPECT_EQ(FileBytes(0, 64), before);
}

TEST_F(UnicidTest, StatusWordsOfTheCard) {
  SelectFile();
  struct Case {
    Bytes answer;
    // A 90 00 answer or any 61xx answer, 61 00 included, gives 0; every other status word gives
    // -1, 90 01 included.
    int result;
  } cases[] = {
      {{0x90, 0x00}, 0},  {{0x61, 0x10}, 0},  {{0x61, 0x00}, 0},
      {{0x6A, 0x82}, -1}, {{0x62, 0x83}, -1}, {{0x90, 0x01}, -1},
  };
  for (const Case& c : cases) {
    // Each select uses up one scripted answer, so the answer is scripted once before each of the
    // two calls.
    card_->ScriptAnswer(c.answer);
    EXPECT_EQ(UNICID_DF_SelectFile(h_, kDirectory, 0), c.result) << std::hex << c.answer[0] << c.answer[1];
    card_->ScriptAnswer(c.answer);
    EXPECT_EQ(UNICID_EF_SelectFile(h_, kFile, 0), c.result) << std::hex << c.answer[0] << c.answer[1];
  }
  // A 61xx update answer is a success too.
  Bytes challenge = kChallenge;
  // The eight bytes before 61 04 are still taken as the challenge, and the following 61 02 counts
  // as a successful update.
  challenge.insert(challenge.end(), {0x61, 0x04});
  card_->ScriptAnswer(challenge);
  card_->ScriptAnswer({0x61, 0x02});
  const uint8_t data[1] = {0x42};
  EXPECT_EQ(UNICID_EF_UpdateFile(h_, 0, 1, 0, data, 0), 0);
}

TEST_F(UnicidTest, ReadsDeliverExactlyWhatWasAsked) {
  SelectFile();
  struct Case {
    const char* what;
    Bytes answer;
    int result;
  } cases[] = {
      {"exactly 4", {1, 2, 3, 4, 0x90, 0x00}, 0},
      {"one byte too many", {1, 2, 3, 4, 5, 0x90, 0x00}, -1},
      {"one byte short", {1, 2, 3, 0x90, 0x00}, -1},
      {"refused", {0x69, 0x86}, -1},
  };
  for (const Case& c : cases) {
    // Four 0xEE guard bytes sit behind the four requested bytes; they must stay 0xEE even when the
    // card sends five data bytes.
    uint8_t out[4 + 4] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    card_->ScriptAnswer(c.answer);
    EXPECT_EQ(UNICID_EF_ReadFile(h_, 0, 4, 0, out, 0), c.result) << c.what;
    EXPECT_EQ(Bytes(out + 4, out + 8), Bytes(4, 0xEE)) << c.what << ": nothing beyond the length";
  }
  sim_.ClearLog();
  uint8_t out[1];
  // A length of 0x100 has 0 as its length byte; it fails with -1 before anything is sent, and so
  // does the null buffer, as the empty log shows.
  EXPECT_EQ(UNICID_EF_ReadFile(h_, 0, 0x100, 0, out, 0), -1) << "length byte 0";
  EXPECT_EQ(UNICID_EF_ReadFile(h_, 0, 1, 0, nullptr, 0), CALDRENIX_E_NULL_BUFFER);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(UnicidTest, FailedChallengeOrOversizedUpdateSendsNoUpdate) {
  SelectFile();
  Bytes data(105, 0x11);
  sim_.ClearLog();
  // 105 bytes are padded to 112; 8 + 112 + 8 = 128 command bytes, plus the 5 header bytes and 3
  // record bytes, makes 136.
  EXPECT_EQ(UNICID_EF_UpdateFile(h_, 0, 105, 0, data.data(), 0), -1) << "8 + 112 + 8 bytes exceed the reader record";
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(UNICID_EF_UpdateFile(h_, 0, 3, 0, nullptr, 0), CALDRENIX_E_NULL_BUFFER);

  // The challenge is refused with 6A 81, so the call stops after sending it.
  card_->ScriptAnswer({0x6A, 0x81});
  EXPECT_EQ(UNICID_EF_UpdateFile(h_, 0, 3, 0, data.data(), 0), -1);
  // Only four challenge bytes arrive instead of eight, so the call again fails without sending the
  // update.
  card_->ScriptAnswer({1, 2, 3, 4, 0x90, 0x00});
  EXPECT_EQ(UNICID_EF_UpdateFile(h_, 0, 3, 0, data.data(), 0), -1) << "a short challenge";
  // Two requests since the log was cleared: the two get-challenge commands, and no update after
  // either.
  EXPECT_EQ(Requests().size(), 2u) << "the challenges only";

  // 104 bytes fill the record to its 128 bytes, and the card takes them.
  card_->PutFile(kDirectory, kFile, Bytes(200));
  SelectFile();
  ASSERT_EQ(UNICID_EF_UpdateFile(h_, 0, 104, 0, data.data(), 0), 0);
  EXPECT_EQ(FileBytes(0, 104), Bytes(104, 0x11));
}

TEST_F(UnicidTest, AsynchronousChannelsAreRefusedBeforeAnythingIsSent) {
  ICC_CloseChannel(h_);  // reader 0 opens again, asynchronous
  // An asynchronous handle on the same reader; every UNICID call below must refuse it with -1.
  const int async = Open(BREVON_FLAG_ASYNC);
  sim_.ClearLog();
  uint8_t data[4] = {};
  EXPECT_EQ(UNICID_DF_SelectFile(async, kDirectory, 0), -1);
  EXPECT_EQ(UNICID_EF_ReadFile(async, 0, 4, 0, data, 0), -1);
  EXPECT_EQ(UNICID_EF_UpdateFile(async, 0, 4, 0, data, 0), -1);
  // UNICAMP_EF_SelectFile is refused on this channel in the same way.
  EXPECT_EQ(UNICAMP_EF_SelectFile(async, kFile, 0), -1);
  EXPECT_TRUE(Requests().empty()) << "no answer left outstanding for the next call";
}

TEST_F(UnicidTest, OpenAndPresence) {
  EXPECT_EQ(UNICID_CardPresent(h_, kTimeoutMs), 0);
  EXPECT_EQ(UNICID_CardOpen(h_, kTimeoutMs), 0);
  EXPECT_EQ(UNICID_CardClose(h_, kTimeoutMs), 0);
  // The two-wire card gives no answer to the processor-card reset, so opening it returns
  // CALDRENIX_E_NO_ANSWER_TO_RESET instead of a generic failure.
  sim_.InsertCard(0, std::make_shared<sim::TwoWireCard>());
  EXPECT_EQ(UNICID_CardOpen(h_, kTimeoutMs), CALDRENIX_E_NO_ANSWER_TO_RESET) << "mute to the processor-card reset";
  sim_.RemoveCard(0);
  // With no card in reader 0, both the presence check and open report CALDRENIX_E_NO_CARD.
  EXPECT_EQ(UNICID_CardPresent(h_, kTimeoutMs), CALDRENIX_E_NO_CARD);
  EXPECT_EQ(UNICID_CardOpen(h_, kTimeoutMs), CALDRENIX_E_NO_CARD);
}

}  // namespace
}  // namespace cardtest
