// Secure-memory cards: the records of both command sets byte for byte, the argument checks, and
// the card's verdicts (passwords, authentication, fuses) end to end against the simulated card.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "cards/caldrenix.h"
#include "cards/crypto/secure_memory_cipher.h"
#include "sim/cards/secure_memory_card.h"
#include "tests/cards/core/card_fixture.h"
#include "tests/cards/test_bytes.h"

namespace cardtest {
namespace {

using sim::SecureMemoryCard;
using testbytes::Concat;
using testbytes::Sequence;

// The card accepts kTransport as password 1. kWrongPassword differs from it only in the last byte.
const uint8_t kTransport[3] = {0x3C, 0x91, 0x4E};
const uint8_t kWrongPassword[3] = {0x3C, 0x91, 0x4F};
// Zone 3 is the zone the tests read the configuration through, as the "read of the configuration
// zone" case shows.
constexpr int kConfiguration = 3;

class SecureMemoryTest : public CardTest {
 protected:
  // Every test starts with a zone-in-code card and an open handle. The other command set needs
  // Insert, which keeps that handle.
  void SetUp() override {
    CardTest::SetUp();
    Insert(SecureMemoryCard::CommandSet::kZoneInCode);
    h_ = Open();
  }
  void Insert(SecureMemoryCard::CommandSet set) {
    card_ = std::make_shared<SecureMemoryCard>(set);
    sim_.InsertCard(0, card_);
  }
  // The attempts counter of password `index` as the host reads it.
  int Counter(int index) {
    // One byte is read, plus the two spare bytes the read calls are given throughout these tests.
    uint8_t counter[1 + 2] = {};
    // Index 0 maps to 48, 1 to 56, 2 to 52 and 3 to 60. Bit 0 of the index adds 8 and bit 1 adds
    // 4.
    const int address = 48 + 8 * (index & 1) + 4 * (index >> 1);
    EXPECT_EQ(ICC_SMWAReadZone(h_, kConfiguration, address, counter, 1, kTimeoutMs), 1);
    return counter[0];
  }

  std::shared_ptr<SecureMemoryCard> card_;
  int h_ = 0;
};

struct PacketCase {
  const char* what;
  std::function<int()> call;
  // Commands that are split into several records are listed one packet per record, in the order
  // they are sent.
  std::vector<Bytes> packets;  // one per command sent
};

TEST_F(SecureMemoryTest, ZoneInCodeRecordsAreByteExact) {
  const Bytes data = Sequence(16, 0xD0);
  const Bytes challenge = Sequence(8, 0x11);
  uint8_t buffer[16 + 2] = {};
  uint8_t configuration[8 + 2] = {};
  uint8_t fuse = 0;
  // The order matters: password 1 comes first so the writes are accepted, the zone-1 write comes
  // before the read that checks it, and the challenge comes late because it ends the session. The
  // writes are split at multiples of 8: 16 bytes at 0 go as 0..7 and 8..15, and 3 bytes at 7 go as
  // 1 byte at 7 and then 2 at 8.
  const PacketCase cases[] = {
      {"password 1 (the transport password)", [&] { return ICC_SMWAVerifyPWD(h_, 1, kTransport, kTimeoutMs); },
       {{0x40, 0x05, 0x00, 0x05, 0xA0, 0x01, 0x03, 0xB7, 0x3C, 0x91, 0x4E}}},
      {"16 bytes at 0: two chunks of 8", [&] { return ICC_SMWAWriteZone(h_, 0, 0, data.data(), 16, kTimeoutMs); },
       {Concat({{0x40, 0x05, 0x00, 0x05, 0xA0, 0x02, 0x08, 0xB0, 0x00}, Sequence(8, 0xD0)}),
        Concat({{0x40, 0x05, 0x00, 0x05, 0xA0, 0x02, 0x08, 0xB0, 0x08}, Sequence(8, 0xD8)})}},
      {"3 bytes at 7 of zone 1: 1 then 2", [&] { return ICC_SMWAWriteZone(h_, 1, 7, data.data(), 3, kTimeoutMs); },
       {{0x40, 0x05, 0x00, 0x05, 0xA0, 0x02, 0x01, 0xB4, 0x07, 0xD0},
        {0x40, 0x05, 0x00, 0x05, 0xA0, 0x02, 0x02, 0xB4, 0x08, 0xD1, 0xD2}}},
      {"read of zone 1", [&] { return ICC_SMWAReadZone(h_, 1, 7, buffer, 3, kTimeoutMs); },
       {{0x40, 0x05, 0x20, 0x00, 0x20, 0x02, 0x03, 0xB5, 0x07}}},
      {"read of the configuration zone", [&] { return ICC_SMWAReadZone(h_, 3, 0x10, configuration, 8, kTimeoutMs); },
       {{0x40, 0x05, 0x20, 0x00, 0x20, 0x02, 0x08, 0xBD, 0x10}}},
      {"fuse read", [&] { return ICC_SMWAReadFuse(h_, &fuse, kTimeoutMs); },
       {{0x40, 0x05, 0x20, 0x00, 0x20, 0x01, 0x01, 0xBE}}},
      {"challenge", [&] { return ICC_SMWAInitializeAuthentication(h_, challenge.data(), kTimeoutMs); },
       {Concat({{0x40, 0x05, 0x00, 0x05, 0xA0, 0x01, 0x08, 0xB2}, challenge})}},
      {"answer", [&] { return ICC_SMWAVerifyAuthentication(h_, challenge.data(), kTimeoutMs); },
       {Concat({{0x40, 0x05, 0x00, 0x05, 0xA0, 0x01, 0x08, 0xB6}, challenge})}},
      {"password 3", [&] { return ICC_SMWAVerifyPWD(h_, 3, kWrongPassword, kTimeoutMs); },
       {{0x40, 0x05, 0x00, 0x05, 0xA0, 0x01, 0x03, 0xBF, 0x3C, 0x91, 0x4F}}},
  };
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearLog();
    // The results differ from call to call (1 for a write, the byte count for a read), so only a
    // positive value is required.
    EXPECT_GT(c.call(), 0);
    EXPECT_EQ(Requests(), c.packets);
  }
  // The zone-1 read filled the buffer with the three bytes written just before it.
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0xD0, 0xD1, 0xD2})) << "zone 1 read back";
  EXPECT_EQ(fuse, SecureMemoryCard::kBlankFuses);
  const Bytes zone0 = card_->UserZone(0);
  EXPECT_EQ(Bytes(zone0.begin(), zone0.begin() + 16), data);

  // The fuse write, last: it closes the card's personalisation. The challenge above ended the
  // session, so the transport password goes first again.
  ASSERT_EQ(ICC_SMWAVerifyPWD(h_, 1, kTransport, kTimeoutMs), 1);
  sim_.ClearLog();
  const uint8_t personalisationFuse = 0x02;
  EXPECT_EQ(ICC_SMWAWriteFuse(h_, &personalisationFuse, kTimeoutMs), 1);
  EXPECT_EQ(OnlyRequest(), (Bytes{0x40, 0x05, 0x00, 0x05, 0xA0, 0x01, 0x01, 0xBA, 0x02}));
  // The fuse value is read straight from the simulated card, so the record's effect is checked as
  // well as its bytes.
  EXPECT_EQ(card_->Fuses(), 0x04);
}

TEST_F(SecureMemoryTest, SelectedUserZoneRecordsAreByteExact) {
  // This swaps in a fresh card using the other command set, and the handle opened in SetUp keeps
  // working.
  Insert(SecureMemoryCard::CommandSet::kSelectedUserZone);
  const Bytes data = Sequence(2, 0x61);
  const Bytes challenge = Sequence(8, 0x21);
  uint8_t buffer[16 + 2] = {};
  uint8_t fuse = 0;
  // The page boundaries follow from the refusals below, which use 16-byte user pages and a
  // configuration page ending at 32. The 2 bytes at 14 therefore fit in one page and go out as one
  // record.
  const PacketCase cases[] = {
      {"password 1", [&] { return ICC_VerifyPWD(h_, 1, kTransport, kTimeoutMs); },
       {{0x40, 0x05, 0x00, 0x05, 0xA0, 0x02, 0x03, 0xB3, 0x01, 0x3C, 0x91, 0x4E}}},
      {"zone selection", [&] { return ICC_SetUserZoneAddress(h_, 5, kTimeoutMs); },
       {{0x40, 0x05, 0x10, 0x05, 0xA0, 0x02, 0x00, 0xB2, 0x05}}},
      {"2 bytes at 14: one page", [&] { return ICC_WriteUserZone(h_, 14, data.data(), 2, kTimeoutMs); },
       {{0x40, 0x05, 0x10, 0x05, 0xA0, 0x02, 0x02, 0xB0, 0x0E, 0x61, 0x62}}},
      {"user zone read", [&] { return ICC_ReadUserZone(h_, 14, buffer, 2, kTimeoutMs); },
       {{0x40, 0x05, 0x10, 0x00, 0x20, 0x02, 0x02, 0xB1, 0x0E}}},
      {"configuration write", [&] { return ICC_WriteConfZone(h_, 0x0A, data.data(), 2, kTimeoutMs); },
       {{0x40, 0x05, 0x10, 0x05, 0xA0, 0x02, 0x02, 0xB4, 0x0A, 0x61, 0x62}}},
      {"configuration read of 16", [&] { return ICC_ReadConfZone(h_, 0x00, buffer, 16, kTimeoutMs); },
       {{0x40, 0x05, 0x10, 0x00, 0x20, 0x02, 0x10, 0xB5, 0x00}}},
      {"fuse read", [&] { return ICC_ReadFuse(h_, &fuse, kTimeoutMs); },
       {{0x40, 0x05, 0x20, 0x00, 0x20, 0x02, 0x01, 0xB5, 0x80}}},
      {"challenge", [&] { return ICC_InitializeAuthentication(h_, challenge.data(), kTimeoutMs); },
       {Concat({{0x40, 0x05, 0x00, 0x05, 0xA0, 0x01, 0x08, 0xB6}, challenge})}},
      {"answer", [&] { return ICC_VerifyAuthentication(h_, challenge.data(), kTimeoutMs); },
       {Concat({{0x40, 0x05, 0x00, 0x05, 0xA0, 0x01, 0x08, 0xB7}, challenge})}},
  };
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearLog();
    EXPECT_GT(c.call(), 0);
    EXPECT_EQ(Requests(), c.packets);
  }
  EXPECT_EQ(card_->UserZone(5)[14], 0x61);
  EXPECT_EQ(card_->UserZone(5)[15], 0x62);
  // The configuration write put 0x61 and 0x62 at 0x0A-0x0B. The 16-byte read from 0 therefore
  // returns them at buffer[10] and buffer[11].
  EXPECT_EQ(card_->Configuration()[0x0B], 0x62);
  EXPECT_EQ(Bytes(buffer + 10, buffer + 12), data) << "the configuration read";
  // buffer[16] still being 0 shows the read copied exactly 16 bytes.
  EXPECT_EQ(buffer[16], 0);
  EXPECT_EQ(fuse, SecureMemoryCard::kBlankFuses);

  // The challenge above ended the session; the fuse write needs the transport password again.
  ASSERT_GT(ICC_VerifyPWD(h_, 1, kTransport, kTimeoutMs), 0);
  sim_.ClearLog();
  EXPECT_EQ(ICC_WriteFuse(h_, kTimeoutMs), 1);
  EXPECT_EQ(OnlyRequest(), (Bytes{0x40, 0x05, 0x10, 0x05, 0xA0, 0x02, 0x00, 0xB4, 0x80}));
  EXPECT_EQ(card_->Fuses(), 0x04) << "the first fuse";
  EXPECT_EQ(ICC_ReadFuse(h_, &fuse, kTimeoutMs), 1);
  EXPECT_EQ(fuse, 0x04);
}

TEST_F(SecureMemoryTest, RefusedArgumentsSendNothing) {
  uint8_t buffer[128] = {};
  struct Case {
    const char* what;
    int result;
    std::function<int()> call;
  };
  // Every case is refused before anything is sent. They cover zone numbers outside 0..7, counts
  // above or below each call's limit, writes at 128 or 256 or across a page (for example, 2 bytes
  // at 31 cross 32), and null pointers.
  const Case cases[] = {
      {"user zone 8", 15, [&] { return ICC_SetUserZoneAddress(h_, 8, kTimeoutMs); }},
      {"user zone -1", 15, [&] { return ICC_SetUserZoneAddress(h_, -1, kTimeoutMs); }},
      {"user-zone read of 17", 16, [&] { return ICC_ReadUserZone(h_, 0, buffer, 17, kTimeoutMs); }},
      {"user-zone read of 0", 22, [&] { return ICC_ReadUserZone(h_, 0, buffer, 0, kTimeoutMs); }},
      {"configuration read of 17", 16, [&] { return ICC_ReadConfZone(h_, 0, buffer, 17, kTimeoutMs); }},
      {"configuration read at 128", 84, [&] { return ICC_ReadConfZone(h_, 128, buffer, 1, kTimeoutMs); }},
      {"user-zone write across a page", 84, [&] { return ICC_WriteUserZone(h_, 14, buffer, 3, kTimeoutMs); }},
      {"user-zone write at 256", 84, [&] { return ICC_WriteUserZone(h_, 256, buffer, 1, kTimeoutMs); }},
      {"user-zone write of 0", 22, [&] { return ICC_WriteUserZone(h_, 0, buffer, 0, kTimeoutMs); }},
      {"configuration write at 128", 84, [&] { return ICC_WriteConfZone(h_, 128, buffer, 1, kTimeoutMs); }},
      {"configuration write across a page", 84, [&] { return ICC_WriteConfZone(h_, 31, buffer, 2, kTimeoutMs); }},
      {"zone write of 0", 22, [&] { return ICC_SMWAWriteZone(h_, 0, 0, buffer, 0, kTimeoutMs); }},
      {"zone write of -1", 22, [&] { return ICC_SMWAWriteZone(h_, 0, 0, buffer, -1, kTimeoutMs); }},
      {"zone write of 256", 22, [&] { return ICC_SMWAWriteZone(h_, 0, 0, buffer, 256, kTimeoutMs); }},
      {"zone read of 101", 22, [&] { return ICC_SMWAReadZone(h_, 0, 0, buffer, 101, kTimeoutMs); }},
      {"zone read of 0", 22, [&] { return ICC_SMWAReadZone(h_, 0, 0, buffer, 0, kTimeoutMs); }},
      {"zone write of null", -21, [&] { return ICC_SMWAWriteZone(h_, 0, 0, nullptr, 4, kTimeoutMs); }},
      {"zone read into null", -21, [&] { return ICC_SMWAReadZone(h_, 0, 0, nullptr, 4, kTimeoutMs); }},
      {"password null", -21, [&] { return ICC_SMWAVerifyPWD(h_, 0, nullptr, kTimeoutMs); }},
      {"fuse read into null", -21, [&] { return ICC_SMWAReadFuse(h_, nullptr, kTimeoutMs); }},
      {"challenge null", -21, [&] { return ICC_InitializeAuthentication(h_, nullptr, kTimeoutMs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(SecureMemoryTest, WrongPasswordsSpendAttemptsAndTheRightOneGivesThemBack) {
  const uint8_t data[4] = {1, 2, 3, 4};
  // -3 is what a write returns when the card refuses it, since the password has not yet been
  // presented.
  EXPECT_EQ(ICC_SMWAWriteZone(h_, kConfiguration, 10, data, 2, kTimeoutMs), -3) << "a blank card, not yet opened";
  // A wrong password still returns 1, so its verdict shows only in the attempts counter and in
  // whether later writes are accepted.
  EXPECT_EQ(ICC_SMWAVerifyPWD(h_, 1, kWrongPassword, kTimeoutMs), 1) << "the card answers a wrong one alike";
  // Each wrong presentation clears the lowest set bit of the counter: 0xFF becomes 0xFE, then
  // 0xFC.
  EXPECT_EQ(Counter(1), 0xFE);
  EXPECT_EQ(ICC_SMWAVerifyPWD(h_, 1, kWrongPassword, kTimeoutMs), 1);
  EXPECT_EQ(Counter(1), 0xFC);
  EXPECT_EQ(ICC_SMWAWriteZone(h_, kConfiguration, 10, data, 2, kTimeoutMs), -3);
  EXPECT_EQ(ICC_SMWAVerifyPWD(h_, 1, kTransport, kTimeoutMs), 1);
  // The right password restores the counter to 0xFF and opens writes to the configuration zone.
  EXPECT_EQ(Counter(1), 0xFF);
  EXPECT_EQ(ICC_SMWAWriteZone(h_, kConfiguration, 10, data, 2, kTimeoutMs), 1);

  // Eight wrong presentations spend every attempt; then the right one is refused too.
  for (int attempt = 0; attempt < 8; ++attempt) ICC_SMWAVerifyPWD(h_, 1, kWrongPassword, kTimeoutMs);
  EXPECT_EQ(Counter(1), 0x00);
  EXPECT_EQ(ICC_SMWAVerifyPWD(h_, 1, kTransport, kTimeoutMs), 1);
  // Once the counter reaches 0, the right password neither restores it nor opens writes.
  EXPECT_EQ(Counter(1), 0x00);
  EXPECT_EQ(ICC_SMWAWriteZone(h_, kConfiguration, 10, data, 2, kTimeoutMs), -3);
}

// The card checks the host's answer with its own cipher: the library's cipher must agree with it.
TEST_F(SecureMemoryTest, MutualAuthenticationWithTheHostCipher) {
  const Bytes seed = {0x9A, 0x31, 0x07, 0xE4, 0x5C, 0xB2, 0x60, 0x1D};
  // Configuration byte 32 starts as 0xFF with seven zero bytes after it, and the seed goes at 40.
  // Both are inputs to the cipher below.
  card_->SetConfiguration(32, Concat({{0xFF}, Sequence(7, 0)}));
  card_->SetConfiguration(40, seed);
  struct Case {
    Bytes challenge;
    bool rightAnswer;
  };
  // The cases run in sequence on one card, so each starts from the configuration the previous case
  // left behind.
  const Case cases[] = {{Sequence(8, 0x40), true}, {Bytes(8, 0x00), true}, {Bytes(8, 0xFF), false},
                        {{0x13, 0x37, 0xC0, 0xDE, 0x00, 0xFF, 0x80, 0x01}, true}};
  for (const Case& c : cases) {
    // The configuration is captured before each case because a right answer rewrites bytes 33..39,
    // which the next challenge then uses.
    const Bytes before = card_->Configuration();
    uint8_t answer[8];
    uint8_t expected[8];
    caldrenix::SecureMemoryCipher cipher;
    // The host cipher computes both the answer to send and the bytes the card should store
    // afterwards, from configuration bytes 32 onward, the seed and the challenge.
    cipher.Authenticate(before.data() + 32, seed.data(), c.challenge.data(), answer, expected);
    // Flipping one bit of the answer makes it wrong without changing anything else.
    if (!c.rightAnswer) answer[3] ^= 0x10;
    ASSERT_EQ(ICC_SMWAInitializeAuthentication(h_, c.challenge.data(), kTimeoutMs), 1);
    ASSERT_EQ(ICC_SMWAVerifyAuthentication(h_, answer, kTimeoutMs), 1);
    uint8_t state[8 + 2] = {};
    // The state bytes are read back from configuration 32 onward, after the verification and as
    // the host sees them.
    ASSERT_EQ(ICC_SMWAReadZone(h_, kConfiguration, 32, state, 8, kTimeoutMs), 8);
    EXPECT_EQ(card_->Authenticated(), c.rightAnswer);
    if (c.rightAnswer) {
      EXPECT_EQ(state[0], 0xFF);
      EXPECT_EQ(Bytes(state + 1, state + 8), Bytes(expected + 1, expected + 8)) << "the new cryptogram";
    } else {
      // A spent attempt clears the lowest set bit: for example, 0xFF & 0xFE gives 0xFE.
      EXPECT_EQ(state[0], before[32] & (before[32] - 1)) << "an attempt spent";
      EXPECT_EQ(Bytes(state + 1, state + 8), Bytes(before.begin() + 33, before.begin() + 40)) << "unchanged";
    }
  }
}

TEST_F(SecureMemoryTest, FuseReadFillsOneByteFromTheAnswer) {
  // A fuse value that is not blank shows the read really copied the card's byte rather than
  // leaving the 0xEE in place.
  card_->SetFuses(0x04);
  // The buffer holds exactly one byte, so a fuse read that copied more would be caught as an
  // overrun.
  uint8_t fuse[1] = {0xEE};  // one byte: nothing may be written behind it
  EXPECT_EQ(ICC_SMWAReadFuse(h_, fuse, kTimeoutMs), 1);
  EXPECT_EQ(fuse[0], 0x04);

  // Zone 1 at 0x80 is the same command with more bytes: a plain read (of a card still open).
  card_->SetFuses(SecureMemoryCard::kBlankFuses);
  card_->SetUserZone(1, 0x80, Bytes{9, 8, 7, 6});
  // The password comes first here, since the zone read is checked against data the card returns
  // only once the session is open.
  ASSERT_EQ(ICC_SMWAVerifyPWD(h_, 1, kTransport, kTimeoutMs), 1);
  uint8_t four[4 + 2] = {};
  EXPECT_EQ(ICC_SMWAReadZone(h_, 1, 0x80, four, 4, kTimeoutMs), 4);
  EXPECT_EQ(Bytes(four, four + 4), (Bytes{9, 8, 7, 6}));

  // A bare acknowledgement carries no fuse byte: the caller's byte stays as it was.
  fuse[0] = 0xEE;
  // The simulator is scripted to answer the next request with nothing but a bare 0x00.
  sim_.ScriptPacketAnswer(0, {0x00});
  EXPECT_EQ(ICC_SMWAReadFuse(h_, fuse, kTimeoutMs), 1);
  // The call still returns 1, so only the untouched 0xEE shows that no fuse byte came back.
  EXPECT_EQ(fuse[0], 0xEE);
}

}  // namespace
}  // namespace cardtest
