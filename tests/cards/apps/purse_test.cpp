// The purse application end to end against the simulated two-wire and three-wire cards (the card
// image checked byte by byte), its one-call functions, and the identifier conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cards/caldrenix.h"
#include "sim/cards/i2c_eeprom_card.h"
#include "sim/cards/secure_memory_card.h"
#include "sim/cards/three_wire_card.h"
#include "sim/cards/two_wire_card.h"
#include "tests/cards/core/card_fixture.h"

namespace cardtest {
namespace {

// Offsets of the primary records; each backup sits kBackup = 80 bytes further, e.g. the value
// backup at 96 + 80 = 176.
constexpr int kHeader = 32;
constexpr int kIdentification = 48;
constexpr int kValue = 96;
constexpr int kBackup = 80;

// A blank card of either kind (its code the factory's transport code), seen through its image.
struct PurseCardKind {
  const char* name;
  bool threeWire;
};

class PurseTest : public CardTest, public testing::WithParamInterface<PurseCardKind> {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    // 5C 5C 5C is the blank card's transport code; a three-wire card takes only its first two
    // bytes.
    InsertBlank({0x5C, 0x5C, 0x5C});
    h_ = Open();
  }
  void InsertBlank(std::array<uint8_t, 3> code) {
    if (GetParam().threeWire) {
      three_ = std::make_shared<sim::ThreeWireCard>(std::array<uint8_t, 2>{code[0], code[1]});
      two_.reset();
      sim_.InsertCard(0, three_);
    } else {
      two_ = std::make_shared<sim::TwoWireCard>(code);
      three_.reset();
      sim_.InsertCard(0, two_);
    }
  }
  // Reads from the three-wire card's memory or the two-wire card's main memory, whichever kind is
  // inserted.
  Bytes Image(int from, int length) const {
    const Bytes memory = three_ ? three_->Memory() : two_->MainMemory();
    return Bytes(memory.begin() + from, memory.begin() + from + length);
  }
  void Poke(int address, uint8_t byte) {
    const uint8_t bytes[1] = {byte};
    if (three_) three_->SetMemory(address, bytes);
    else two_->SetMainMemory(address, bytes);
  }
  // Takes the card out and puts it back: a new presentation, locked again.
  void Represent() {
    sim_.RemoveCard(0);
    if (three_) sim_.InsertCard(0, three_);
    else sim_.InsertCard(0, two_);
  }
  uint8_t Counter() const { return three_ ? three_->ErrorCounter() : two_->ErrorCounter(); }
  // Expected as the first byte of the header record written by format.
  uint8_t TypeCode() const { return GetParam().threeWire ? 0x29 : 0x2B; }
  // A formatted card that took the application code, validated.
  void Ready(const char* name = "Ana Lima", const char* text = "Rua Nova 5") {
    ASSERT_EQ(ICC_PURSE_FormatCard(h_, name, text, 1, kTimeoutMs), 0);
    Represent();
    ASSERT_EQ(ICC_PURSE_Validate(h_, kTimeoutMs), 0);
  }
  void ExpectValue(int32_t units, int16_t hundredths) {
    int32_t u = -1;
    int16_t c = -1;
    ASSERT_EQ(ICC_PURSE_GetValue(h_, 0, &u, &c, kTimeoutMs), 0);
    EXPECT_EQ(u, units);
    EXPECT_EQ(c, hundredths);
  }

  std::shared_ptr<sim::TwoWireCard> two_;
  std::shared_ptr<sim::ThreeWireCard> three_;
  int h_ = 0;
};

// The CRC covers every byte but the last two, which receive it low byte first.
Bytes Sealed(Bytes record) {
  const int sum = CRC_EBTA(record.data(), static_cast<int>(record.size()) - 2);
  record[record.size() - 2] = static_cast<uint8_t>(sum);
  record[record.size() - 1] = static_cast<uint8_t>(sum >> 8);
  return record;
}

// With flag 0 the header, identification and value records are written at both the primary and the
// +80 offsets. The name goes at 0 and the text at 18 of the identification record. The transport
// code stays on the card, so Validate's application code is refused with -20.
TEST_P(PurseTest, FormatWritesTheLayoutTwice) {
  ASSERT_EQ(ICC_PURSE_FormatCard(h_, "Ana Lima", "Rua Nova 5", 0, kTimeoutMs), 0);
  const Bytes header = Sealed({TypeCode(), 48, 0, 96, 0, 0, 0, 53, 0, 23, 0, 0, 0, 0, 0, 0});
  Bytes identification(48, 0);
  std::memcpy(identification.data(), "Ana Lima", 8);
  std::memcpy(identification.data() + 18, "Rua Nova 5", 10);
  identification = Sealed(identification);
  const Bytes value = Sealed({0x64, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (int copy : {0, kBackup}) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(Image(kHeader + copy, 16), header);
    EXPECT_EQ(Image(kIdentification + copy, 48), identification);
    EXPECT_EQ(Image(kValue + copy, 16), value);
  }
  EXPECT_EQ(Image(1, 3), (Bytes{0xFF, 0xFF, 0xFF})) << "nothing written at main-memory address 1";
  // The card kept its transport code: the application code is refused.
  EXPECT_EQ(ICC_PURSE_Validate(h_, kTimeoutMs), -20);
}

// The three-wire card keeps the application code in memory bytes 1022 and 1023, the two-wire card
// in its PSC. Null name and text read back as empty strings.
TEST_P(PurseTest, ChangeCodeInstallsTheApplicationCode) {
  ASSERT_EQ(ICC_PURSE_FormatCard(h_, nullptr, nullptr, 1, kTimeoutMs), 0);
  if (three_) {
    EXPECT_EQ(Image(1022, 2), (Bytes{'w', 'z'}));
  } else {
    EXPECT_EQ(two_->Psc(), (std::array<uint8_t, 3>{'w', 'z', 'k'}));
  }
  EXPECT_EQ(Image(1, 3), (Bytes{0xFF, 0xFF, 0xFF}));
  Represent();
  EXPECT_EQ(ICC_PURSE_Validate(h_, kTimeoutMs), 0);
  char name[19];
  char text[29];
  ASSERT_EQ(ICC_PURSE_GetIdentName(h_, name, text, kTimeoutMs), 0);
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(text, "");
}

// Crediting 2.75 then 1.50 gives 4.25. The stored record holds the 4 units at byte 4 and the 25
// hundredths at byte 8, identical in both copies.
TEST_P(PurseTest, CreditsAndDebits) {
  Ready();
  ExpectValue(0, 0);
  ASSERT_EQ(ICC_PURSE_AddValue(h_, 0, 2, 75, 0, kTimeoutMs), 0);
  ASSERT_EQ(ICC_PURSE_AddValue(h_, 0, 1, 50, 0, kTimeoutMs), 0);
  ExpectValue(4, 25);
  const Bytes stored = Sealed({0x64, 0x08, 10, 0, 4, 0, 0, 0, 25, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Image(kValue, 16), stored);
  EXPECT_EQ(Image(kValue + kBackup, 16), stored);

  // A 0x80 debit of 4.26 exceeds the 4.25 balance and is refused with -12, leaving both copies
  // unchanged.
  EXPECT_EQ(ICC_PURSE_AddValue(h_, 0, 4, 26, 0x80, kTimeoutMs), -12);
  EXPECT_EQ(Image(kValue, 16), stored);
  EXPECT_EQ(Image(kValue + kBackup, 16), stored);
  EXPECT_EQ(ICC_PURSE_AddValue(h_, 0, 2147483647, 0, 0, kTimeoutMs), -18) << "beyond 32 bits of hundredths";
  EXPECT_EQ(Image(kValue, 16), stored);

  // The 0xFF debit of exactly 4.25 empties the purse.
  ASSERT_EQ(ICC_PURSE_AddValue(h_, 0, 4, 25, 0xFF, kTimeoutMs), 0);
  ExpectValue(0, 0);
}

TEST_P(PurseTest, IdentificationRoundTrip) {
  Ready();
  char name[19];
  char text[29];
  ASSERT_EQ(ICC_PURSE_GetIdentName(h_, name, text, kTimeoutMs), 0);
  EXPECT_STREQ(name, "Ana Lima");
  EXPECT_STREQ(text, "Rua Nova 5");

  // 18 characters fill the name field with no terminator. The 19-byte buffer, pre-filled with 'x',
  // proves the read adds one.
  char newName[18];
  std::memcpy(newName, "ABCDEFGHIJKLMNOPQR", 18);  // all 18 characters, no terminator
  char newText[28] = "Avenida Central 100";
  ASSERT_EQ(ICC_PURSE_SetIdentName(h_, newName, newText, kTimeoutMs), 0);
  Bytes record(48, 0);
  std::memcpy(record.data(), newName, 18);
  std::memcpy(record.data() + 18, newText, 28);
  EXPECT_EQ(Image(kIdentification, 48), Sealed(record));
  EXPECT_EQ(Image(kIdentification + kBackup, 48), Sealed(record));
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(ICC_PURSE_GetIdentName(h_, name, text, kTimeoutMs), 0);
  EXPECT_EQ(std::string(name), "ABCDEFGHIJKLMNOPQR");
  EXPECT_STREQ(text, "Avenida Central 100");

  EXPECT_EQ(ICC_PURSE_GetIdentName(h_, nullptr, text, kTimeoutMs), -21);
  EXPECT_EQ(ICC_PURSE_GetIdentName(h_, name, nullptr, kTimeoutMs), -21);
  EXPECT_EQ(ICC_PURSE_SetIdentName(h_, nullptr, newText, kTimeoutMs), -21);
  EXPECT_EQ(ICC_PURSE_SetIdentName(h_, newName, nullptr, kTimeoutMs), -21);
  EXPECT_EQ(ICC_PURSE_SetKeys(12345), 1);
}

// A damaged primary copy is served from the backup and repaired (the header once the code is
// presented); with both copies damaged the operation fails.
TEST_P(PurseTest, DamagedCopies) {
  struct Case {
    const char* what;
    int address;
    int length;
    int bothDamaged;
  };
  const Case cases[] = {
      {"header", kHeader, 16, -10},
      {"identification", kIdentification, 48, -11},
      {"value", kValue, 16, -11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh blank card, so damage from the previous case cannot leak in.
    InsertBlank({0x5C, 0x5C, 0x5C});
    Ready();
    ASSERT_EQ(ICC_PURSE_AddValue(h_, 0, 3, 5, 0, kTimeoutMs), 0);
    const Bytes good = Image(c.address, c.length);
    Poke(c.address + 3, static_cast<uint8_t>(good[3] ^ 0x40));

    if (c.address == kHeader) {
      Represent();
      ASSERT_EQ(ICC_PURSE_Validate(h_, kTimeoutMs), 0);
    }
    ExpectValue(3, 5);
    char name[19];
    char text[29];
    ASSERT_EQ(ICC_PURSE_GetIdentName(h_, name, text, kTimeoutMs), 0);
    EXPECT_STREQ(name, "Ana Lima");
    EXPECT_EQ(Image(c.address, c.length), good) << "primary repaired";

    Poke(c.address + 3, static_cast<uint8_t>(good[3] ^ 0x40));
    Poke(c.address + kBackup + 3, static_cast<uint8_t>(good[3] ^ 0x40));
    if (c.address == kHeader) {
      EXPECT_EQ(ICC_PURSE_Validate(h_, kTimeoutMs), c.bothDamaged);
    }
    if (c.address != kIdentification) {
      EXPECT_EQ(ICC_PURSE_GetValue(h_, 0, nullptr, nullptr, kTimeoutMs), c.bothDamaged);
    }
    if (c.address != kValue) {
      EXPECT_EQ(ICC_PURSE_GetIdentName(h_, name, text, kTimeoutMs), c.bothDamaged);
    }
  }
}

// The tag byte changes from 0x08 to 0x09 and the record is resealed in both copies, so the CRC
// passes and only the tag causes the -11.
TEST_P(PurseTest, WrongValueTagIsRefused) {
  Ready();
  Bytes record = Image(kValue, 16);
  record[1] = 0x09;
  record = Sealed(record);
  for (int copy : {0, kBackup})
    for (int i = 0; i < 16; ++i) Poke(kValue + copy + i, record[static_cast<size_t>(i)]);
  EXPECT_EQ(ICC_PURSE_GetValue(h_, 0, nullptr, nullptr, kTimeoutMs), -11);
  EXPECT_EQ(ICC_PURSE_AddValue(h_, 0, 1, 0, 0, kTimeoutMs), -11);
}

// A refused transport code is not presented again: it spent one of the card's attempts.
TEST_P(PurseTest, RefusedCodeSpendsOneAttempt) {
  // 11 22 33 differs from the card's transport code. The error counter is read by set bits, and
  // one of them is gone after the refusal.
  InsertBlank({0x11, 0x22, 0x33});
  const uint8_t before = Counter();
  EXPECT_EQ(ICC_PURSE_FormatCard(h_, "X", "Y", 1, kTimeoutMs), -20);
  EXPECT_EQ(__builtin_popcount(Counter()), __builtin_popcount(before) - 1);
  EXPECT_EQ(Image(kHeader, 16), Bytes(16, 0xFF)) << "nothing written";
}

TEST_P(PurseTest, UnknownCardEverywhere) {
  // An I2C EEPROM card is not a purse card, and every purse function returns -15.
  sim_.InsertCard(0, std::make_shared<sim::I2CEepromCard>());
  char name[19];
  char text[29];
  int32_t units = 0;
  int16_t hundredths = 0;
  EXPECT_EQ(ICC_PURSE_FormatCard(h_, "X", "Y", 0, kTimeoutMs), -15);
  EXPECT_EQ(ICC_PURSE_Validate(h_, kTimeoutMs), -15);
  EXPECT_EQ(ICC_PURSE_AddValue(h_, 0, 1, 0, 0, kTimeoutMs), -15);
  EXPECT_EQ(ICC_PURSE_GetValue(h_, 0, &units, &hundredths, kTimeoutMs), -15);
  EXPECT_EQ(ICC_PURSE_GetIdentName(h_, name, text, kTimeoutMs), -15);
  EXPECT_EQ(ICC_PURSE_SetIdentName(h_, "X", "Y", kTimeoutMs), -15);
}

TEST_P(PurseTest, OneCallFunctions) {
  Ready();
  // The card is relocked, so the one-call functions run on a card not yet validated in this
  // presentation.
  Represent();
  ASSERT_EQ(AddValueVMCC(h_, 0, 0, 7, 12, 34, 0, kTimeoutMs), 0);
  // Byte 2 of the value record takes the caller's code, 7, in place of the 10 seen after
  // ICC_PURSE_AddValue.
  EXPECT_EQ(Image(kValue, 4), (Bytes{0x64, 0x08, 7, 0})) << "the caller's record code";
  int32_t units = 0;
  int16_t hundredths = 0;
  ASSERT_EQ(GetValueVMCC(h_, 0, 0, 0, &units, &hundredths, kTimeoutMs), 0);
  EXPECT_EQ(units, 12);
  EXPECT_EQ(hundredths, 34);
  char name[19];
  char text[29];
  ASSERT_EQ(GetAppHdrVMCC(h_, 0, 0, name, text, kTimeoutMs), 0);
  EXPECT_STREQ(name, "Ana Lima");
  EXPECT_EQ(AddValueVMCC(h_, 0, 0, 7, 13, 0, 0x80, kTimeoutMs), -12);

  // With the card removed each one-call function returns -14; an unknown handle returns -13.
  sim_.RemoveCard(0);
  EXPECT_EQ(GetValueVMCC(h_, 0, 0, 0, &units, &hundredths, kTimeoutMs), -14);
  EXPECT_EQ(AddValueVMCC(h_, 0, 0, 7, 1, 0, 0, kTimeoutMs), -14);
  EXPECT_EQ(GetAppHdrVMCC(h_, 0, 0, name, text, kTimeoutMs), -14);
  EXPECT_EQ(GetValueVMCC(-1, 0, 0, 0, &units, &hundredths, kTimeoutMs), -13) << "no such channel";
}

INSTANTIATE_TEST_SUITE_P(Kinds, PurseTest,
                         testing::Values(PurseCardKind{"TwoWire", false}, PurseCardKind{"ThreeWire", true}),
                         [](const testing::TestParamInfo<PurseCardKind>& info) { return info.param.name; });

// Secure-memory cards keep their value and identification in the SMWA application's records.
class PurseSecureMemoryTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    card_ = std::make_shared<sim::SecureMemoryCard>();
    sim_.InsertCard(0, card_);
    h_ = Open();
    // Personalization stores 1050 hundredths (10.50) and the number 123, which the tests below
    // read back.
    SMWA_OpenKeys(0x37, 0x5A);
    const int32_t reference = 9;
    ASSERT_EQ(SMWA_VerifyAndPersonalize(h_, 123, 'A', "Ana Lima", 1050, &reference), 0);
  }
  std::shared_ptr<sim::SecureMemoryCard> card_;
  int h_ = 0;
};

// 10.50 + 1.50 gives 12.00, and a 12.01 debit is refused. The identification text begins with 123
// zero-padded to six digits, and setting it is refused with -15. The one-call debit of 0.25 leaves
// 11.75.
TEST_F(PurseSecureMemoryTest, ServedThroughTheSecureMemoryForms) {
  EXPECT_EQ(ICC_PURSE_FormatCard(h_, "X", "Y", 1, kTimeoutMs), -19) << "nothing to format";
  ASSERT_EQ(ICC_PURSE_Validate(h_, kTimeoutMs), 0);
  ASSERT_EQ(ICC_PURSE_AddValue(h_, 0, 1, 50, 0, kTimeoutMs), 0);
  int32_t units = 0;
  int16_t hundredths = 0;
  ASSERT_EQ(ICC_PURSE_GetValue(h_, 0, &units, &hundredths, kTimeoutMs), 0);
  EXPECT_EQ(units, 12);
  EXPECT_EQ(hundredths, 0);
  EXPECT_EQ(ICC_PURSE_AddValue(h_, 0, 12, 1, 0x80, kTimeoutMs), -12);
  char name[19] = {};
  char text[29] = {};
  ASSERT_EQ(ICC_PURSE_GetIdentName(h_, name, text, kTimeoutMs), 0);
  EXPECT_STREQ(name, "Ana Lima");
  EXPECT_EQ(std::string(text, 6), "000123");
  EXPECT_EQ(ICC_PURSE_SetIdentName(h_, name, text, kTimeoutMs), -15);

  ASSERT_EQ(AddValueVMCC(h_, 0, 0, 3, 0, 25, 0x80, kTimeoutMs), 0);
  ASSERT_EQ(GetValueVMCC(h_, 0, 0, 0, &units, &hundredths, kTimeoutMs), 0);
  EXPECT_EQ(units, 11);
  EXPECT_EQ(hundredths, 75);
}

// A card that refuses the read password delivers no value: a failure, not a balance of 0.
TEST_F(PurseSecureMemoryTest, RefusedReadIsAFailure) {
  ASSERT_EQ(ICC_PURSE_Validate(h_, kTimeoutMs), 0);
  const Bytes configuration = card_->Configuration();
  // Flipping one bit of configuration byte 53 makes the card refuse the read, so value and
  // identification reads both fail with -20.
  const uint8_t otherPassword[1] = {static_cast<uint8_t>(configuration[53] ^ 1)};
  card_->SetConfiguration(53, otherPassword);
  int32_t units = -1;
  int16_t hundredths = -1;
  EXPECT_EQ(ICC_PURSE_GetValue(h_, 0, &units, &hundredths, kTimeoutMs), -20);
  EXPECT_EQ(units, -1) << "nothing delivered";
  char name[19];
  char text[29];
  EXPECT_EQ(ICC_PURSE_GetIdentName(h_, name, text, kTimeoutMs), -20);
}

TEST(PurseIdentifier, Examples) {
  char out[8];
  // The examples read the leftmost format character as the least significant digit, 'A' as base 36
  // and '9' as base 10. 37 = 1 + 1×36 gives "11", and 12345 under "99" gives "54", its last two
  // decimal digits reversed.
  EXPECT_EQ(LongIdToStr("AAA9", out, 37), 2);
  EXPECT_STREQ(out, "11");
  EXPECT_EQ(LongIdToStr("AAA9", out, 0), 1);
  EXPECT_STREQ(out, "0");
  EXPECT_EQ(LongIdToStr("99", out, 12345), 2) << "cut to the format's length";
  EXPECT_STREQ(out, "54");
  EXPECT_EQ(LongIdToStr("a9", out, 35), 1);
  EXPECT_STREQ(out, "Z");
  // "21" under "99" is 2 + 1×10 = 12, and "z1" under "a9" is 35 + 1×36. A space stops the reading,
  // so "2 5" gives 2.
  EXPECT_EQ(IdSTrTOLong("99", "21"), 12);
  EXPECT_EQ(IdSTrTOLong("999", "2 5"), 2);
  EXPECT_EQ(IdSTrTOLong("a9", "z1"), 35 + 36);
  EXPECT_EQ(IdSTrTOLong("9", "Z"), 35) << "a letter in a decimal position adds its base-36 value";
  EXPECT_EQ(IdSTrTOLong(nullptr, "1"), 0);
  EXPECT_EQ(IdSTrTOLong("9", nullptr), 0);
  EXPECT_EQ(LongIdToStr(nullptr, out, 1), 0);
  EXPECT_EQ(LongIdToStr("9", nullptr, 1), 0);
}

TEST(PurseIdentifier, RoundTrips) {
  struct Case {
    const char* format;
    int32_t number;
  };
  // AAA9's largest number is 36×36×36×10 - 1 = 466559. Six base-36 digits reach 36⁶ ≈ 2.18
  // billion, which covers 2147483647.
  const Case cases[] = {{"AAA9", 37}, {"AAA9", 36 * 36 * 36 * 10 - 1}, {"9999", 9999}, {"A9A9", 12345},
                        {"AAAAAA", 2147483647}, {"9", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    char out[16];
    ASSERT_GT(LongIdToStr(c.format, out, c.number), 0);
    EXPECT_EQ(IdSTrTOLong(c.format, out), c.number);
  }
}

}  // namespace
}  // namespace cardtest
