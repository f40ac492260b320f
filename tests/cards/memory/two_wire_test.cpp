// Two-wire cards end to end: the packets the reader receives, PSC presentation and the error
// counter, writes on locked and protected cards, the page boundary, a card pulled between calls.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include <chrono>
#include <thread>
#include "cards/caldrenix.h"
#include "sim/cards/two_wire_card.h"
#include "tests/cards/core/card_fixture.h"
#include "tests/cards/test_bytes.h"

namespace cardtest {
namespace {

using testbytes::Concat;
using testbytes::Sequence;

// The card's PSC; kWrongPsc differs from it only in its last byte.
const std::array<uint8_t, 3> kPsc = {0x12, 0x34, 0x56};
const uint8_t kWrongPsc[3] = {0x12, 0x34, 0x57};

// Each test gets a TwoWireCard holding kPsc in slot 0 and a channel h_ on it. The card starts
// locked, with error counter 0x07, three set bits, as the security read and the three-attempt test
// show.
class TwoWireTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    card_ = std::make_shared<sim::TwoWireCard>(kPsc);
    sim_.InsertCard(0, card_);
    h_ = Open();
  }
  // Unlocks the card with its PSC; fails the test otherwise. Clears the request log.
  void Unlock() {
    ASSERT_EQ(API_2W_AccessInit(h_, kPsc.data(), kTimeoutMs), 0);
    sim_.ClearLog();
  }

  std::shared_ptr<sim::TwoWireCard> card_;
  int h_ = 0;
};

TEST_F(TwoWireTest, PacketsAreByteExact) {
  Unlock();
  const Bytes data = Sequence(56, 0xA0);
  uint8_t buffer[102] = {0x55};  // a read sends 0xFF as its third byte, whatever the buffer holds
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    Bytes packet;
  };
  // Records are 0x40 0x05 0x08, 0x00 for a read or 0x01 for a write, 0x20 0x03, a length, the
  // command, the address's low byte, then data. A read's length is its count (0x64 for 100), and
  // address 0x1FF goes out as 0xFF. A write's length is its data count minus one. A write from 250
  // splits at 256 into six bytes at 0xFA (length 0x05) and four at 0x00 (length 0x03) in one
  // packet. 56 bytes from 200 end at 255 and stay one record of length 0x37.
  const Case cases[] = {
      {"read of 4 bytes at 16", [&] { return ICC_2W_ReadMainMemory(h_, 16, 4, buffer, kTimeoutMs); }, 4,
       {0x40, 0x05, 0x08, 0x00, 0x20, 0x03, 0x04, 0x30, 0x10, 0xFF}},
      {"read of security memory", [&] { return ICC_2W_ReadSecurityMemory(h_, 0, 4, buffer, kTimeoutMs); }, 4,
       {0x40, 0x05, 0x08, 0x00, 0x20, 0x03, 0x04, 0x31, 0x00, 0xFF}},
      {"read of protection memory", [&] { return ICC_2W_ReadProtectionMemory(h_, 0, 4, buffer, kTimeoutMs); }, 4,
       {0x40, 0x05, 0x08, 0x00, 0x20, 0x03, 0x04, 0x34, 0x00, 0xFF}},
      {"read of 100 bytes", [&] { return ICC_2W_ReadMainMemory(h_, 0x1FF, 100, buffer, kTimeoutMs); }, 100,
       {0x40, 0x05, 0x08, 0x00, 0x20, 0x03, 0x64, 0x30, 0xFF, 0xFF}},
      {"write of 10 bytes at 250: two records, the second at address 0",
       [&] { return ICC_2W_UpdateMainMemory(h_, 250, 10, data.data(), kTimeoutMs); }, 1,
       Concat({{0x40, 0x05, 0x08, 0x01, 0x20, 0x03, 0x05, 0x38, 0xFA}, Sequence(6, 0xA0),
               {0x40, 0x05, 0x08, 0x01, 0x20, 0x03, 0x03, 0x38, 0x00}, Sequence(4, 0xA6)})},
      {"write of 56 bytes at 200 ends at 255: one record",
       [&] { return ICC_2W_UpdateMainMemory(h_, 200, 56, data.data(), kTimeoutMs); }, 1,
       Concat({{0x40, 0x05, 0x08, 0x01, 0x20, 0x03, 0x37, 0x38, 0xC8}, data})},
      {"security memory update", [&] { return ICC_2W_UpdateSecurityMemory(h_, 1, 3, kPsc.data(), kTimeoutMs); }, 1,
       {0x40, 0x05, 0x08, 0x01, 0x20, 0x03, 0x02, 0x39, 0x01, 0x12, 0x34, 0x56}},
      {"comparison", [&] { return ICC_2W_CompareVerificationData(h_, 1, 3, kPsc.data(), kTimeoutMs); }, 1,
       {0x40, 0x05, 0x08, 0x01, 0x20, 0x03, 0x02, 0x33, 0x01, 0x12, 0x34, 0x56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearLog();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(OnlyRequest(), c.packet);
  }
}

TEST_F(TwoWireTest, RefusedArgumentsSendNothing) {
  uint8_t buffer[104] = {};
  struct Case {
    const char* what;
    int result;
    std::function<int()> call;
  };
  // Counts outside 1..100 give 22, except a negative write count, which gives 2. Codes outside the
  // read and write tables give -1, and a missing buffer or PSC gives -21. The chained API_2W calls
  // check counts the same way.
  const Case cases[] = {
      {"read of 0", 22, [&] { return ICC_2W_ReadMainMemory(h_, 0, 0, buffer, kTimeoutMs); }},
      {"read of 101", 22, [&] { return ICC_2W_ReadMainMemory(h_, 0, 101, buffer, kTimeoutMs); }},
      {"read of a negative count", 22, [&] { return ICC_2W_ReadMainMemory(h_, 0, -255, buffer, kTimeoutMs); }},
      {"write of 0", 22, [&] { return ICC_2W_UpdateMainMemory(h_, 0, 0, buffer, kTimeoutMs); }},
      {"write of 101", 22, [&] { return ICC_2W_UpdateMainMemory(h_, 0, 101, buffer, kTimeoutMs); }},
      {"write of a negative count", 2, [&] { return ICC_2W_UpdateMainMemory(h_, 0, -1, buffer, kTimeoutMs); }},
      {"read with a code outside the table", -1, [&] { return ICC_2W_Read(h_, 0, 4, buffer, 0x32, kTimeoutMs); }},
      {"write with a code outside the table", -1, [&] { return ICC_2W_Write(h_, 0, 4, buffer, 0x3A, kTimeoutMs); }},
      {"read into no buffer", -21, [&] { return ICC_2W_ReadMainMemory(h_, 0, 4, nullptr, kTimeoutMs); }},
      {"write from no buffer", -21, [&] { return ICC_2W_UpdateMainMemory(h_, 0, 4, nullptr, kTimeoutMs); }},
      {"chained read of 0", 22, [&] { return API_2W_ReadCard(h_, 0, 0, buffer, kTimeoutMs); }},
      {"chained write of 101", 22, [&] { return API_2W_WriteCard(h_, 0, 101, buffer, kTimeoutMs); }},
      {"PSC presentation without a PSC", -21, [&] { return API_2W_AccessInit(h_, nullptr, kTimeoutMs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
  }
  EXPECT_TRUE(Requests().empty());
}

// Each row presents a PSC to a card whose error counter starts at `counter`.
struct PscCase {
  uint8_t counter;
  bool right;
  int result;
  uint8_t counterAfter;
  int requests;          // 5: read, spend, compare, restore, read; 1: the first read only
  uint8_t spentWritten;  // the counter value written before the comparison
};

TEST_F(TwoWireTest, PscPresentationSpendsAndRestoresTheCounter) {
  // Spending clears the counter's lowest set bit before the comparison: 0x07 is written as 0x06,
  // 0x06 as 0x04, and 0x04 as 0x00. A right PSC then restores 0x07 whatever the counter was, and a
  // wrong one leaves the spent value. At 0x00 the call stops after the first read and returns -20
  // without writing.
  const PscCase cases[] = {
      {0x07, true, 0, 0x07, 5, 0x06},  {0x07, false, -20, 0x06, 5, 0x06}, {0x04, true, 0, 0x07, 5, 0x00},
      {0x04, false, -20, 0x00, 5, 0x00}, {0x00, true, -20, 0x00, 1, 0},     {0x06, true, 0, 0x07, 5, 0x04},
  };
  for (const PscCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "counter " << int(c.counter) << (c.right ? " right" : " wrong"));
    // Closing powers the card off, so each row starts locked.
    ASSERT_EQ(CCD_Close(h_, kTimeoutMs), 0) << "powers the card off: locked again";
    card_->SetErrorCounter(c.counter);
    sim_.ClearLog();
    EXPECT_EQ(API_2W_AccessInit(h_, c.right ? kPsc.data() : kWrongPsc, kTimeoutMs), c.result);
    EXPECT_EQ(card_->ErrorCounter(), c.counterAfter);
    EXPECT_EQ(card_->Unlocked(), c.result == 0);
    std::vector<Bytes> requests = Requests();
    ASSERT_EQ(static_cast<int>(requests.size()), c.requests);
    if (c.requests > 1) {
      // The spend is the second request: command 0x39 at address 0 with length 0x00, one byte, the
      // spent counter.
      EXPECT_EQ(requests[1], (Bytes{0x40, 0x05, 0x08, 0x01, 0x20, 0x03, 0x00, 0x39, 0x00, c.spentWritten}));
    }
  }
}

TEST_F(TwoWireTest, ACounterAtZeroLocksTheCardForGood) {
  const uint8_t data[4] = {1, 2, 3, 4};
  // From the starting 0x07, three wrong codes clear all three bits.
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(API_2W_AccessInit(h_, kWrongPsc, kTimeoutMs), -20);
  EXPECT_EQ(card_->ErrorCounter(), 0);
  EXPECT_EQ(API_2W_AccessInit(h_, kPsc.data(), kTimeoutMs), -20);
  EXPECT_EQ(CCD_Close(h_, kTimeoutMs), 0);
  EXPECT_EQ(API_2W_AccessInit(h_, kPsc.data(), kTimeoutMs), -20) << "not even after a power cycle";
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 64, 4, data, kTimeoutMs), -3);
}

TEST_F(TwoWireTest, WritesNeedTheUnlockedCard) {
  const uint8_t data[4] = {1, 2, 3, 4};
  // Snapshot to show that none of the refused writes touched main memory.
  const std::vector<uint8_t> before = card_->MainMemory();
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 64, 4, data, kTimeoutMs), -3) << "locked: the card refuses the record";
  EXPECT_EQ(API_2W_WriteCard(h_, 64, 4, data, kTimeoutMs), -3);
  EXPECT_EQ(ICC_2W_UpdateSecurityMemory(h_, 1, 3, data, kTimeoutMs), -3) << "nor can the PSC be changed";
  EXPECT_EQ(API_2W_AccessInit(h_, kWrongPsc, kTimeoutMs), -20);
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 64, 4, data, kTimeoutMs), -3) << "a refused PSC unlocks nothing";
  EXPECT_EQ(card_->MainMemory(), before);

  uint8_t security[6] = {};
  EXPECT_EQ(ICC_2W_ReadSecurityMemory(h_, 0, 4, security, kTimeoutMs), 4);
  // Security byte 0 is the counter, 0x06 after the one wrong presentation from 0x07.
  EXPECT_EQ(Bytes(security, security + 4), (Bytes{0x06, 0, 0, 0})) << "the PSC reads as 0 while locked";

  ASSERT_EQ(API_2W_AccessInit(h_, kPsc.data(), kTimeoutMs), 0);
  // The chained write returns 0 on success, where the single update returns 1.
  EXPECT_EQ(API_2W_WriteCard(h_, 64, 4, data, kTimeoutMs), 0);
  uint8_t atr[CALDRENIX_ANSWER_SIZE];
  EXPECT_EQ(ICC_ATR_Syncronous(h_, atr, kTimeoutMs), 4);
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 68, 4, data, kTimeoutMs), 1) << "a reset does not lock the card";
  uint8_t read[8 + 2] = {};
  EXPECT_EQ(API_2W_ReadCard(h_, 64, 8, read, kTimeoutMs), 0);
  // Bytes 64..71 hold both four-byte writes, and the two spare bytes stay 0.
  EXPECT_EQ(Bytes(read, read + 10), (Bytes{1, 2, 3, 4, 1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(ICC_2W_ReadSecurityMemory(h_, 0, 4, security, kTimeoutMs), 4);
  // Unlocked, the counter is back at 0x07 and the PSC reads back.
  EXPECT_EQ(Bytes(security, security + 4), (Bytes{0x07, 0x12, 0x34, 0x56}));

  EXPECT_EQ(CCD_Close(h_, kTimeoutMs), 0);
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 64, 4, data, kTimeoutMs), -3) << "powered off: locked again";
}

TEST_F(TwoWireTest, ProtectedBytesStayAsTheyAre) {
  Unlock();
  const uint8_t current = card_->MainMemory()[5];
  const uint8_t other = static_cast<uint8_t>(~current);
  // A protection write only passes when its data equals the byte in main memory; ~current never
  // does.
  EXPECT_EQ(ICC_2W_WriteProtectionMemory(h_, 5, 1, &other, kTimeoutMs), -3) << "protects only the byte it names";
  EXPECT_EQ(ICC_2W_WriteProtectionMemory(h_, 5, 1, &current, kTimeoutMs), 1);
  uint8_t protection[4 + 2] = {};
  EXPECT_EQ(ICC_2W_ReadProtectionMemory(h_, 0, 4, protection, kTimeoutMs), 4);
  // A protected byte shows as a cleared bit: byte 5 gives 0xFF & ~0x20 = 0xDF.
  EXPECT_EQ(protection[0], 0xDF) << "bit 5 cleared";
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 5, 1, &other, kTimeoutMs), -3);
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 6, 1, &other, kTimeoutMs), 1);
  EXPECT_EQ(card_->MainMemory()[5], current);
  EXPECT_EQ(card_->MainMemory()[6], other);
}

TEST_F(TwoWireTest, WritesAcrossThePageBoundary) {
  Unlock();
  const Bytes data = Sequence(10, 0x30);
  ASSERT_EQ(ICC_2W_UpdateMainMemory(h_, 250, 10, data.data(), kTimeoutMs), 1);
  std::vector<uint8_t> memory = card_->MainMemory();
  // Bytes 250..255 get 0x30..0x35, and bytes 0..3 get 0x36..0x39.
  EXPECT_EQ(Bytes(memory.begin() + 250, memory.end()), Sequence(6, 0x30));
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 4), Sequence(4, 0x36));
  uint8_t read[10 + 2] = {};
  EXPECT_EQ(ICC_2W_ReadMainMemory(h_, 250, 10, read, kTimeoutMs), 10) << "the card reads on past 255 from 0";
  EXPECT_EQ(Bytes(read, read + 10), data);

  // The card refuses the second record (byte 1 is protected): the write is not done, although the
  // card wrote the first record and answered it.
  const uint8_t byte1 = memory[1];
  // Protecting byte 1 with its present value makes the second record of the next write, bytes
  // 0..3, fail.
  ASSERT_EQ(ICC_2W_WriteProtectionMemory(h_, 1, 1, &byte1, kTimeoutMs), 1);
  const Bytes again = Sequence(10, 0x70);
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 250, 10, again.data(), kTimeoutMs), -3);
  memory = card_->MainMemory();
  // The first record still landed: 250..255 now hold 0x70..0x75 although the call returned -3.
  EXPECT_EQ(Bytes(memory.begin() + 250, memory.end()), Sequence(6, 0x70));
  EXPECT_EQ(memory[1], byte1);
}

// A reader answers a packet of two records with one acknowledgement for the packet, or with one
// answer per record; either way the write is done when the reader acknowledged both records, and
// not done when it refused the second.
TEST_F(TwoWireTest, PageCrossingWriteUnderBothWaysOfAcknowledging) {
  Unlock();
  struct Way {
    const char* what;
    sim::PacketAcknowledgement mode;
  };
  const Way ways[] = {{"one answer per record", sim::PacketAcknowledgement::kPerRecord},
                      {"one acknowledgement for the packet", sim::PacketAcknowledgement::kWholePacket}};
  uint8_t first = 0x10;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    sim_.SetPacketAcknowledgement(0, way.mode);
    // A set protection bit leaves its byte writable, so setting bit 3 undoes the protection the
    // previous way put on byte 3.
    card_->SetProtectionBits(card_->ProtectionBits() | (1u << 3));
    const Bytes data = Sequence(10, first);
    EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 250, 10, data.data(), kTimeoutMs), 1);
    std::vector<uint8_t> memory = card_->MainMemory();
    EXPECT_EQ(Bytes(memory.begin() + 250, memory.end()), Sequence(6, first));
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 4), Sequence(4, first + 6));

    const uint8_t byte3 = memory[3];
    ASSERT_EQ(ICC_2W_WriteProtectionMemory(h_, 3, 1, &byte3, kTimeoutMs), 1);
    EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 250, 10, Sequence(10, 0xE0).data(), kTimeoutMs), -3)
        << "the second record refused";
    EXPECT_EQ(card_->MainMemory()[3], byte3);
    // Moving first by 0x20 makes the second way write values the first did not.
    first = static_cast<uint8_t>(first + 0x20);
  }
}

// Answers to a two-record write as a reader may send them.
TEST_F(TwoWireTest, PageCrossingWriteAnswers) {
  struct Case {
    const char* what;
    Bytes answer;
    int result;
  };
  // One bare 0x00 covers the whole packet, and two answers, bare or as records, cover both
  // records. One answer alone leaves the second record unacknowledged, and a second answer
  // starting 0x01 is a refusal.
  const Case cases[] = {
      {"one bare acknowledgement for the packet", {0x00}, 1},
      {"both records answered", {0x40, 0x00, 0x40, 0x00}, 1},
      {"both records acknowledged bare", {0x00, 0x00}, 1},
      {"only the first record answered", {0x40, 0x00}, -3},
      {"the second record refused", {0x00, 0x01, 0x40, 0x10}, -3},
  };
  const Bytes data = Sequence(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ScriptPacketAnswer(0, c.answer);
    EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 250, 10, data.data(), kTimeoutMs), c.result);
  }
  sim_.ScriptPacketAnswer(0, {0x40, 0x00});
  // A one-record write is complete with one answered record; the same answer to the two-record
  // write above gave -3.
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 20, 10, data.data(), kTimeoutMs), 1) << "a one-record write";
}

TEST_F(TwoWireTest, ACardPulledBetweenCalls) {
  Unlock();
  uint8_t read[4 + 2] = {};
  const uint8_t data[4] = {9, 8, 7, 6};
  ASSERT_EQ(ICC_2W_ReadMainMemory(h_, 0, 4, read, kTimeoutMs), 4);
  sim_.RemoveCard(0);
  EXPECT_EQ(ICC_2W_ReadMainMemory(h_, 0, 4, read, kTimeoutMs), -3) << "the reader reports no card";
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 0, 4, data, kTimeoutMs), -3);
  EXPECT_EQ(API_2W_AccessInit(h_, kPsc.data(), kTimeoutMs), -3);
  // CCD_Status reports 0 with the slot empty and 1 once the card is back.
  EXPECT_EQ(CCD_Status(h_, kTimeoutMs), 0);

  sim_.InsertCard(0, card_);
  EXPECT_EQ(CCD_Status(h_, kTimeoutMs), 1);
  // Reinserting relocks the card although the same card object returns.
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 0, 4, data, kTimeoutMs), -3) << "back in, the card is locked again";
  EXPECT_EQ(API_2W_AccessInit(h_, kPsc.data(), kTimeoutMs), 0);
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h_, 0, 4, data, kTimeoutMs), 1);
}

// A reader that answers after the caller gave up: its late answer must never pass for the answer
// of the next read, on either kind of channel.
TEST_F(TwoWireTest, ALateAnswerIsNeverTakenForTheNextRead) {
  // Byte a of main memory holds a, so the bytes read show the address they came from.
  card_->SetMainMemory(0, Sequence(256));
  for (int flags : {0, BREVON_FLAG_ASYNC}) {
    SCOPED_TRACE(flags);
    // The asynchronous pass closes the synchronous h_ and opens a new channel with the async flag.
    if (flags) ICC_CloseChannel(h_);
    const int h = flags ? Open(flags) : h_;
    // Polls an asynchronous channel's call until it is no longer 0.
    auto call = [&](auto&& read) {
      int rc = read();
      for (int i = 0; flags && rc == 0 && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rc = read();
      }
      return rc;
    };
    uint8_t first[4 + 2] = {}, second[4 + 2] = {};
    // The injected late answer keeps the first read from being answered within its 100 ms.
    sim_.InjectFault(0, sim::Fault::kLateAnswer, 1, 400);
    EXPECT_LT(call([&] { return ICC_2W_ReadMainMemory(h, 0x10, 4, first, 100); }), 0) << "no answer in time";
    ASSERT_EQ(call([&] { return ICC_2W_ReadMainMemory(h, 0x80, 4, second, 2000); }), 4);
    // Had the late answer been taken for this read, second would hold 0x10..0x13.
    EXPECT_EQ(Bytes(second, second + 4), (Bytes{0x80, 0x81, 0x82, 0x83})) << "the bytes of 0x80, not of 0x10";
  }
}

}  // namespace
}  // namespace cardtest
