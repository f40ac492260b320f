// The UNICID and UNICAMP card models on their own: the simulator's DES against the standard's
// known answers, and the commands the cards refuse.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sim/cards/reference_des.h"
#include "sim/cards/unicamp_card.h"
#include "sim/cards/unicid_card.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The status word is the last two bytes, big-endian. Answers shorter than two bytes give 0, which
// matches no status the tests expect.
uint16_t Sw(const Bytes& answer) {
  return answer.size() < 2 ? 0 : static_cast<uint16_t>(answer[answer.size() - 2] << 8 | answer.back());
}

// When the card gives no answer, the result is an empty vector, so Sw reports 0.
Bytes Send(sim::ProcessorCard& card, const Bytes& apdu) { return card.ExchangeApdu(apdu).value_or(Bytes{}); }

TEST(ReferenceDesTest, KnownAnswers) {
  struct Case {
    Bytes key;
    sim::DesBlock plain, cipher;
  } cases[] = {
      {{0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1},
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05}},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74},
       {0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15}},
      {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},  // weak key, parity bits only
       {0x95, 0xF8, 0xA5, 0xE5, 0xDD, 0x31, 0xD9, 0x00},
       {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  // Each vector is checked in both directions: decryption must invert encryption under the same
  // key.
  for (const Case& c : cases) {
    EXPECT_EQ(sim::DesEncrypt(c.key.data(), c.plain), c.cipher);
    EXPECT_EQ(sim::DesDecrypt(c.key.data(), c.cipher), c.plain);
  }
  // A 16-byte key is passed to the triple-DES call as two 8-byte DES keys.
  const uint8_t twoKeys[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                               0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01};
  EXPECT_EQ(sim::TripleDesEncrypt(twoKeys, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}),
            (sim::DesBlock{0xA6, 0xBB, 0x37, 0x3E, 0x19, 0x6B, 0x37, 0x5E}));
}

class UnicidCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_.PutFile(0x7F10, 0x6F01, Bytes(32, 0x00));
    card_.Reset(sim::ResetKind::kAsynchronous);
    // The UNICID card uses class A0. The directory must be selected before the file inside it.
    ASSERT_EQ(Sw(Send(card_, {0xA0, 0xA4, 0x01, 0xF1, 0x02, 0x7F, 0x10})), 0x9000);
    ASSERT_EQ(Sw(Send(card_, {0xA0, 0xA4, 0x02, 0xF1, 0x02, 0x6F, 0x01})), 0x9000);
  }
  // A well-formed update of three bytes at offset 0 with a zero code.
  Bytes Update() {
    // The outer header A0 D6 00 00 carries 0x18 = 24 bytes. They are a copy of the command header
    // with an inner length of 3, the bytes CC 00 00, the three data bytes, and 13 zero bytes of
    // padding and code.
    return {0xA0, 0xD6, 0x00, 0x00, 0x18, 0xA0, 0xD6, 0x00, 0x00, 0x03, 0xCC, 0x00, 0x00, 1, 2,
            3,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  }
  sim::UnicidCard card_;
};

TEST_F(UnicidCardTest, RefusesUpdatesItCannotCheck) {
  const Bytes challenge = {0xA0, 0x84, 0x00, 0x00, 0x08};
  Bytes shortLength = Update();
  // An inner length of 9 no longer matches the 24 bytes carried, so the card answers 6700.
  shortLength[9] = 0x09;  // 9 bytes need 16 of padded data
  Bytes otherHeader = Update();
  // Byte 8 is the inner copy of P2. When it differs from the outer P2 (00), the card answers 6A80.
  otherHeader[8] = 0x04;  // not the command's P2
  struct Case {
    const char* what;
    std::vector<Bytes> before;
    Bytes update;
    uint16_t sw;
  } cases[] = {
      {"no challenge", {}, Update(), 0x6985},
      {"a command between", {challenge, {0xA0, 0xB0, 0x00, 0x00, 0x01}}, Update(), 0x6985},
      {"a length that does not add up", {challenge}, shortLength, 0x6700},
      {"a header that is not the command's", {challenge}, otherHeader, 0x6A80},
      {"a wrong code", {challenge}, Update(), 0x6982},
      {"class 00", {challenge}, {0x00, 0xD6, 0x00, 0x00, 0x01, 0x01}, 0x6E00},
  };
  for (const Case& c : cases) {
    // The answers to the preparatory commands are not checked. Only the update's status word is
    // compared.
    for (const Bytes& apdu : c.before) Send(card_, apdu);
    EXPECT_EQ(Sw(Send(card_, c.update)), c.sw) << c.what;
  }
  // Only the "wrong code" case reaches the code check. The others are refused earlier, so exactly
  // one refusal is counted.
  EXPECT_EQ(card_.RefusedCodes(), 1);
  // No case changed the file.
  EXPECT_EQ(card_.File(0x7F10, 0x6F01), Bytes(32, 0x00));
  // Selecting a file or directory that does not exist answers 6A82.
  EXPECT_EQ(Sw(Send(card_, {0xA0, 0xA4, 0x02, 0xF1, 0x02, 0x6F, 0x02})), 0x6A82);
  EXPECT_EQ(Sw(Send(card_, {0xA0, 0xA4, 0x01, 0xF1, 0x02, 0x7F, 0x11})), 0x6A82);
}

class UnicampCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Key 1 is sixteen zero bytes and code 4 is 1 to 8. The UNICAMP card then uses class 00 for
    // selection.
    card_.PutFile(0x7F20, 0x6F02, Bytes(32, 0x00));
    card_.SetKey(1, std::array<uint8_t, 16>{});
    card_.SetCode(4, {1, 2, 3, 4, 5, 6, 7, 8});
    card_.Reset(sim::ResetKind::kAsynchronous);
    ASSERT_EQ(Sw(Send(card_, {0x00, 0xA4, 0x01, 0x00, 0x02, 0x7F, 0x20})), 0x9000);
    ASSERT_EQ(Sw(Send(card_, {0x00, 0xA4, 0x02, 0x00, 0x02, 0x6F, 0x02})), 0x9000);
  }
  sim::UnicampCard card_;
};

TEST_F(UnicampCardTest, AnswersEachCommand) {
  // For authentication, P2 is 0x22 + 2 × key number, so key 1 gives 0x24. It is followed by eight
  // bytes of host random data.
  const Bytes authenticate1 = {0x80, 0x28, 0x00, 0x24, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
  // A class-04 update of word 1 carrying four bytes. It needs an authenticated session.
  const Bytes secured = {0x04, 0xD6, 0x00, 0x01, 0x04, 0xAA, 0x00, 0x00, 0x00};
  struct Case {
    const char* what;
    Bytes apdu;
    uint16_t sw;
  } cases[] = {
      {"secured update without a session", secured, 0x6982},
      {"plain update", {0x00, 0xD6, 0x00, 0x00, 0x01, 0xAA}, 0x6982},
      {"authenticate with key 0: not on the card", {0x80, 0x28, 0x00, 0x22, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, 0x6A88},
      {"P2 without bit 5", {0x80, 0x28, 0x00, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, 0x6A86},
      {"P2 with an odd reference", {0x80, 0x28, 0x00, 0x23, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, 0x6A86},
      {"P2 beyond key 7", {0x80, 0x28, 0x00, 0x32, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, 0x6A86},
      {"authenticate with key 1", authenticate1, 0x610C},
      {"its answer", {0x00, 0xC0, 0x00, 0x00, 0x0C}, 0x9000},
      {"a wrong update code", secured, 0x6988},
      {"wrong code 4", {0x00, 0x20, 0x00, 0x04, 0x08, 1, 2, 3, 4, 5, 6, 7, 9}, 0x6300},
      {"code 5: none", {0x00, 0x20, 0x00, 0x05, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, 0x6A88},
      {"code 4", {0x00, 0x20, 0x00, 0x04, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, 0x9000},
      {"read at word 1", {0x00, 0xB0, 0x00, 0x01, 0x04}, 0x9000},
  };
  for (const Case& c : cases) EXPECT_EQ(Sw(Send(card_, c.apdu)), c.sw) << c.what;
  // Of the refusals above, the card counts two.
  EXPECT_EQ(card_.RefusedCodes(), 2);
  EXPECT_TRUE(card_.CodePresented(4));
  EXPECT_EQ(card_.File(0x7F20, 0x6F02), Bytes(32, 0x00));

  // The Lc is 36 and the body is zero-filled to match. The card caps the data at 32 bytes.
  Bytes tooLong = {0x04, 0xD6, 0x00, 0x00, 36};
  tooLong.resize(5 + 36);
  EXPECT_EQ(Sw(Send(card_, tooLong)), 0x6700) << "more than 32 data bytes";

  // Power ends the session and the presented codes.
  card_.Reset(sim::ResetKind::kAsynchronous);
  EXPECT_FALSE(card_.CodePresented(4));
  // After the reset, the directory and file are selected again, so the 6982 below comes from the
  // lost session and not from a missing selection.
  Send(card_, {0x00, 0xA4, 0x01, 0x00, 0x02, 0x7F, 0x20});
  Send(card_, {0x00, 0xA4, 0x02, 0x00, 0x02, 0x6F, 0x02});
  EXPECT_EQ(Sw(Send(card_, secured)), 0x6982);
}

}  // namespace
