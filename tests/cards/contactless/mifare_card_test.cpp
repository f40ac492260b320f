// MIFARE Classic cards in the simulated reader's field, end to end through the library: keys,
// authentication, access conditions, block and value operations, halt and wake-up, and the
// high-level commands with their serial-number check.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "cards/caldrenix.h"
#include "sim/cards/mifare_classic_card.h"
#include "tests/cards/contactless/contactless_fixture.h"

namespace contactlesstest {
namespace {

using Card = sim::MifareClassicCard;
constexpr int kT = kTimeoutMs;
// Results are 100 plus the reader status, as the channel tests show; these name the ones the tests
// expect.
constexpr int kOk = 100;
constexpr int kNoTag = 101;
constexpr int kAuth = 104;
constexpr int kSerialNumber = 108;
constexpr int kNotAuthenticated = 110;
constexpr int kTransfer = 114;
constexpr int kWrite = 115;
constexpr int kIncrement = 116;
constexpr int kDecrement = 117;
constexpr int kStructure = 141;
// Key-type bytes passed to the authentication and HL_ calls.
constexpr int kKeyA = 0x60;
constexpr int kKeyB = 0x61;
// Anticoll returns it low byte first, D4 C3 B2 A1, the same bytes that open block 0.
constexpr uint32_t kUid = 0xA1B2C3D4;

// The tests authenticate a fresh card model's sectors with kTransport; SetTrailer replaces a
// sector's keys with the two secrets.
const Card::Key kTransport = Card::kTransportKey;
const Card::Key kSecretA = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const Card::Key kSecretB = {0x99, 0x88, 0x77, 0x66, 0x55, 0x44};

Bytes BlockBytes(const Card::Block& block) { return Bytes(block.begin(), block.end()); }

// Each test starts with one 1K card holding kUid in reader 0's field and a synchronous DLE handle
// in h_. The card is not yet selected, so tests call Activate or use HL_ calls, which select on
// their own.
class MifareTest : public ContactlessTest {
 protected:
  void SetUp() override {
    // Base SetUp first: it brings up the simulator that PlaceInField and OpenDle use.
    ContactlessTest::SetUp();
    card_ = std::make_shared<Card>(Card::Size::k1K, kUid);
    sim_.PlaceInField(0, card_);
    h_ = OpenDle();
  }

  // Loads the key pair `number` into the reader.
  void LoadKeys(int number, const Card::Key& a, const Card::Key& b) {
    // ASSERT_EQ returns only from this helper; the calling test carries on after a failure.
    ASSERT_EQ(ICC_MIFS_Load_Key(h_, 0, number, a.data(), b.data(), kT), kOk);
  }

  // Request, anticollision and selection of the card: its serial number. A selected card answers
  // no request: Reactivate switches the field off first.
  uint32_t Reactivate() {
    // After this Reset the card answers a plain 0x26 request again, as the halt test shows with
    // Reset 10.
    EXPECT_EQ(ICC_MIFS_Reset(h_, 5, kT), kOk);
    return Activate();
  }
  // A halted card ignores 0x26 but answers 0x52; the halt test passes 0x52 to wake it.
  uint32_t Activate(int mode = 0x26) {
    uint8_t atqa[2] = {};
    EXPECT_EQ(ICC_MIFS_Request(h_, mode, atqa, kT), kOk);
    uint8_t serial[4] = {};
    EXPECT_EQ(ICC_MIFS_Anticoll(h_, 0, serial, kT), kOk);
    // serial[3] is widened before the shift, because as an int 0xA1 << 24 would not fit. D4 C3 B2
    // A1 gives 0xA1B2C3D4 = kUid.
    const uint32_t uid = serial[0] | serial[1] << 8 | serial[2] << 16 | static_cast<uint32_t>(serial[3]) << 24;
    uint8_t sak = 0;
    EXPECT_EQ(ICC_MIFS_Select(h_, static_cast<int>(uid), &sak, kT), kOk);
    // The check uses card_, so a test that swaps cards must also reassign card_.
    EXPECT_EQ(sak, card_->Sak());
    return uid;
  }

  // The reader writes into a 64-byte buffer; only the first 16 bytes, one block, are returned.
  // They stay zero when the read fails, which tests compare against Bytes(16, 0).
  Bytes Read(int block, int expected = kOk) {
    uint8_t data[64] = {};
    EXPECT_EQ(ICC_MIFS_Read(h_, block, data, kT), expected) << "block " << block;
    return Bytes(data, data + 16);
  }

  // Returns the raw result so tests can expect refusals such as kWrite.
  int Write(int block, const Card::Block& data) { return ICC_MIFS_Write(h_, block, data.data(), kT); }

  std::shared_ptr<Card> card_;
  int h_ = 0;
};

TEST_F(MifareTest, RequestAnticollisionAndSelectFindTheCard) {
  uint8_t atqa[2] = {};
  EXPECT_EQ(ICC_MIFS_Request(h_, 0x26, atqa, kT), kOk);
  EXPECT_EQ(atqa[0], 0x04);
  EXPECT_EQ(atqa[1], 0x00);
  uint8_t serial[4] = {};
  EXPECT_EQ(ICC_MIFS_Anticoll(h_, 0, serial, kT), kOk);
  EXPECT_EQ(Bytes(serial, serial + 4), Bytes({0xD4, 0xC3, 0xB2, 0xA1}));
  uint8_t sak = 0;
  // A serial no card holds selects nothing and gives kNoTag.
  EXPECT_EQ(ICC_MIFS_Select(h_, 0x01020304, &sak, kT), kNoTag) << "no card with that serial";
  EXPECT_EQ(ICC_MIFS_Select(h_, static_cast<int>(kUid), &sak, kT), kOk);
  EXPECT_EQ(sak, 0x08);
  sim_.ClearField(0);
  EXPECT_EQ(ICC_MIFS_Request(h_, 0x26, atqa, kT), kNoTag);
}

TEST_F(MifareTest, ReadAndWriteAfterAuthenticatingWithTheRightKey) {
  LoadKeys(1, kTransport, kTransport);
  Activate();
  // Keys are taken by the block's sector: sector 1 holds blocks 4 to 7, so key pair 1 serves block
  // 4 after authentication.
  EXPECT_EQ(Read(4, kNotAuthenticated), Bytes(16, 0)) << "no data before authentication";
  EXPECT_EQ(ICC_MIFS_Authentication(h_, kKeyA, 4, kT), kOk);
  Card::Block data{};
  for (int i = 0; i < 16; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(0x40 + i);
  EXPECT_EQ(Write(5, data), kOk);
  EXPECT_EQ(Read(5), BlockBytes(data));
  EXPECT_EQ(card_->RawBlock(5), data);
  // Block 8 starts sector 2, which this authentication did not open.
  EXPECT_EQ(Read(8, kNotAuthenticated), Bytes(16, 0)) << "another sector";
  LoadKeys(0, kTransport, kTransport);
  // Authenticating sector 0 moves the session there: block 1 takes the write, block 0 refuses it.
  EXPECT_EQ(ICC_MIFS_Authentication(h_, kKeyA, 0, kT), kOk);
  EXPECT_EQ(Write(0, data), kWrite) << "the manufacturer block stays";
  EXPECT_EQ(Write(1, data), kOk);
}

TEST_F(MifareTest, AWrongKeyFailsAndDropsTheCard) {
  // Data blocks open to both keys; key B not readable, so it serves for access.
  card_->SetTrailer(2, kSecretA, Card::AccessBytes({0, 0, 0, 0b011}), kSecretB);
  LoadKeys(2, kTransport, kTransport);
  Activate();
  // Transport keys under number 2 no longer match sector 2's key A, so authentication fails with
  // kAuth.
  EXPECT_EQ(ICC_MIFS_Authentication(h_, kKeyA, 8, kT), kAuth);
  Read(8, kNoTag);  // the card left the active state
  // Re-selected, the key carried in the command opens the sector.
  Activate();
  // The key travels in the command, so no loaded pair is needed.
  EXPECT_EQ(ICC_MIFS_Authentication3(h_, kKeyA, kSecretA.data(), 8, kT), kOk);
  Read(8);
  // A key number that was never loaded fails like a wrong key.
  Reactivate();
  EXPECT_EQ(ICC_MIFS_Authentication2(h_, kKeyB, 30, 8, kT), kAuth);
  // Key B loaded under a number (the card stayed selected: the reader had no key to try).
  LoadKeys(7, kSecretA, kSecretB);
  EXPECT_EQ(ICC_MIFS_Authentication2(h_, kKeyB, 7, 9, kT), kOk);
  Read(9);
  Reactivate();
  // After re-selection the loaded pair 7 still works, since the keys stay in the reader.
  EXPECT_EQ(ICC_MIFS_Authentication2(h_, kKeyB, 7, 9, kT), kOk);
  Read(9);
}

TEST_F(MifareTest, AccessConditionsAreEnforced) {
  // Block 4 read only, block 5 written with key B only, block 6 a value block credited with key B,
  // trailer: keys written with key B, key B never readable.
  card_->SetTrailer(1, kSecretA, Card::AccessBytes({0b010, 0b100, 0b110, 0b011}), kSecretB);
  // Both loaded keys match the trailer, so the refusals below come from the access bits alone.
  LoadKeys(1, kSecretA, kSecretB);
  Activate();
  ASSERT_EQ(ICC_MIFS_Authentication(h_, kKeyA, 4, kT), kOk);
  Card::Block data{};
  data.fill(0x5A);
  // Block 4 is read only and block 5 needs key B for writing; block 5 still reads with key A.
  EXPECT_EQ(Write(4, data), kWrite);
  EXPECT_EQ(Write(5, data), kWrite);
  Read(5);
  // Key A never reads back; the access bytes do; key B is hidden under this condition.
  const Bytes trailer = Read(7);
  const std::array<uint8_t, 4> access = Card::AccessBytes({0b010, 0b100, 0b110, 0b011});
  EXPECT_EQ(Bytes(trailer.begin(), trailer.begin() + 6), Bytes(6, 0));
  EXPECT_EQ(Bytes(trailer.begin() + 6, trailer.begin() + 10), Bytes(access.begin(), access.end()));
  EXPECT_EQ(Bytes(trailer.begin() + 10, trailer.end()), Bytes(6, 0));
  Card::Block newTrailer{};
  EXPECT_EQ(Write(7, newTrailer), kWrite) << "key A may not write this trailer";

  // The debit with key A below is never transferred, so block 6 still holds 10 when key B credits
  // it: 10 + 1 = 11 at the end.
  card_->SetRawBlock(6, Card::ValueBlock(10, 6));
  EXPECT_EQ(ICC_MIFS_Increment(h_, 6, 1, kT), kIncrement) << "credit needs key B";
  EXPECT_EQ(ICC_MIFS_Decrement(h_, 6, 1, kT), kOk);

  Reactivate();
  // Key B needs a fresh selection before it can authenticate.
  ASSERT_EQ(ICC_MIFS_Authentication(h_, kKeyB, 4, kT), kOk);
  EXPECT_EQ(Write(5, data), kOk);
  EXPECT_EQ(card_->RawBlock(5), data);
  EXPECT_EQ(ICC_MIFS_Increment(h_, 6, 1, kT), kOk);
  EXPECT_EQ(ICC_MIFS_Transfer(h_, 6, kT), kOk);
  EXPECT_EQ(Card::ParseValueBlock(card_->RawBlock(6)), 11);
}

TEST_F(MifareTest, ValueBlockCreditedDebitedRestoredAndTransferred) {
  LoadKeys(1, kTransport, kTransport);
  Activate();
  ASSERT_EQ(ICC_MIFS_Authentication(h_, kKeyA, 4, kT), kOk);
  ASSERT_EQ(Write(5, Card::ValueBlock(100, 5)), kOk);
  EXPECT_EQ(ICC_MIFS_Transfer(h_, 5, kT), kTransfer) << "no value operation before it";
  EXPECT_EQ(ICC_MIFS_Increment(h_, 5, 50, kT), kOk);
  EXPECT_EQ(Card::ParseValueBlock(card_->RawBlock(5)), 100) << "nothing written before the transfer";
  // 100 + 50 = 150, written only now.
  EXPECT_EQ(ICC_MIFS_Transfer(h_, 5, kT), kOk);
  EXPECT_EQ(Read(5), BlockBytes(Card::ValueBlock(150, 5)));
  EXPECT_EQ(ICC_MIFS_Decrement(h_, 5, 30, kT), kOk);
  EXPECT_EQ(ICC_MIFS_Transfer(h_, 5, kT), kOk);
  // 150 − 30 = 120.
  EXPECT_EQ(Card::ParseValueBlock(card_->RawBlock(5)), 120);
  // Restore copies the value into the card's register; transfer writes it to another block.
  EXPECT_EQ(ICC_MIFS_Restore(h_, 5, kT), kOk);
  EXPECT_EQ(ICC_MIFS_Transfer(h_, 6, kT), kOk);
  // The copy is expected to carry block 6 as its address, not 5.
  EXPECT_EQ(card_->RawBlock(6), Card::ValueBlock(120, 6));
  // Blocks not in the value format refuse value operations.
  EXPECT_EQ(ICC_MIFS_Increment(h_, 4, 1, kT), kIncrement);
  EXPECT_EQ(ICC_MIFS_Decrement(h_, 4, 1, kT), kDecrement);
  Card::Block broken = Card::ValueBlock(7, 4);
  broken[4] ^= 0x01;  // the inverted copy no longer matches
  ASSERT_EQ(Write(4, broken), kOk);
  // Restore on a block whose inverted copy is broken reports kDecrement.
  EXPECT_EQ(ICC_MIFS_Restore(h_, 4, kT), kDecrement);
  EXPECT_EQ(ICC_MIFS_Increment(h_, 7, 1, kT), kIncrement) << "a trailer is no value block";
}

TEST_F(MifareTest, HaltedCardAnswersOnlyTheWakeUpRequest) {
  Activate();
  EXPECT_EQ(ICC_MIFS_Halt(h_, kT), kOk);
  uint8_t atqa[2] = {};
  EXPECT_EQ(ICC_MIFS_Request(h_, 0x26, atqa, kT), kNoTag);
  EXPECT_EQ(ICC_MIFS_Halt(h_, kT), kNoTag) << "no card is active";
  EXPECT_EQ(Activate(0x52), kUid);
  // A field reset sends every card back to idle.
  EXPECT_EQ(ICC_MIFS_Reset(h_, 10, kT), kOk);
  // kNoTag: after the reset no card is selected.
  Read(4, kNoTag);
  EXPECT_EQ(Activate(0x26), kUid);
}

TEST_F(MifareTest, HighLevelCommandsRunTheWholeSequence) {
  LoadKeys(1, kTransport, kTransport);
  const std::array<uint8_t, 4> serial = card_->UidBytes();
  const int serialValue = static_cast<int>(kUid);
  uint8_t value[4] = {100, 0, 0, 0};
  // The HL_ calls run request, selection and authentication themselves, so no Activate comes
  // first; InitVal writes 100 as a value block into block 5.
  EXPECT_EQ(ICC_MIFS_HL_InitVal(h_, kKeyA, 5, serialValue, value, kT), kOk);
  EXPECT_EQ(card_->RawBlock(5), Card::ValueBlock(100, 5));
  const uint8_t credit[4] = {25, 0, 0, 0};
  uint8_t result[4] = {};
  // 125 = 100 + 25, returned low byte first.
  EXPECT_EQ(ICC_MIFS_HL_Increment(h_, kKeyA, 5, serial.data(), credit, result, kT), kOk);
  EXPECT_EQ(Bytes(result, result + 4), Bytes({125, 0, 0, 0}));
  const uint8_t debit[4] = {0x2C, 0x01, 0, 0};  // 300: below zero is allowed for a signed value
  EXPECT_EQ(ICC_MIFS_HL_Decrement(h_, kKeyA, 5, serial.data(), debit, result, kT), kOk);
  // 125 − 300 = −175, stored and parsed as a signed value.
  EXPECT_EQ(Card::ParseValueBlock(card_->RawBlock(5)), -175);
  uint8_t data[64] = {};
  EXPECT_EQ(ICC_MIFS_HL_Read(h_, kKeyA, 5, serial.data(), data, kT), kOk);
  EXPECT_EQ(Bytes(data, data + 16), BlockBytes(Card::ValueBlock(-175, 5)));
  uint8_t written[64] = {};
  for (int i = 0; i < 16; ++i) written[i] = static_cast<uint8_t>(i * 3);
  EXPECT_EQ(ICC_MIFS_HL_Write(h_, kKeyA, 4, serial.data(), written, kT), kOk);
  EXPECT_EQ(BlockBytes(card_->RawBlock(4)), Bytes(written, written + 16));
  // Block 4 now holds 00 03 06 … 2D, which is not a value block, so the HL credit fails with
  // kStructure.
  EXPECT_EQ(ICC_MIFS_HL_Increment(h_, kKeyA, 4, serial.data(), credit, result, kT), kStructure);
  // The first buffer byte names the key pair, 1; on success the serial bytes come back in the
  // buffer.
  uint8_t buffer[64] = {1};
  EXPECT_EQ(ICC_MIFS_HL_Authentication(h_, kKeyA, 4, serialValue, buffer, kT), kOk);
  EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(serial.begin(), serial.end()));
  buffer[0] = 9;  // a key number never loaded
  EXPECT_EQ(ICC_MIFS_HL_Authentication(h_, kKeyA, 4, serialValue, buffer, kT), kAuth);
  Card::Block checked{};
  checked.fill(0x77);
  // Check_Write takes the serial as an int and writes block 6 in sector 1.
  EXPECT_EQ(ICC_MIFS_Check_Write(h_, serialValue, kKeyA, 6, checked.data(), kT), kOk);
  EXPECT_EQ(card_->RawBlock(6), checked);
}

TEST_F(MifareTest, HighLevelCommandsCheckTheSerialNumber) {
  LoadKeys(1, kTransport, kTransport);
  const uint8_t other[4] = {1, 2, 3, 4};
  uint8_t data[64] = {};
  EXPECT_EQ(ICC_MIFS_HL_Read(h_, kKeyA, 4, other, data, kT), kSerialNumber);
  // 0x04030201 stands for the bytes 01 02 03 04, which match no card here.
  EXPECT_EQ(ICC_MIFS_Check_Write(h_, 0x04030201, kKeyA, 4, data, kT), kSerialNumber);
  sim_.ClearField(0);
  // With the field empty the serial check is not reached: no card answers.
  EXPECT_EQ(ICC_MIFS_HL_Read(h_, kKeyA, 4, other, data, kT), kNoTag);
}

TEST_F(MifareTest, OneCardAtATimeIsSelected) {
  auto second = std::make_shared<Card>(Card::Size::k1K, 0x01020304);
  sim_.PlaceInField(0, second);
  uint8_t atqa[2] = {};
  EXPECT_EQ(ICC_MIFS_Request(h_, 0x26, atqa, kT), kOk);
  uint8_t serial[4] = {0x04, 0, 0, 0};
  // 8 with a known first byte 04 picks the second card, 04 03 02 01; kUid's bytes start with D4.
  EXPECT_EQ(ICC_MIFS_Anticoll(h_, 8, serial, kT), kOk) << "the card whose first serial byte is known";
  EXPECT_EQ(Bytes(serial, serial + 4), Bytes({0x04, 0x03, 0x02, 0x01}));
  uint8_t sak = 0;
  EXPECT_EQ(ICC_MIFS_Select(h_, static_cast<int>(kUid), &sak, kT), kOk);
  EXPECT_EQ(ICC_MIFS_Select(h_, 0x01020304, &sak, kT), kOk);
  EXPECT_TRUE(second->Active());
  EXPECT_FALSE(card_->Active()) << "selecting one card drops the other";
  LoadKeys(1, kTransport, kTransport);
  uint8_t data[64] = {};
  // HL_Read with the first card's serial selects it again, which drops the second.
  EXPECT_EQ(ICC_MIFS_HL_Read(h_, kKeyA, 4, card_->UidBytes().data(), data, kT), kOk);
  EXPECT_TRUE(card_->Active());
  EXPECT_FALSE(second->Active());
}

TEST_F(MifareTest, FourKCardHasLargeSectors) {
  auto big = std::make_shared<Card>(Card::Size::k4K, 0x01020304);
  // ClearField first so the 1K card from SetUp leaves; card_ follows the new card for any checks
  // against the model.
  sim_.ClearField(0);
  sim_.PlaceInField(0, big);
  card_ = big;
  // Block 200 lies in sector 36 (blocks 192..207).
  LoadKeys(36, kTransport, kTransport);
  uint8_t atqa[2] = {};
  EXPECT_EQ(ICC_MIFS_Request(h_, 0x26, atqa, kT), kOk);
  EXPECT_EQ(atqa[0], 0x02);
  uint8_t sak = 0;
  // Select without Anticoll, since the serial is already known.
  EXPECT_EQ(ICC_MIFS_Select(h_, 0x01020304, &sak, kT), kOk);
  EXPECT_EQ(sak, 0x18);
  EXPECT_EQ(ICC_MIFS_Authentication(h_, kKeyA, 200, kT), kOk);
  Card::Block data{};
  data.fill(0x42);
  EXPECT_EQ(Write(206, data), kOk);
  EXPECT_EQ(Read(206), BlockBytes(data));
  // Block 208 starts sector 37, which is not authenticated.
  Read(208, kNotAuthenticated);
  EXPECT_EQ(ICC_MIFS_Authentication(h_, kKeyA, 255, kT), kAuth) << "sector 39 has no key loaded";
}

// The HCR entry drives the same card with its fixed time-out.
TEST_F(MifareTest, HcrEntryReadsTheCard) {
  // Key pair 0 opens sector 0, which holds blocks 1 and 0.
  ASSERT_EQ(HCR_Load_Key(h_, 0, 0, kTransport.data(), kTransport.data()), kOk);
  uint8_t atqa[2] = {};
  EXPECT_EQ(HCR_Request(h_, 0x26, atqa), kOk);
  uint8_t sak = 0;
  EXPECT_EQ(HCR_Select(h_, static_cast<int>(kUid), &sak), kOk);
  EXPECT_EQ(HCR_Authentication(h_, kKeyA, 1), kOk);
  uint8_t data[512] = {};
  EXPECT_EQ(HCR_Read(h_, 0, data), kOk);
  EXPECT_EQ(Bytes(data, data + 4), Bytes({0xD4, 0xC3, 0xB2, 0xA1})) << "the UID in the manufacturer block";
  // The HCR_ call logs under its own name; the check looks for the line anywhere in the log.
  EXPECT_EQ(LogText().find("HCR_Read()=MIS_OK") != std::string::npos, true);
}

// The card model's own layouts.
TEST(MifareLayoutTest, TransportAccessBytesAndValueBlocks) {
  // Conditions for the three data blocks and the trailer, in that order; 0b001 for the trailer
  // gives these four bytes.
  const std::array<uint8_t, 4> transport = Card::AccessBytes({0, 0, 0, 0b001});
  EXPECT_EQ(Bytes(transport.begin(), transport.end()), Bytes({0xFF, 0x07, 0x80, 0x69}));
  EXPECT_TRUE(Card::AccessBytesValid(transport.data()));
  // Three access bytes with the last one changed, which AccessBytesValid rejects.
  const uint8_t inconsistent[3] = {0xFF, 0x07, 0x81};
  EXPECT_FALSE(Card::AccessBytesValid(inconsistent));
  // Layout: the value low byte first, its inverse, the value again, then the address, its inverse,
  // the address and its inverse. 0x12345678 gives 78 56 34 12 / 87 A9 CB ED, block 5 gives 05 FA
  // 05 FA.
  EXPECT_EQ(BlockBytes(Card::ValueBlock(0x12345678, 5)),
            Bytes({0x78, 0x56, 0x34, 0x12, 0x87, 0xA9, 0xCB, 0xED, 0x78, 0x56, 0x34, 0x12, 0x05, 0xFA, 0x05, 0xFA}));
  EXPECT_EQ(Card::ParseValueBlock(Card::ValueBlock(-1, 9)), -1);
  Card::Block zeros{};
  // No value parses from an all-zero block, since its inverted copies do not match.
  EXPECT_FALSE(Card::ParseValueBlock(zeros).has_value());
}

}  // namespace
}  // namespace contactlesstest
