// The SMWA application: its computations without a device, then blank cards personalised and
// served end to end against the simulated secure-memory card.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cards/apps/smwa_application.h"
#include "cards/caldrenix.h"
#include "sim/cards/secure_memory_card.h"
#include "sim/cards/two_wire_card.h"
#include "tests/cards/core/card_fixture.h"
#include "tests/cards/test_bytes.h"

namespace cardtest {
namespace {

using sim::SecureMemoryCard;
using testbytes::Sequence;

// Runs CRC_16ByteWise over the string's bytes with a start value of 0xFFFF. The identification
// test uses it to rebuild the check digits independently of MakeIdentificationText.
int Checksum(const std::string& text) {
  return CRC_16ByteWise(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), 0xFFFF);
}

// The key base is made, not typed: its words are the fractional parts of the cube roots of the
// first primes, which anyone can recompute (they open the well-known round-constant table of
// SHA-256).
TEST(SmwaKeys, BaseTableAndSeed) {
  const auto& base = caldrenix::kSmwaKeyBase;
  EXPECT_EQ(Bytes(base.begin(), base.begin() + 8), (Bytes{0x42, 0x8A, 0x2F, 0x98, 0x71, 0x37, 0x44, 0x91}));
  EXPECT_EQ(Bytes(base.end() - 4, base.end()), (Bytes{0xC1, 0x9B, 0xF1, 0x74}));

  // The two seeds differ only above bit 7: 0x137 and 0x7F37 both reduce to 0x37. Identical key
  // sets therefore show that the high bits are dropped.
  const caldrenix::SmwaKeys a = caldrenix::MakeSmwaKeys(0x137, 9);
  const caldrenix::SmwaKeys b = caldrenix::MakeSmwaKeys(0x7F37, 9);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "only the seed's low 8 bits count";
  // Each expected key byte is the base byte plus a field factor times the seed's low byte times
  // the byte's index in its field, truncated to 8 bits. Here that is base[3] + 1·55·3 = base[3] +
  // 165.
  EXPECT_EQ(a.tripleDes[3], static_cast<uint8_t>(base[3] + 1 * 0x37 * 3));
  // checkValue[5] is taken from base[29] with a factor of 3: 3·55·5 = 825, which becomes 57 after
  // the uint8_t cast.
  EXPECT_EQ(a.checkValue[5], static_cast<uint8_t>(base[29] + 3 * 0x37 * 5));
  // read[1][7] is taken from base[63] with a factor of 7: 7·55·7 = 2695, which becomes 135 modulo
  // 256.
  EXPECT_EQ(a.read[1][7], static_cast<uint8_t>(base[63] + 7 * 0x37 * 7));
  // The application code is stored as given. It is not mixed into the key bytes.
  EXPECT_EQ(a.applicationCode, 9);
}

// The expected 14-character text is rebuilt step by step. It is the number zero-padded to six
// digits, then checkA (the CRC of those six digits mod 1000) as three digits, then the issue
// letter, then checkB (the CRC of those ten characters mod 10000) as four digits.
TEST(SmwaIdentification, TextAndBlock) {
  caldrenix::IdentificationText text;
  ASSERT_TRUE(caldrenix::MakeIdentificationText(123, 'A', &text));
  const int checkA = Checksum("000123") % 1000;
  // The buffer holds the 10-character head plus its terminating NUL.
  char head[12];
  std::snprintf(head, sizeof head, "000123%03dA", checkA);
  const int checkB = Checksum(head) % 10000;
  char whole[16];
  std::snprintf(whole, sizeof whole, "%s%04d", head, checkB);
  EXPECT_STREQ(text.text, whole);
  EXPECT_EQ(text.checkA, checkA);
  EXPECT_EQ(text.checkB, checkB);

  const caldrenix::IdentificationBlock block = caldrenix::MakeIdentificationBlock(123, 'A', text);
  // The block opens with the card number as four little-endian bytes (123 → 7B 00 00 00).
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{123, 0, 0, 0}));
  // Decoding the block must give back every field that went into it.
  const caldrenix::IdentificationFields fields = caldrenix::ReadIdentificationBlock(block.data());
  EXPECT_EQ(fields.cardNumber, 123u);
  EXPECT_EQ(fields.checkA, checkA);
  EXPECT_EQ(fields.issue, 'A');
  EXPECT_EQ(fields.checkB, checkB);

  // Only 1 to 999999 fit the six-digit field. Zero, negatives and 1000000 are refused.
  for (int number : {0, -5, 1000000}) EXPECT_FALSE(caldrenix::MakeIdentificationText(number, 'A', &text)) << number;
  // The upper bound itself is accepted, and it fills all six digits with no padding.
  ASSERT_TRUE(caldrenix::MakeIdentificationText(999999, 'Z', &text));
  EXPECT_EQ(std::string(text.text, 6), "999999");
}

// A check value covers the last eight bytes of its range only.
TEST(SmwaCheckValue, DependsOnTheLastEightBytes) {
  const caldrenix::SmwaKeys keys = caldrenix::MakeSmwaKeys(5, 0);
  const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const caldrenix::SmwaCardSecrets secrets = caldrenix::DeriveCardSecrets(keys, block);
  // Every length leaves at least four bytes ahead of the last eight, so there is always a byte
  // outside the covered range to change.
  for (int length : {12, 16, 20}) {
    SCOPED_TRACE(length);
    Bytes data = Sequence(length, 0x30);
    const uint32_t value = caldrenix::SmwaCheckValue(secrets.checkValueSchedule, data.data(), length);
    // Index length-9 is the last byte before the final eight. Flipping it must leave the value
    // unchanged.
    data[static_cast<size_t>(length - 9)] ^= 0xFF;
    EXPECT_EQ(caldrenix::SmwaCheckValue(secrets.checkValueSchedule, data.data(), length), value);
    // Index length-8 is the first of the final eight. Changing one bit there must change the
    // value.
    data[static_cast<size_t>(length - 8)] ^= 0x01;
    EXPECT_NE(caldrenix::SmwaCheckValue(secrets.checkValueSchedule, data.data(), length), value);
  }
  // A range shorter than eight bytes gives 0.
  EXPECT_EQ(caldrenix::SmwaCheckValue(secrets.checkValueSchedule, block, 7), 0u);
}

constexpr int kSeed = 0x37;
constexpr int kApplicationCode = 0x5A;
// The starting value in hundredths, the same unit SMWA_AddDataValue adds.
constexpr int kValue = 1050;
constexpr int32_t kReference = 0x01020304;
// kPrimary and kBackup are the offsets in user zone 0 of the two 16-byte copies of the value
// record.
constexpr int kPrimary = 16;
constexpr int kBackup = 32;

class SmwaTest : public CardTest {
 protected:
  // Each test starts with a fresh blank secure-memory card in slot 0 and an open channel. Keys are
  // made from kSeed and kApplicationCode, and the SMWA calls that follow use them until a test
  // reopens keys.
  void SetUp() override {
    CardTest::SetUp();
    card_ = std::make_shared<SecureMemoryCard>();
    sim_.InsertCard(0, card_);
    h_ = Open();
    SMWA_OpenKeys(kSeed, kApplicationCode);
  }
  void Personalise() {
    const int32_t reference = kReference;
    // SMWA_VerifyAndPersonalize returns 0 on success, unlike the read calls, which return 1.
    ASSERT_EQ(SMWA_VerifyAndPersonalize(h_, 123, 'A', "Ana Lima", kValue, &reference), 0);
  }
  Bytes Zone(int from, int to) const {
    // Returns the half-open range [from, to) of user zone 0.
    const Bytes zone = card_->UserZone(0);
    return Bytes(zone.begin() + from, zone.begin() + to);
  }
  int32_t Value() {
    // The -1 is left in place if the read fails, and the EXPECT then reports the failure.
    int32_t value = -1;
    EXPECT_EQ(SMWA_GetDataValue(h_, &value, nullptr, nullptr, nullptr), 1);
    return value;
  }

  std::shared_ptr<SecureMemoryCard> card_;
  int h_ = 0;
};

TEST_F(SmwaTest, PersonaliseVerifyAndRead) {
  // -101 is the same result a card gets when it was personalised for other keys (see
  // CardsThatAreNotBlank).
  ASSERT_EQ(SMWA_VerifyCard(h_), -101) << "a blank card";
  Personalise();
  // Personalisation clears fuse bits 0x06. A card with 0x04 still set is treated as partly
  // personalised.
  EXPECT_EQ(card_->Fuses() & 0x06, 0);
  const Bytes configuration = card_->Configuration();
  // Pins configuration bytes 10 to 14 as the personalisation writes them.
  EXPECT_EQ(Bytes(configuration.begin() + 10, configuration.begin() + 15), (Bytes{'K', 'V', 0x07, 0x0F, 0x0F}));
  // Configuration bytes 16 to 19 repeat the card number in the same little-endian form as the
  // identification block.
  EXPECT_EQ(Bytes(configuration.begin() + 16, configuration.begin() + 20), (Bytes{123, 0, 0, 0}));
  // Both copies of the value record are written identically.
  EXPECT_EQ(Zone(kPrimary, kPrimary + 16), Zone(kBackup, kBackup + 16));

  ASSERT_EQ(SMWA_VerifyCard(h_), 0);
  char text[16];
  char name[16];
  ASSERT_EQ(SMWA_GetUserID(h_, text, name), 1);
  caldrenix::IdentificationText expected;
  ASSERT_TRUE(caldrenix::MakeIdentificationText(123, 'A', &expected));
  // The first 14 bytes are the identification text. Byte 14 is a status byte rather than a
  // character, and byte 15 ends the string.
  EXPECT_EQ(std::string(text, 14), std::string(expected.text));
  EXPECT_EQ(std::string(text, 6), "000123");
  EXPECT_EQ(text[9], 'A');
  EXPECT_EQ(static_cast<uint8_t>(text[14]), 0xC1) << "a good version-1 record of issue A";
  EXPECT_EQ(text[15], '\0');
  EXPECT_STREQ(name, "Ana Lima");

  int32_t value = 0;
  uint16_t code = 0;
  // The counter is seeded with 7, so a 0 afterwards shows the call wrote it. A fresh card's
  // counter is 0 and its code is 0xFFFF.
  uint16_t counter = 7;
  int32_t reference = 0;
  ASSERT_EQ(SMWA_GetDataValue(h_, &value, &code, &counter, &reference), 1);
  EXPECT_EQ(value, kValue);
  EXPECT_EQ(code, 0xFFFF);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(reference, kReference);
  EXPECT_EQ(SMWA_GetDataValue(h_, nullptr, nullptr, nullptr, nullptr), 1) << "every output may be null";

  // Keys made with another application code serve the card but refuse its identification.
  SMWA_OpenKeys(kSeed, kApplicationCode + 1);
  ASSERT_EQ(SMWA_VerifyCard(h_), 0);
  EXPECT_EQ(SMWA_GetUserID(h_, text, name), -10);
  SMWA_OpenKeys(kSeed, 0);
  ASSERT_EQ(SMWA_VerifyCard(h_), 0);
  EXPECT_EQ(SMWA_GetUserID(h_, text, name), 1) << "code 0: any card";
}

TEST_F(SmwaTest, AddAndDebit) {
  Personalise();
  ASSERT_EQ(SMWA_VerifyCard(h_), 0);
  uint16_t counter = 0;
  const int32_t reference = 77;
  // The counter counts successful updates: this first one makes it 1.
  EXPECT_EQ(SMWA_AddDataValue(h_, 250, 10, &reference, &counter), 1);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(Value(), kValue + 250);
  int32_t storedReference = 0;
  uint16_t code = 0;
  ASSERT_EQ(SMWA_GetDataValue(h_, nullptr, &code, nullptr, &storedReference), 1);
  EXPECT_EQ(storedReference, 77);
  EXPECT_EQ(code, 10);
  // A zero amount still writes a record and advances the counter. With a null reference, the
  // stored reference is kept.
  EXPECT_EQ(SMWA_AddDataValue(h_, 0, 11, nullptr, &counter), 1);
  ASSERT_EQ(SMWA_GetDataValue(h_, nullptr, nullptr, nullptr, &storedReference), 1);
  EXPECT_EQ(storedReference, 77) << "no reference given: the stored one stays";

  // Bytes 0 to 67 cover both record copies (16 to 31 and 32 to 47), so this snapshot detects any
  // write by a refused update.
  const Bytes before = Zone(0, 68);
  // The value is now 1300, so a debit of 1301 is refused with -12 and nothing is written.
  EXPECT_EQ(SMWA_AddDataValue(h_, -(kValue + 250 + 1), 12, nullptr, &counter), -12) << "one hundredth too many";
  EXPECT_EQ(Zone(0, 68), before) << "nothing written";
  // The most negative int32 debit is refused with the same -12 as any debit larger than the value.
  EXPECT_EQ(SMWA_AddDataValue(h_, INT32_MIN, 12, nullptr, &counter), -12);
  // 1300 + INT32_MAX exceeds int32, so the credit is refused with -13 rather than wrapping.
  EXPECT_EQ(SMWA_AddDataValue(h_, INT32_MAX, 12, nullptr, &counter), -13) << "the sum would not fit";
  EXPECT_EQ(Zone(0, 68), before);

  // A debit that brings the value to exactly 0 is allowed.
  EXPECT_EQ(SMWA_AddDataValue(h_, -(kValue + 250), 12, nullptr, &counter), 1) << "a debit equal to the value";
  // Three successful updates (250, 0 and this debit) give 3. The refused calls did not advance the
  // counter.
  EXPECT_EQ(counter, 3);
  EXPECT_EQ(Value(), 0);
  EXPECT_EQ(Zone(kPrimary, kPrimary + 16), Zone(kBackup, kBackup + 16));
}

TEST_F(SmwaTest, DamagedValueRecordsAreServedAndRepaired) {
  Personalise();
  ASSERT_EQ(SMWA_VerifyCard(h_), 0);
  // Both copies are equal at this point, so this one slice stands for either of them.
  const Bytes good = Zone(kPrimary, kPrimary + 16);
  struct Case {
    const char* what;
    int damaged;  // address of the damaged byte, -1 both copies
    int result;
  };
  // The cases run in order on the same card, and each one relies on the previous read having
  // repaired the damage. "Both copies" comes last because it leaves the card unrepaired.
  const Case cases[] = {
      {"primary check value", kPrimary + 13, 1},
      {"primary reference", kPrimary + 8, 1},
      {"backup counter", kBackup + 4, 1},
      {"both copies", -1, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The damaged byte is the good byte XOR 0x5A at the same offset within the record. For
    // example, kPrimary+13 = 29 and 29 % 16 = 13. When both copies are damaged, offset 8 (the
    // reference) is used in each.
    const uint8_t flip[1] = {static_cast<uint8_t>(good[static_cast<size_t>((c.damaged < 0 ? 8 : c.damaged) % 16)] ^ 0x5A)};
    if (c.damaged >= 0) {
      card_->SetUserZone(0, c.damaged, flip);
    } else {
      card_->SetUserZone(0, kPrimary + 8, flip);
      card_->SetUserZone(0, kBackup + 8, flip);
    }
    int32_t value = -1;
    EXPECT_EQ(SMWA_GetDataValue(h_, &value, nullptr, nullptr, nullptr), c.result);
    // A read that fails (-2) repairs nothing, so the value and copy checks apply only to served
    // reads.
    if (c.result != 1) continue;
    EXPECT_EQ(value, kValue);
    EXPECT_EQ(Zone(kPrimary, kPrimary + 16), good) << "repaired";
    EXPECT_EQ(Zone(kBackup, kBackup + 16), good);
  }
}

TEST_F(SmwaTest, VerificationFailures) {
  Personalise();
  const Bytes configuration = card_->Configuration();
  struct Case {
    const char* what;
    std::function<void()> change;
    int result;
  };
  // Card authentication fails at the card (-102) when configuration bytes 40 to 47 change. Keys
  // from another seed, or a broken identification byte at 20, fail in the application with -1.
  const Case cases[] = {
      {"another authentication seed on the card",
       [&] { card_->SetConfiguration(40, Sequence(8, 0x90)); }, -102},
      {"keys of another seed", [&] { SMWA_OpenKeys(kSeed + 1, kApplicationCode); }, -1},
      {"a damaged identification", [&] { card_->SetConfiguration(20, Bytes{0x00}); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // Configuration byte 32 holds the card's authentication-attempt bits.
    const uint8_t attempts = card_->Configuration()[32];
    EXPECT_EQ(SMWA_VerifyCard(h_), c.result);
    if (c.result == -102) {
      // attempts & (attempts - 1) clears the lowest set bit. For example, 0xFF becomes 0xFE: one
      // refused authentication spends one attempt.
      EXPECT_EQ(card_->Configuration()[32], attempts & (attempts - 1)) << "the card spent an attempt";
      EXPECT_FALSE(card_->Authenticated());
    }
    // Restoring the whole configuration (attempt bits included) and reopening the original keys
    // makes every case start from the same good card.
    card_->SetConfiguration(0, configuration);
    SMWA_OpenKeys(kSeed, kApplicationCode);
  }
  // After the last restore, verification succeeds and leaves the card authenticated.
  EXPECT_EQ(SMWA_VerifyCard(h_), 0);
  EXPECT_TRUE(card_->Authenticated());
}

TEST_F(SmwaTest, CardsThatAreNotBlank) {
  const int32_t reference = 1;
  Personalise();
  // Both personalisation calls answer -100 for a card already personalised for the open keys.
  EXPECT_EQ(SMWA_VerifyAndPersonalize(h_, 124, 'B', "X", 5, &reference), -100);
  EXPECT_EQ(SMWA_PersonalizeCard(h_, 124, 'B', "X", 5, &reference), -100);
  SMWA_OpenKeys(kSeed + 1, kApplicationCode);
  // Under keys from another seed, the same card looks unpersonalised (-101) rather than already
  // done.
  EXPECT_EQ(SMWA_VerifyAndPersonalize(h_, 124, 'B', "X", 5, &reference), -101) << "personalised for other keys";
  SMWA_OpenKeys(kSeed, kApplicationCode);

  card_ = std::make_shared<SecureMemoryCard>();
  // Fuse value 0x04 is a card with one of the two personalisation fuses cleared. The combined call
  // reports it as -3 and PersonalizeCard reports -1.
  card_->SetFuses(0x04);
  sim_.InsertCard(0, card_);
  EXPECT_EQ(SMWA_VerifyAndPersonalize(h_, 124, 'B', "X", 5, &reference), -3) << "partly personalised";
  EXPECT_EQ(SMWA_PersonalizeCard(h_, 124, 'B', "X", 5, &reference), -1);

  // A card of another type is refused with -2 before any personalisation is attempted.
  sim_.InsertCard(0, std::make_shared<sim::TwoWireCard>());
  EXPECT_EQ(SMWA_VerifyAndPersonalize(h_, 124, 'B', "X", 5, &reference), -2) << "not a secure-memory card";
}

TEST_F(SmwaTest, CardNumbersOutsideSixDigits) {
  const int32_t reference = 1;
  for (int number : {0, -1, 1000000, INT32_MAX}) {
    SCOPED_TRACE(number);
    // Card numbers outside 1 to 999999 are refused with -4.
    EXPECT_EQ(SMWA_VerifyAndPersonalize(h_, number, 'A', "X", 5, &reference), -4);
    // The log is cleared after the combined call, so only PersonalizeCard's requests are checked.
    // It must refuse the number before sending anything.
    sim_.ClearLog();
    EXPECT_EQ(SMWA_PersonalizeCard(h_, number, 'A', "X", 5, &reference), -4);
    EXPECT_TRUE(Requests().empty());
  }
  // No refused call changed the card's fuses.
  EXPECT_EQ(card_->Fuses(), SecureMemoryCard::kBlankFuses) << "still blank";
  // The name and reference may be null and the value zero. The largest six-digit number is
  // accepted.
  EXPECT_EQ(SMWA_PersonalizeCard(h_, 999999, 'Z', nullptr, 0, nullptr), 1) << "the largest number, no name";
  EXPECT_EQ(SMWA_VerifyCard(h_), 0);
}

// The card counts every read password it refuses; the application reports the refusal as 0.
TEST_F(SmwaTest, RefusedReadPasswordIsCountedByTheCard) {
  Personalise();
  ASSERT_EQ(SMWA_VerifyCard(h_), 0);
  const Bytes configuration = card_->Configuration();
  // Only the low bit of configuration byte 53 is flipped. Bytes 53 to 55 then no longer match the
  // password the application presents.
  const Bytes other = {static_cast<uint8_t>(configuration[53] ^ 1), configuration[54], configuration[55]};
  card_->SetConfiguration(53, other);
  EXPECT_EQ(SMWA_GetDataValue(h_, nullptr, nullptr, nullptr, nullptr), 0);
  // Byte 52 loses one bit for each refused presentation: 0xFF becomes 0xFE, then 0xFC, then 0xF8.
  // Every SMWA call that reads the card fails its presentation with 0.
  EXPECT_EQ(card_->Configuration()[52], 0xFE);
  char text[16];
  EXPECT_EQ(SMWA_GetUserID(h_, text, nullptr), 0);
  EXPECT_EQ(card_->Configuration()[52], 0xFC);
  EXPECT_EQ(SMWA_AddDataValue(h_, 5, 1, nullptr, nullptr), 0);
  EXPECT_EQ(card_->Configuration()[52], 0xF8);

  // With the stored password restored, one accepted presentation sets all the attempt bits in byte
  // 52 again.
  card_->SetConfiguration(53, Bytes(configuration.begin() + 53, configuration.begin() + 56));
  EXPECT_EQ(Value(), kValue);
  EXPECT_EQ(card_->Configuration()[52], 0xFF) << "all attempts back";
}

}  // namespace
}  // namespace cardtest
