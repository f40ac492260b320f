// The reader-level exports and the command cycle, end to end against the simulated reader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "cards/caldrenix.h"
#include "link/brevon.h"
#include "platform/clock.h"
#include "sim/cards/two_wire_card.h"
#include "tests/cards/core/card_fixture.h"

namespace cardtest {
namespace {

// The final check maps each call to its command byte. Status sends 0x04, Open 0x30, StatusFull
// also 0x04, each GetInfo 0x06 and Close 0x31.
TEST_F(CardTest, SessionStatusAndInformation) {
  const int h = Open();
  // Returns 0 while the slot is empty and 1 once a card is inserted.
  EXPECT_EQ(CCD_Status(h, kTimeoutMs), 0) << "empty slot";
  EXPECT_EQ(CCD_Open(h, kTimeoutMs), 0);
  sim_.InsertCard(0, std::make_shared<sim::TwoWireCard>());
  EXPECT_EQ(CCD_Status(h, kTimeoutMs), 1) << "a card in the slot";

  uint8_t block[CALDRENIX_ANSWER_SIZE];
  int length = -1;
  EXPECT_EQ(CCD_StatusFull(h, block, &length, kTimeoutMs), 1);
  ASSERT_EQ(length, 6);
  EXPECT_EQ(block[0] & 0x02, 0x02) << "the status byte leads the full status";
  EXPECT_EQ(block[5], 1) << "session open";

  uint8_t info[CALDRENIX_ANSWER_SIZE];
  length = -1;
  EXPECT_EQ(CCD_GetInfo(h, info, &length, kTimeoutMs), 0);
  EXPECT_GT(length, 0);
  // The info is followed by a zero byte.
  EXPECT_EQ(info[length], 0);
  EXPECT_EQ(CCD_GetInfo(h, info, nullptr, kTimeoutMs), 0) << "the length is optional";
  EXPECT_EQ(CCD_Close(h, kTimeoutMs), 0);

  std::vector<Bytes> requests = Requests();
  const std::vector<Bytes> sent = {{0x04}, {0x30}, {0x04}, {0x04}, {0x06}, {0x06}, {0x31}};
  EXPECT_EQ(requests, sent);
}

// A reader that answers the status command with a bare acknowledgement reports no status: "no
// card" on a synchronous channel, never whatever the output buffer held.
TEST_F(CardTest, StatusAnsweredWithABareAcknowledgement) {
  const int h = Open();
  sim_.InsertCard(0, std::make_shared<sim::TwoWireCard>());
  // Each scripted answer replaces the reader's own answer for one request. The second one here is
  // used up by CCD_StatusFull, so the next CCD_Status gets the real answer.
  sim_.ScriptPacketAnswer(0, {0x00});
  EXPECT_EQ(CCD_Status(h, kTimeoutMs), 0);
  sim_.ScriptPacketAnswer(0, {0x00});
  uint8_t block[CALDRENIX_ANSWER_SIZE];
  int length = -1;
  EXPECT_EQ(CCD_StatusFull(h, block, &length, kTimeoutMs), 1) << "acknowledged";
  EXPECT_EQ(CCD_Status(h, kTimeoutMs), 1) << "the reader's own answer again";
}

TEST_F(CardTest, AnswersToReset) {
  const int h = Open();
  uint8_t atr[CALDRENIX_ANSWER_SIZE];
  EXPECT_EQ(ICC_ATR_Syncronous(h, atr, kTimeoutMs), -3) << "no card: the reader answers with an error record";
  sim_.InsertCard(0, std::make_shared<sim::TwoWireCard>());
  // With a card present the result is 4 data bytes, followed in atr by two zero bytes.
  ASSERT_EQ(ICC_ATR_Syncronous(h, atr, kTimeoutMs), 4);
  EXPECT_EQ(Bytes(atr, atr + 6), (Bytes{0xA2, 0x13, 0x10, 0x91, 0x00, 0x00}));
  EXPECT_EQ(ICC_ATR_Assyncronous(h, atr, kTimeoutMs), -3) << "a memory card stays mute to the processor-card reset";
  // Each synchronous reset sends 0x37 and the asynchronous one sends 0x38, including the calls
  // that failed.
  EXPECT_EQ(Requests(), (std::vector<Bytes>{{0x37}, {0x37}, {0x38}}));

  sim_.ClearLog();
  // Handle 0 gives -1 and a null output gives -21; all of these are refused before anything is
  // sent.
  EXPECT_EQ(ICC_ATR_Syncronous(0, atr, kTimeoutMs), -1);
  EXPECT_EQ(ICC_ATR_Syncronous(h, nullptr, kTimeoutMs), -21);
  EXPECT_EQ(CCD_GetInfo(h, nullptr, nullptr, kTimeoutMs), -21);
  EXPECT_EQ(CCD_StatusFull(h, nullptr, nullptr, kTimeoutMs), -21);
  EXPECT_EQ(ICC_PortWriteRead(h, 1, 2, 3, 4, nullptr, kTimeoutMs), -21);
  EXPECT_TRUE(Requests().empty()) << "refused calls send nothing";
}

TEST_F(CardTest, PortWriteReadSendsOneOrTwoRecords) {
  const int h = Open();
  uint8_t output[CALDRENIX_ANSWER_SIZE];
  struct Case {
    int b4;
    Bytes packet;
  };
  // A nonzero low byte of b4 adds a second 0x21 record before the final 0x00; 0x100 behaves as 0.
  const Case cases[] = {
      {0x44, {0x21, 0x11, 0x22, 0x33, 0x44, 0x21, 0x1E, 0x2D, 0x3C, 0x00}},
      {0x00, {0x21, 0x11, 0x22, 0x33, 0x00}},
      {0x100, {0x21, 0x11, 0x22, 0x33, 0x00}},  // only the low byte counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b4);
    sim_.ClearLog();
    // The result is not checked here; only the packet is.
    ICC_PortWriteRead(h, 0x111, 0x22, 0x33, c.b4, output, kTimeoutMs);
    EXPECT_EQ(OnlyRequest(), c.packet);
  }
}

TEST_F(CardTest, PcscChannelsTakeThePcscBranch) {
  Open();
  // Handles 32 and 0x0128 go to the PCSC branch, which reports 1 without sending anything to the
  // serial reader.
  EXPECT_EQ(CCD_Status(32, kTimeoutMs), 1);
  EXPECT_EQ(CCD_Status(0x0128, kTimeoutMs), 1);
  EXPECT_EQ(CCD_Close(32, kTimeoutMs), 1) << "PCSC_Close always reports 1";
  EXPECT_TRUE(Requests().empty()) << "the serial reader saw nothing";
}

TEST(MemComp, ComparesTheFirstCountBytes) {
  const uint8_t a[] = {1, 2, 3, 0x80};
  const uint8_t b[] = {1, 2, 4, 0x80};
  EXPECT_EQ(MemComp(a, b, 2), 0);
  EXPECT_EQ(MemComp(a, b, 3), 1);
  EXPECT_EQ(MemComp(a, a, 4), 0);
  EXPECT_EQ(MemComp(a, b, 0), 0);
  // A count of zero or less compares nothing and returns 0. A null pointer is refused with -21
  // only when bytes must be read.
  EXPECT_EQ(MemComp(a, b, -5), 0);
  EXPECT_EQ(MemComp(nullptr, b, 0), 0);
  EXPECT_EQ(MemComp(nullptr, b, 1), -21);
}

TEST_F(CardTest, AsynchronousChannelPollsTheSameExport) {
  const int h = Open(BREVON_FLAG_ASYNC);
  auto card = std::make_shared<sim::TwoWireCard>();
  const uint8_t stored[] = {0x10, 0x20, 0x30, 0x40};
  card->SetMainMemory(16, stored);
  sim_.InsertCard(0, card);

  // Answered late: 0 when sent, 0 while the answer is outstanding, then the bytes read.
  sim_.InjectFault(0, sim::Fault::kDelay, 1, 150);
  uint8_t buffer[6] = {};
  auto read = [&] { return ICC_2W_ReadMainMemory(h, 16, 4, buffer, kTimeoutMs); };
  EXPECT_EQ(read(), 0);
  int pending = 0;
  EXPECT_EQ(PollUntilDone(read, 2000, &pending), 4);
  EXPECT_GT(pending, 0);
  // Four bytes are read, followed by two zero bytes in the six-byte buffer.
  EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{0x10, 0x20, 0x30, 0x40, 0x00, 0x00}));
  EXPECT_EQ(Requests().size(), 1u) << "polling sends nothing";

  // Never answered: 0 until the deadline, then -1, and the channel is free again.
  sim_.ClearLog();
  sim_.InjectFault(0, sim::Fault::kSilence);
  // A timeout of 200 is well below the 2000 polling limit, so the call's own deadline passes
  // before PollUntilDone gives up.
  auto lost = [&] { return ICC_2W_ReadMainMemory(h, 16, 4, buffer, 200); };
  EXPECT_EQ(lost(), 0);
  pending = 0;
  EXPECT_EQ(PollUntilDone(lost, 2000, &pending), -1);
  EXPECT_GT(pending, 0);
  // Still only one request: waiting out the deadline sends nothing more.
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_EQ(read(), 0) << "a new command goes out";
  // pending is not reset here, since only its growth was checked above.
  EXPECT_EQ(PollUntilDone(read, 2000, &pending), 4);

  // The session and status commands mean the same on the polling path.
  EXPECT_EQ(CCD_Open(h, kTimeoutMs), 0);
  // As with the read, the first call returns 0 and polling then yields the answer, which is 1 for
  // CCD_Open.
  EXPECT_EQ(PollUntilDone([&] { return CCD_Open(h, kTimeoutMs); }, 2000, &pending), 1);
  uint8_t block[CALDRENIX_ANSWER_SIZE];
  int length = 0;
  auto full = [&] { return CCD_StatusFull(h, block, &length, kTimeoutMs); };
  EXPECT_EQ(full(), 0);
  EXPECT_EQ(PollUntilDone(full, 2000, &pending), 1);
  // The six-byte full status arrives through the polling path, just as on the synchronous one.
  EXPECT_EQ(length, 6);
}

}  // namespace
}  // namespace cardtest
