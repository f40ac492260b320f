// Euro counter cards end to end: the step packets the reader receives, the answer that decides
// each call, arguments refused before anything is sent, a counter spent and reloaded, the
// transport code and the card's image.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "cards/caldrenix.h"
#include "sim/cards/euro_counter_card.h"
#include "sim/console.h"
#include "tests/cards/core/card_fixture.h"
#include "tests/cards/test_bytes.h"

namespace cardtest {
namespace {

using testbytes::Concat;

// Drives the ICC_Euro_* calls against a simulated EuroCounterCard built in NewCard. The tests
// check the exact step packets, which scripted answer decides each call, the arguments refused
// before sending, a counter spent and reloaded, the transport code that opens personalisation, and
// a card image kept through the console. Most calls take a pulse count that advances the card's
// pointer from where it stands, then a bit count, a buffer and a flag, so tests reset the card
// first to start from bit 0. kResetSteps is the two-step packet ICC_Euro_Reset sends.
const Bytes kResetSteps = {0x25, 0x05, 0x00, 0x00, 0x21, 0x00, 0x01, 0x25, 0x05, 0x00, 0x00, 0x20, 0x00, 0x00};
// CounterValue of a fresh card: 8 * 4681 = 37448. Spending one bit of the last stage lowers it by
// 1.
constexpr int kFullCounter = 8 * (4096 + 512 + 64 + 8 + 1);
// The six bytes authentication appends after its last step.
const std::array<uint8_t, 6> kChallenge = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

class EuroCounterTest : public CardInSlotTest<sim::EuroCounterCard> {
 protected:
  std::shared_ptr<sim::EuroCounterCard> NewCard() override {
    // The four-byte array holds A5 5A C3 FF, the same four bytes a successful transport code
    // sends.
    return std::make_shared<sim::EuroCounterCard>(std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8},
                                                  std::array<uint8_t, 4>{0xA5, 0x5A, 0xC3, 0xFF});
  }
  // Resets the card (pointer to bit 0) and clears the request log; fails the test otherwise.
  void ResetCard() {
    ASSERT_EQ(ICC_Euro_Reset(h_, kTimeoutMs), 1);
    sim_.ClearLog();
  }
  // The five counter stages as the card reads them.
  Bytes ReadCounter() {
    uint8_t counter[5 + 2] = {};
    // Uses EXPECT rather than ASSERT so a value is still returned. 80 pulses then 40 bits reads
    // bits 80 to 119, one byte per stage.
    EXPECT_EQ(ICC_Euro_Reset(h_, kTimeoutMs), 1);
    EXPECT_EQ(ICC_Euro_Read(h_, 80, 40, counter, 0, kTimeoutMs), 5);
    return Bytes(counter, counter + 5);
  }
};

// Each call runs on a card just reset (its pointer at bit 0).
TEST_F(EuroCounterTest, PacketsAreByteExact) {
  uint8_t buffer[102 + 2] = {};
  const Bytes ones(101, 0xFF);
  const uint8_t twelveOnes[2] = {0xFF, 0xF0};
  // The fourth byte is 0x00 here, but every packet carries 0xFF there because the call replaces
  // it.
  uint8_t code[4] = {0xA5, 0x5A, 0xC3, 0x00};
  // In these packets a zero pulse count drops the advance step, and the flag sets the top bit of
  // each step's third byte. The last header byte is the count modulo 256: 80 pulses give 0x50, 40
  // bits give 0x28, and 807 bits give 807 - 768 = 39 = 0x27. A write step's second byte is its
  // data length plus 5: 0x07 for two bytes, 0x6A for 101.
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    Bytes packet;
  };
  // The transport code takes one bit at the pointer and then sends the code from bit 80. At 79 the
  // bit taken is 79, so no second advance follows. At 70 the pointer stands at 71 and advances 9
  // more. At 0 the bit is taken at once and 79 pulses follow.
  const Case cases[] = {
      {"reset", [&] { return ICC_Euro_Reset(h_, kTimeoutMs); }, 1, kResetSteps},
      {"read of 16 bits from the pointer", [&] { return ICC_Euro_Read(h_, 0, 16, buffer, 0, kTimeoutMs); }, 2,
       {0x25, 0x05, 0x00, 0x60, 0x20, 0x20, 0x10}},
      {"read of 40 bits after 80 pulses, flag set", [&] { return ICC_Euro_Read(h_, 80, 40, buffer, 1, kTimeoutMs); },
       5, {0x25, 0x05, 0x80, 0x00, 0x20, 0x20, 0x50, 0x25, 0x05, 0x80, 0x60, 0x20, 0x20, 0x28}},
      {"write of 12 bits after 8 pulses, flag set",
       [&] { return ICC_Euro_Write(h_, 8, 12, twelveOnes, 1, kTimeoutMs); }, 1,
       {0x25, 0x05, 0x80, 0x00, 0x20, 0x20, 0x08, 0x25, 0x07, 0x95, 0x52, 0xA0, 0x20, 0x0C, 0xFF, 0xF0}},
      {"write of 807 bits: 101 bytes, count byte 0x27",
       [&] { return ICC_Euro_Write(h_, 0, 807, ones.data(), 0, kTimeoutMs); }, 1,
       Concat({{0x25, 0x6A, 0x15, 0x52, 0xA0, 0x20, 0x27}, ones})},
      {"reload at bit 80", [&] { return ICC_Euro_Reloading(h_, 80, 0, kTimeoutMs); }, 1,
       {0x25, 0x05, 0x00, 0x00, 0x20, 0x20, 0x50, 0x25, 0x06, 0x11, 0x52, 0xA0, 0x20, 0x02, 0x00}},
      {"authentication at 125, flag set: the card's two-byte certificate",
       [&] { return ICC_Euro_Authenticate(h_, 125, kChallenge.data(), 1, kTimeoutMs); }, 2,
       Concat({kResetSteps,
               {0x25, 0x05, 0x80, 0x00, 0x20, 0x20, 0x7D, 0x25, 0x06, 0x95, 0x52, 0xA0, 0x20, 0x01, 0x00},
               {0x25, 0x05, 0x80, 0x00, 0x20, 0x20, 0x7D, 0x25, 0x0B, 0x91, 0xD0, 0x40, 0x40, 0x30},
               Bytes(kChallenge.begin(), kChallenge.end())})},
      {"transport code at 79: no second advance", [&] { return ICC_Euro_TransportCode(h_, 79, code, 0, kTimeoutMs); },
       1,
       {0x25, 0x05, 0x00, 0x00, 0x20, 0x20, 0x4F, 0x25, 0x06, 0x01, 0x52, 0xA0, 0x20, 0x01, 0x00, 0x25, 0x09, 0x11,
        0xD0, 0x40, 0x40, 0x1A, 0xA5, 0x5A, 0xC3, 0xFF}},
      {"transport code at 70: advances 9 more to bit 80",
       [&] { return ICC_Euro_TransportCode(h_, 70, code, 0, kTimeoutMs); }, 1,
       {0x25, 0x05, 0x00, 0x00, 0x20, 0x20, 0x46, 0x25, 0x06, 0x01, 0x52, 0xA0, 0x20, 0x01, 0x00, 0x25, 0x05, 0x00,
        0x00, 0x20, 0x20, 0x09, 0x25, 0x09, 0x11, 0xD0, 0x40, 0x40, 0x1A, 0xA5, 0x5A, 0xC3, 0xFF}},
      // Bit 0 is no attempt bit: the code arrives at bit 80 with no attempt taken, and the card
      // refuses it.
      {"transport code at 0: no first advance, 79 pulses", [&] { return ICC_Euro_TransportCode(h_, 0, code, 0, kTimeoutMs); },
       -3,
       {0x25, 0x06, 0x01, 0x52, 0xA0, 0x20, 0x01, 0x00, 0x25, 0x05, 0x00, 0x00, 0x20, 0x20, 0x4F, 0x25, 0x09, 0x11,
        0xD0, 0x40, 0x40, 0x1A, 0xA5, 0x5A, 0xC3, 0xFF}},
  };
  // Each case starts from a freshly reset card with an empty log, so its call must produce exactly
  // one request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCard();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(OnlyRequest(), c.packet);
  }
}

TEST_F(EuroCounterTest, RefusedArgumentsSendNothing) {
  uint8_t buffer[104] = {};
  uint8_t code[4] = {1, 2, 3, 4};
  // Bit counts must be 1 to 807 and pulse counts 0 to 255, otherwise the result is 22. A null
  // buffer, challenge or code gives -21.
  const CallCase cases[] = {
      {"write of 0 bits", [&] { return ICC_Euro_Write(h_, 0, 0, buffer, 0, kTimeoutMs); }, 22},
      {"write of 808 bits", [&] { return ICC_Euro_Write(h_, 0, 808, buffer, 0, kTimeoutMs); }, 22},
      {"write of -1 bits", [&] { return ICC_Euro_Write(h_, 0, -1, buffer, 0, kTimeoutMs); }, 22},
      {"read of 0 bits", [&] { return ICC_Euro_Read(h_, 0, 0, buffer, 0, kTimeoutMs); }, 22},
      {"read of 808 bits", [&] { return ICC_Euro_Read(h_, 0, 808, buffer, 0, kTimeoutMs); }, 22},
      {"read of a very negative count", [&] { return ICC_Euro_Read(h_, 0, INT32_MIN, buffer, 0, kTimeoutMs); }, 22},
      {"256 pulses", [&] { return ICC_Euro_Read(h_, 256, 8, buffer, 0, kTimeoutMs); }, 22},
      {"-1 pulses", [&] { return ICC_Euro_Write(h_, -1, 8, buffer, 0, kTimeoutMs); }, 22},
      {"reload after 256 pulses", [&] { return ICC_Euro_Reloading(h_, 256, 0, kTimeoutMs); }, 22},
      {"authentication after -5 pulses", [&] { return ICC_Euro_Authenticate(h_, -5, buffer, 0, kTimeoutMs); }, 22},
      {"transport code after a very negative count", [&] { return ICC_Euro_TransportCode(h_, INT32_MIN, code, 0, kTimeoutMs); }, 22},
      {"write from no buffer", [&] { return ICC_Euro_Write(h_, 0, 8, nullptr, 0, kTimeoutMs); }, -21},
      {"read into no buffer", [&] { return ICC_Euro_Read(h_, 0, 8, nullptr, 0, kTimeoutMs); }, -21},
      {"authentication without a challenge", [&] { return ICC_Euro_Authenticate(h_, 0, nullptr, 0, kTimeoutMs); }, -21},
      {"transport code without a code", [&] { return ICC_Euro_TransportCode(h_, 0, nullptr, 0, kTimeoutMs); }, -21},
  };
  ExpectRefusedUnsent(cases);
  EXPECT_EQ(Bytes(code, code + 4), (Bytes{1, 2, 3, 4})) << "a refused call leaves the code as it was";
}

// The answer to one step, chosen by its ordinal, decides; an answer that misses a step fails the
// call, whichever earlier answer the ordinal would fall back to.
TEST_F(EuroCounterTest, TheRecordIndexSelectsTheDecidingAnswer) {
  uint8_t buffer[2 + 2] = {};
  uint8_t code[4] = {};
  // The result is the data length of the deciding record. A read at 4 sends an advance and a read,
  // so the second record decides. Authentication at 4 sends two reset steps, an advance, a one-bit
  // write, an advance and the authentication, so the sixth decides. The transport code sends four
  // steps at 4 and three at 79, and the last decides. A record whose length runs past the answer's
  // end gives -2.
  const AnsweredCase cases[] = {
      {"read after an advance: the second record", {0x25, 0x00, 0x25, 0x02, 0xAB, 0xCD},
       [&] { return ICC_Euro_Read(h_, 4, 16, buffer, 0, kTimeoutMs); }, 2},
      {"read without an advance: the only record", {0x25, 0x02, 0xAB, 0xCD},
       [&] { return ICC_Euro_Read(h_, 0, 16, buffer, 0, kTimeoutMs); }, 2},
      {"read after an advance, one record only: the read went unanswered", {0x25, 0x02, 0xAB, 0xCD},
       [&] { return ICC_Euro_Read(h_, 4, 16, buffer, 0, kTimeoutMs); }, -3},
      {"the read refused by the card", {0x25, 0x00, 0x01, 0x25, 0x21},
       [&] { return ICC_Euro_Read(h_, 4, 16, buffer, 0, kTimeoutMs); }, -3},
      {"one bare acknowledgement for the whole packet", {0x00},
       [&] { return ICC_Euro_Write(h_, 4, 8, buffer, 0, kTimeoutMs); }, 1},
      {"authentication: the sixth record", {0x25, 0x00, 0x25, 0x00, 0x25, 0x00, 0x25, 0x00, 0x25, 0x00, 0x25, 0x03, 1, 2, 3},
       [&] { return ICC_Euro_Authenticate(h_, 4, kChallenge.data(), 0, kTimeoutMs); }, 3},
      {"authentication whose one-bit write was refused: five records",
       {0x25, 0x00, 0x25, 0x00, 0x25, 0x00, 0x01, 0x25, 0x21, 0x25, 0x00, 0x25, 0x02, 1, 2},
       [&] { return ICC_Euro_Authenticate(h_, 4, kChallenge.data(), 0, kTimeoutMs); }, -3},
      {"transport code in four steps: the last record", {0x25, 0x00, 0x25, 0x00, 0x25, 0x00, 0x25, 0x01, 0x77},
       [&] { return ICC_Euro_TransportCode(h_, 4, code, 0, kTimeoutMs); }, 1},
      {"transport code in three steps: the last record", {0x25, 0x00, 0x25, 0x00, 0x25, 0x02, 0x77, 0x78},
       [&] { return ICC_Euro_TransportCode(h_, 79, code, 0, kTimeoutMs); }, 2},
      {"reset: the second record", {0x25, 0x00, 0x25, 0x01, 0x42},
       [&] { return ICC_Euro_Reset(h_, kTimeoutMs); }, 1},
      {"a record running past the end", {0x25, 0x00, 0x01, 0x25},
       [&] { return ICC_Euro_Reloading(h_, 4, 0, kTimeoutMs); }, -2},
  };
  ExpectResultsOfAnswers(cases);
  // Advance then read: the second record's AB CD goes to the buffer.
  sim_.ScriptPacketAnswer(0, {0x25, 0x00, 0x25, 0x02, 0xAB, 0xCD});
  ASSERT_EQ(ICC_Euro_Read(h_, 4, 16, buffer, 0, kTimeoutMs), 2);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xAB, 0xCD, 0, 0})) << "the read step's bits and two zeros";
}

TEST_F(EuroCounterTest, ACounterSpentAndReloaded) {
  EXPECT_EQ(card_->CounterValue(), kFullCounter);
  EXPECT_EQ(ReadCounter(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  // Three units: the first three bits of the last stage (bit 112 on).
  const uint8_t spendThree = 0x1F;
  ResetCard();
  // 0x1F clears the top three bits, at 112 to 114, so the value drops by 3.
  EXPECT_EQ(ICC_Euro_Write(h_, 112, 3, &spendThree, 0, kTimeoutMs), 1);
  EXPECT_EQ(card_->CounterValue(), kFullCounter - 3);
  EXPECT_EQ(ReadCounter(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}));

  // The rest of the stage, from where the pointer stands, with the flag set this time.
  const uint8_t spendFive = 0x00;
  ResetCard();
  // Although the flag is set, the write at 115 continues after the three spent bits. Its five
  // zeros clear the stage, leaving the value 8 below full.
  EXPECT_EQ(ICC_Euro_Write(h_, 115, 5, &spendFive, 1, kTimeoutMs), 1);
  EXPECT_EQ(ReadCounter(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(card_->CounterValue(), kFullCounter - 8);

  const uint8_t restore = 0xFF;
  ResetCard();
  EXPECT_EQ(ICC_Euro_Write(h_, 112, 8, &restore, 0, kTimeoutMs), 1) << "a write of ones changes nothing";
  EXPECT_EQ(card_->CounterValue(), kFullCounter - 8);

  // A carry: one bit of stage 3 (bit 104) refills stage 4.
  ResetCard();
  // Bit 104 is the first bit of stage 3. Spending it refills stage 4 to FF and leaves the value
  // unchanged, so that bit was worth 8 units.
  EXPECT_EQ(ICC_Euro_Reloading(h_, 104, 0, kTimeoutMs), 1);
  EXPECT_EQ(ReadCounter(), (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xFF}));
  EXPECT_EQ(card_->CounterValue(), kFullCounter - 8);

  // No carry from a spent bit, nor from the last stage: the card refuses the step.
  ResetCard();
  // Bit 104 is now spent and 112 lies in the last stage, so both reloads fail and the counter
  // reads as before.
  EXPECT_EQ(ICC_Euro_Reloading(h_, 104, 0, kTimeoutMs), -3);
  ResetCard();
  EXPECT_EQ(ICC_Euro_Reloading(h_, 112, 0, kTimeoutMs), -3);
  EXPECT_EQ(ReadCounter(), (Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xFF}));
}

TEST_F(EuroCounterTest, TransportCodeOpensPersonalisation) {
  const uint8_t zeros[1] = {0x00};
  ResetCard();
  EXPECT_EQ(ICC_Euro_Write(h_, 0, 8, zeros, 0, kTimeoutMs), -3) << "identification bits are locked";

  // The card compares 26 bits: the last six are the ones the fourth byte, sent as 0xFF, carries.
  uint8_t wrong[4] = {0xA5, 0x5A, 0xC2, 0x00};
  ResetCard();
  // The third byte is wrong, so the card refuses and personalisation stays closed.
  EXPECT_EQ(ICC_Euro_TransportCode(h_, 64, wrong, 0, kTimeoutMs), -3);
  EXPECT_EQ(wrong[3], 0xFF) << "the fourth byte is set in the caller's code";
  EXPECT_FALSE(card_->Personalising());

  uint8_t right[4] = {0xA5, 0x5A, 0xC3, 0x12};
  ResetCard();
  EXPECT_EQ(ICC_Euro_TransportCode(h_, 80, right, 0, kTimeoutMs), -3) << "no attempt bit taken at 80";
  ResetCard();
  EXPECT_EQ(ICC_Euro_TransportCode(h_, 65, right, 0, kTimeoutMs), 1);
  EXPECT_EQ(right[3], 0xFF);
  const Bytes sent = OnlyRequest();
  EXPECT_EQ(Bytes(sent.end() - 4, sent.end()), (Bytes{0xA5, 0x5A, 0xC3, 0xFF}));
  EXPECT_TRUE(card_->Personalising());

  ResetCard();
  EXPECT_EQ(ICC_Euro_Write(h_, 0, 8, zeros, 0, kTimeoutMs), 1) << "personalising: identification written";
  EXPECT_EQ(card_->Memory()[0], 0x00);
  // Closing powers the card down, which ends personalisation.
  EXPECT_EQ(CCD_Close(h_, kTimeoutMs), 0);
  EXPECT_FALSE(card_->Personalising()) << "until the card loses power";
}

TEST_F(EuroCounterTest, AuthenticationAnswersWithTheCertificateLength) {
  // The result is the length of the card's two-byte certificate.
  EXPECT_EQ(ICC_Euro_Authenticate(h_, 125, kChallenge.data(), 0, kTimeoutMs), 2);
  EXPECT_EQ(ICC_Euro_Authenticate(h_, 7, kChallenge.data(), 0, kTimeoutMs), -3)
      << "its one-bit write falls on a locked identification bit";
}

TEST_F(CardTest, EuroCounterReadOnAnAsynchronousChannel) {
  const int h = Open(BREVON_FLAG_ASYNC);
  sim_.InsertCard(0, std::make_shared<sim::EuroCounterCard>());
  // A delay on the answer makes the first call return 0. Polling collects the 5 bytes without
  // sending anything more.
  sim_.InjectFault(0, sim::Fault::kDelay, 1, 150);
  uint8_t counter[5 + 2] = {};
  auto read = [&] { return ICC_Euro_Read(h, 80, 40, counter, 0, kTimeoutMs); };
  EXPECT_EQ(read(), 0);
  int pending = 0;
  EXPECT_EQ(PollUntilDone(read, 2000, &pending), 5);
  EXPECT_EQ(Bytes(counter, counter + 7), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(Requests().size(), 1u) << "polling sends nothing";
}

TEST_F(EuroCounterTest, ImageKeepsTheCounterThroughTheConsole) {
  const std::string image = folder_ + "/euro.img";
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card insert 0 euro-counter").text, "ok");
  // 0x0F clears the first four bits of the last stage, the state the load later brings back.
  const uint8_t spend = 0x0F;
  ASSERT_EQ(ICC_Euro_Reset(h_, kTimeoutMs), 1);
  ASSERT_EQ(ICC_Euro_Write(h_, 112, 4, &spend, 0, kTimeoutMs), 1);
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card save 0 " + image).text, "ok");
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card insert 0 euro-counter").text, "ok");
  EXPECT_EQ(ReadCounter(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF})) << "a fresh card";
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card load 0 " + image).text, "ok");
  EXPECT_EQ(ReadCounter(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  // Inserting with a missing image reports an error.
  EXPECT_EQ(sim::RunConsoleCommand(sim_, "card insert 0 euro-counter " + folder_ + "/missing.img").text.rfind("error", 0),
            0u);
}

}  // namespace
}  // namespace cardtest
