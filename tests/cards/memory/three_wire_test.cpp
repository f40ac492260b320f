// Three-wire cards end to end: the packets with the high address bits in the command byte, the
// read with protect bits and its unpacking, PSC presentation, writes across a page, the verified
// write.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <numeric>

#include "cards/caldrenix.h"
#include "link/brevon.h"
#include "sim/cards/three_wire_card.h"
#include "tests/cards/core/card_fixture.h"
#include "tests/cards/test_bytes.h"

namespace cardtest {
namespace {

using testbytes::Concat;
using testbytes::Sequence;

// The card's PSC; kWrongPsc differs from it only in its last byte.
const std::array<uint8_t, 2> kPsc = {0xC3, 0x5A};
const uint8_t kWrongPsc[2] = {0xC3, 0x5B};

// Each test gets a ThreeWireCard holding kPsc in slot 0 and a channel h_ on it. The card starts
// locked, so writes fail until Unlock or a presentation.
class ThreeWireTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    card_ = std::make_shared<sim::ThreeWireCard>(kPsc);
    sim_.InsertCard(0, card_);
    h_ = Open();
  }
  // Presents the right PSC and clears the log, so later checks see only the requests that follow.
  void Unlock() {
    ASSERT_EQ(API_3W_AccessInit(h_, kPsc.data(), kTimeoutMs), 0);
    sim_.ClearLog();
  }

  std::shared_ptr<sim::ThreeWireCard> card_;
  int h_ = 0;
};

// A read with protect bits asks for one extra raw byte per eight data bytes, rounded up: 8 bytes
// take 9 and 88 take 88 + 11 = 99.
TEST_F(ThreeWireTest, PacketsAreByteExact) {
  Unlock();
  const Bytes data = Sequence(32, 0x80);
  uint8_t buffer[200] = {};
  struct Case {
    const char* what;
    std::function<int()> call;
    Bytes packet;
  };
  // Records are 0x40 0x05 0x09, 0x00 for a read or 0x01 for a write, 0x20 0x03, a length byte, the
  // command, the address's low byte, then any data. Address bits 8 and 9 go into the command's top
  // two bits: 0x1F0 gives 0x40 | 0x33 = 0x73, and 0x200 gives 0x80 | 0x33 = 0xB3. Address 1021
  // (0x3FD) gives 0xCE 0xFD, and the PSC at 1022 and 1023 goes out as 0xFE and 0xFF. The length is
  // the raw count for a read and the data count minus one for a write.
  const Case cases[] = {
      {"write of 32 bytes at 0x1F0: the second record on the next page",
       [&] { return ICC_3W_WriteWithoutProtectBit(h_, 0x1F0, 32, data.data(), kTimeoutMs); },
       Concat({{0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x0F, 0x73, 0xF0}, Sequence(16, 0x80),
               {0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x0F, 0xB3, 0x00}, Sequence(16, 0x90)})},
      {"read of the error counter", [&] { return ICC_3W_ReadDataWithoutProtectBit(h_, 1021, 1, buffer, kTimeoutMs); },
       {0x40, 0x05, 0x09, 0x00, 0x20, 0x03, 0x01, 0xCE, 0xFD, 0x00}},
      {"error counter write", [&] { return ICC_3W_WriteErrorCounter(h_, 0x1FF, kTimeoutMs); },
       {0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x00, 0xF2, 0xFD, 0xFF}},
      {"protect bits of 8 bytes: 9 raw bytes", [&] { return ICC_3W_ReadDataWithProtectBit(h_, 0x2A0, 8, buffer, kTimeoutMs); },
       {0x40, 0x05, 0x09, 0x00, 0x20, 0x03, 0x09, 0x8C, 0xA0, 0x00}},
      {"protect bits of 88 bytes: 99 raw bytes",
       [&] { return ICC_3W_ReadDataWithProtectBit(h_, 0x300, 88, buffer, kTimeoutMs); },
       {0x40, 0x05, 0x09, 0x00, 0x20, 0x03, 0x63, 0xCC, 0x00, 0x00}},
      {"write with protect bit", [&] { return ICC_3W_WriteWithProtectBit(h_, 0x105, 1, data.data(), kTimeoutMs); },
       {0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x00, 0x71, 0x05, 0x80}},
      {"protect bit with data comparison",
       [&] { return ICC_3W_WriteProtectBitWithDataComparison(h_, 0x105, 1, data.data(), kTimeoutMs); },
       {0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x00, 0x70, 0x05, 0x80}},
      // Last: a comparison not preceded by a spent attempt locks the card.
      {"PSC at address 0", [&] { return ICC_3W_VerifyPSC(h_, 0, 2, kPsc.data(), kTimeoutMs); },
       {0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x01, 0xCD, 0xFE, 0xC3, 0x5A}},
      {"PSC at address 1", [&] { return ICC_3W_VerifyPSC(h_, 1, 2, kPsc.data(), kTimeoutMs); },
       {0x40, 0x05, 0x09, 0x01, 0x20, 0x03, 0x01, 0xCD, 0xFF, 0xC3, 0x5A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ClearLog();
    // Results differ from row to row, so any positive result passes.
    EXPECT_GT(c.call(), 0);
    EXPECT_EQ(OnlyRequest(), c.packet);
  }

  std::vector<uint8_t> memory = card_->Memory();
  // The two records of the 32-byte write land in order on 0x1F0..0x20F.
  EXPECT_EQ(Bytes(memory.begin() + 0x1F0, memory.begin() + 0x210), data);
  // Only the byte that the protect-bit write named is protected.
  EXPECT_TRUE(card_->Protected(0x105));
  EXPECT_FALSE(card_->Protected(0x104));
}

TEST_F(ThreeWireTest, RefusedArgumentsSendNothing) {
  uint8_t buffer[200] = {};
  struct Case {
    const char* what;
    int result;
    std::function<int()> call;
  };
  // Counts out of range give 22, and a negative write count gives 2, both positive. Code 0x0D is
  // refused by the read entry and 0x32 by the write entry, each with -1. The verified write
  // refuses 101 bytes with -1.
  const Case cases[] = {
      {"protect bits of 89 bytes", 22, [&] { return ICC_3W_ReadDataWithProtectBit(h_, 0, 89, buffer, kTimeoutMs); }},
      {"protect bits of 0 bytes", 22, [&] { return ICC_3W_ReadDataWithProtectBit(h_, 0, 0, buffer, kTimeoutMs); }},
      {"read of 101", 22, [&] { return ICC_3W_ReadDataWithoutProtectBit(h_, 0, 101, buffer, kTimeoutMs); }},
      {"write of a negative count", 2, [&] { return ICC_3W_WriteWithoutProtectBit(h_, 0, -4, buffer, kTimeoutMs); }},
      {"write of 0", 22, [&] { return ICC_3W_WriteWithoutProtectBit(h_, 0, 0, buffer, kTimeoutMs); }},
      {"read with a write code", -1, [&] { return ICC_3W_Read(h_, 0, 4, buffer, 0x0D, kTimeoutMs); }},
      {"write with an unknown code", -1, [&] { return ICC_3W_Write(h_, 0, 4, buffer, 0x32, kTimeoutMs); }},
      {"verified write of 101", -1, [&] { return API_3W_WriteChk(h_, 0, 101, buffer, kTimeoutMs); }},
      {"PSC presentation without a PSC", -21, [&] { return API_3W_AccessInit(h_, nullptr, kTimeoutMs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
  }
  // Unlock is not called here, so the log is empty only if no refused call sent a request.
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ThreeWireTest, ReadWithProtectBitsUnpacksDataAndFlags) {
  const Bytes stored = {0x00, 0xFF, 0x5A, 0xA5, 0x01, 0x80, 0x7E, 0x33, 0x44, 0xC8};
  card_->SetMemory(0x2F8, stored);
  const std::array<bool, 10> flags = {true, false, false, true, true, false, false, false, true, true};
  for (size_t i = 0; i < flags.size(); ++i) card_->SetProtected(0x2F8 + static_cast<int>(i), flags[i]);

  uint8_t buffer[2 * 10 + 2] = {};
  // Ten data bytes with their flags take 10 + 2 = 12 raw bytes, the result. The buffer holds the
  // ten data bytes followed by ten flags of 0 or 1.
  ASSERT_EQ(ICC_3W_ReadDataWithProtectBit(h_, 0x2F8, 10, buffer, kTimeoutMs), 12);
  EXPECT_EQ(Bytes(buffer, buffer + 10), stored);
  for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(buffer[10 + i], flags[i] ? 1 : 0) << "byte " << i;

  // The largest count: 88 bytes in 99 raw bytes; the last byte's flag is the last stream bit read.
  card_->SetProtected(0x100 + 87, true);
  card_->SetMemory(0x100 + 87, Bytes{0x6B});
  uint8_t large[2 * 88] = {};
  ASSERT_EQ(ICC_3W_ReadDataWithProtectBit(h_, 0x100, 88, large, kTimeoutMs), 99);
  EXPECT_EQ(large[87], 0x6B);
  EXPECT_EQ(large[88 + 87], 1);
  EXPECT_EQ(large[88 + 86], 0);
}

TEST_F(ThreeWireTest, PscPresentationAndLockedWrites) {
  const uint8_t data[3] = {7, 8, 9};
  EXPECT_EQ(ICC_3W_WriteWithoutProtectBit(h_, 0x40, 3, data, kTimeoutMs), -3) << "locked";
  // Each wrong PSC clears one more bit of the error counter from the low end: 0xFF, then 0xFE,
  // then 0xFC.
  EXPECT_EQ(API_3W_AccessInit(h_, kWrongPsc, kTimeoutMs), -20);
  EXPECT_EQ(card_->ErrorCounter(), 0xFE);
  EXPECT_EQ(API_3W_AccessInit(h_, kWrongPsc, kTimeoutMs), -20);
  EXPECT_EQ(card_->ErrorCounter(), 0xFC);
  EXPECT_EQ(ICC_3W_WriteWithoutProtectBit(h_, 0x40, 3, data, kTimeoutMs), -3);
  uint8_t psc[2 + 2] = {};
  // Reading 1022 and 1023 while locked gives zeros instead of the PSC.
  EXPECT_EQ(ICC_3W_ReadDataWithoutProtectBit(h_, 1022, 2, psc, kTimeoutMs), 2);
  EXPECT_EQ(Bytes(psc, psc + 2), (Bytes{0, 0})) << "hidden while locked";

  EXPECT_EQ(API_3W_AccessInit(h_, kPsc.data(), kTimeoutMs), 0);
  EXPECT_EQ(card_->ErrorCounter(), 0xFF) << "all eight attempts back";
  EXPECT_EQ(ICC_3W_WriteWithoutProtectBit(h_, 0x40, 3, data, kTimeoutMs), 1);
  EXPECT_EQ(ICC_3W_ReadDataWithoutProtectBit(h_, 1022, 2, psc, kTimeoutMs), 2);
  EXPECT_EQ(Bytes(psc, psc + 2), (Bytes{0xC3, 0x5A}));

  // Eight wrong codes spend every attempt; after that even the right one is refused.
  ASSERT_EQ(CCD_Close(h_, kTimeoutMs), 0);
  for (int attempt = 0; attempt < 8; ++attempt) EXPECT_EQ(API_3W_AccessInit(h_, kWrongPsc, kTimeoutMs), -20);
  EXPECT_EQ(card_->ErrorCounter(), 0x00);
  EXPECT_EQ(API_3W_AccessInit(h_, kPsc.data(), kTimeoutMs), -20);
  EXPECT_EQ(ICC_3W_WriteWithoutProtectBit(h_, 0x40, 3, data, kTimeoutMs), -3);
}

// A counter read answered without its byte must not be taken for a counter of 0: writing that
// back would spend every attempt of the card at once.
TEST_F(ThreeWireTest, CounterReadWithoutItsByteWritesNothing) {
  struct Case {
    const char* what;
    int flags;
    std::function<void()> script;
  };
  // The first two rows answer the counter read without its byte on a synchronous channel. The
  // third opens an asynchronous channel, where the call returns before any counter comes back.
  // Each expects -3 and no request after the read.
  const Case cases[] = {
      {"bare acknowledgement", 0, [&] { sim_.ScriptPacketAnswer(0, {0x00}); }},
      {"an empty counter record", 0, [&] { sim_.ScriptPacketAnswer(0, {0x40, 0x00}); }},
      {"asynchronous channel: the read is only sent", BREVON_FLAG_ASYNC, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Closes every channel the fixture opened and opens one with this row's flags.
    for (int open : handles_) ICC_CloseChannel(open);
    handles_.clear();
    const int h = Open(c.flags);
    sim_.ClearLog();
    c.script();
    EXPECT_EQ(API_3W_AccessInit(h, kPsc.data(), kTimeoutMs), -3);
    // Waits for the request to reach slot 0 before counting, since on the asynchronous channel it
    // may arrive after the call returns.
    EXPECT_TRUE(sim_.WaitForRequests(0, 1, kTimeoutMs));
    EXPECT_EQ(Requests().size(), 1u) << "the counter read alone";
    EXPECT_EQ(card_->ErrorCounter(), 0xFF);
  }
}

TEST_F(ThreeWireTest, VerifiedWrites) {
  Unlock();
  Bytes high(100);
  std::iota(high.begin(), high.end(), 0x90);  // bytes of 0x80 and above compare as unsigned
  // WriteChk reads back all 100 bytes and compares them; 0 means they matched.
  EXPECT_EQ(API_3W_WriteChk(h_, 0x2D0, 100, high.data(), kTimeoutMs), 0) << "the read-back holds 100 bytes";
  std::vector<uint8_t> memory = card_->Memory();
  EXPECT_EQ(Bytes(memory.begin() + 0x2D0, memory.begin() + 0x2D0 + 100), high);

  // Protecting 0x2D5 makes the card refuse a write over 0x2D0..0x2D7, which WriteChk reports as
  // -1.
  card_->SetProtected(0x2D5, true);
  EXPECT_EQ(API_3W_WriteChk(h_, 0x2D0, 8, Sequence(8, 1).data(), kTimeoutMs), -1) << "the card refused the write";
  ASSERT_EQ(CCD_Close(h_, kTimeoutMs), 0);
  EXPECT_EQ(API_3W_WriteChk(h_, 0x10, 8, Sequence(8, 1).data(), kTimeoutMs), -1) << "locked";
  sim_.RemoveCard(0);
  EXPECT_EQ(API_3W_WriteChk(h_, 0x10, 8, Sequence(8, 1).data(), kTimeoutMs), -1) << "pulled";
  // With no card, presentation fails at the reader with -3 rather than -20.
  EXPECT_EQ(API_3W_AccessInit(h_, kPsc.data(), kTimeoutMs), -3);
}

}  // namespace
}  // namespace cardtest
