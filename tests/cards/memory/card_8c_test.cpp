// 8C cards end to end: the step packets, the read step's bits in the caller's buffer, the write
// checked by reading back, arguments refused before anything is sent, and the card's image.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "cards/caldrenix.h"
#include "sim/cards/card_8c.h"
#include "sim/console.h"
#include "tests/cards/core/card_fixture.h"
#include "tests/cards/test_bytes.h"

namespace cardtest {
namespace {

using testbytes::Concat;

// Drives the library's 8C calls against a simulated Card8C in slot 0. The tests check the exact
// request packets, the bits left in the caller's buffer, the read-back comparison of WriteChk, the
// arguments refused before sending, and that an image saved through the console keeps the card's
// bits. Table helpers from the card fixture run each case and compare results, requests and
// scripted answers. kReset is the step a call sends to reset the card, and Advance(a) is the step
// that moves its pointer by a pulses. Most expected packets chain these ahead of the write or read
// step.
const Bytes kReset = {0x25, 0x05, 0x00, 0x00, 0x28, 0x00, 0x01};
// The pulse count travels in one byte, so only 0 to 255 is accepted; 256 and -1 are refused with
// 22 below.
Bytes Advance(uint8_t a) { return {0x25, 0x05, 0x00, 0x00, 0x2A, 0x00, a}; }

using Card8CTest = CardInSlotTest<sim::Card8C>;

TEST_F(Card8CTest, PacketsAreByteExact) {
  // 800 bits fill 100 bytes, and a read also sets the two bytes after its data to zero.
  uint8_t buffer[100 + 2] = {};
  const uint8_t data[2] = {0x12, 0x80};
  // In write and read steps the last header byte is the bit count modulo 256: 16 gives 0x10, and
  // 800 gives 800 - 3 * 256 = 32 = 0x20. Write steps carry their data after the count, and their
  // second byte grows with it: 0x07 with two data bytes, 0x06 with one. Mode 1, the write without
  // erase, changes two bytes of the write step. Plain calls start with kReset and add Advance only
  // for a nonzero address, while incremental calls skip kReset. WriteChk repeats reset and
  // advance, then reads the same count back.
  const CallCase cases[] = {
      {"reset", [&] { return ICC_8C_CardReset(h_, kTimeoutMs); }, 1, kReset},
      {"advance by 0 still sent", [&] { return ICC_8C_IncPointer(h_, 0, kTimeoutMs); }, 1, Advance(0)},
      // Bit 0 is the maker's: the card refuses the write.
      {"write of 9 bits at 0", [&] { return ICC_8C_Write(h_, 0, 9, data, 0, kTimeoutMs); }, -3,
       Concat({kReset, {0x25, 0x07, 0x51, 0x5B, 0x36, 0xB7, 0x09, 0x12, 0x80}})},
      {"write of 9 bits at 64 without erase", [&] { return ICC_8C_Write(h_, 64, 9, data, 1, kTimeoutMs); }, 1,
       Concat({kReset, Advance(64), {0x25, 0x07, 0x51, 0x5B, 0x32, 0xB3, 0x09, 0x12, 0x80}})},
      {"incremental write of 8 bits after 100 pulses", [&] { return ICC_8C_IncWrite(h_, 100, 8, data, 0, kTimeoutMs); },
       1, Concat({Advance(100), {0x25, 0x06, 0x51, 0x5B, 0x36, 0xB7, 0x08, 0x12}})},
      {"read of 16 bits at 0: two bytes", [&] { return ICC_8C_Read(h_, 0, 16, buffer, 0, kTimeoutMs); }, 2,
       Concat({kReset, {0x25, 0x05, 0x00, 0x66, 0x2A, 0x00, 0x10}})},
      {"read of 800 bits: the count byte carries 32", [&] { return ICC_8C_Read(h_, 8, 800, buffer, 0, kTimeoutMs); }, 4,
       Concat({kReset, Advance(8), {0x25, 0x05, 0x00, 0x66, 0x2A, 0x00, 0x20}})},
      {"incremental read of 5 bits after 3 pulses", [&] { return ICC_8C_IncRead(h_, 3, 5, buffer, 0, kTimeoutMs); }, 1,
       Concat({Advance(3), {0x25, 0x05, 0x00, 0x60, 0x2A, 0x00, 0x05}})},
      {"checked write of 12 bits at 64", [&] { return ICC_8C_WriteChk(h_, 64, 12, data, 0, kTimeoutMs); }, 0,
       Concat({kReset, Advance(64), {0x25, 0x07, 0x51, 0x5B, 0x36, 0xB7, 0x0C, 0x12, 0x80}, kReset, Advance(64),
               {0x25, 0x05, 0x00, 0x60, 0x2A, 0x00, 0x0C}})},
  };
  ExpectPackets(cases);
}

TEST_F(Card8CTest, RefusedArgumentsSendNothing) {
  uint8_t buffer[104] = {};
  // Bit counts outside 1 to 800 and pulse counts outside 0 to 255 give 22, and a null buffer gives
  // -21; none of these cases may send a request.
  const CallCase cases[] = {
      {"read of 0 bits", [&] { return ICC_8C_Read(h_, 0, 0, buffer, 0, kTimeoutMs); }, 22},
      {"read of 801 bits", [&] { return ICC_8C_Read(h_, 0, 801, buffer, 0, kTimeoutMs); }, 22},
      {"incremental read of -8 bits", [&] { return ICC_8C_IncRead(h_, 0, -8, buffer, 0, kTimeoutMs); }, 22},
      {"write of 801 bits", [&] { return ICC_8C_Write(h_, 64, 801, buffer, 0, kTimeoutMs); }, 22},
      {"incremental write of a very large count", [&] { return ICC_8C_IncWrite(h_, 0, INT32_MAX, buffer, 0, kTimeoutMs); }, 22},
      {"checked write of 0 bits", [&] { return ICC_8C_WriteChk(h_, 64, 0, buffer, 0, kTimeoutMs); }, 22},
      {"advance by 256", [&] { return ICC_8C_IncPointer(h_, 256, kTimeoutMs); }, 22},
      {"advance by -1 before a read", [&] { return ICC_8C_Read(h_, -1, 8, buffer, 0, kTimeoutMs); }, 22},
      {"read into no buffer", [&] { return ICC_8C_Read(h_, 0, 8, nullptr, 0, kTimeoutMs); }, -21},
      {"incremental read into no buffer", [&] { return ICC_8C_IncRead(h_, 0, 8, nullptr, 0, kTimeoutMs); }, -21},
      {"write from no buffer", [&] { return ICC_8C_Write(h_, 64, 8, nullptr, 0, kTimeoutMs); }, -21},
      {"checked write from no buffer", [&] { return ICC_8C_WriteChk(h_, 64, 8, nullptr, 0, kTimeoutMs); }, -21},
  };
  ExpectRefusedUnsent(cases);
}

TEST_F(Card8CTest, BitsWrittenAreReadBack) {
  const uint8_t data[3] = {0xA5, 0x3C, 0x90};  // 20 bits: A5 3C 9
  ASSERT_EQ(ICC_8C_Write(h_, 100, 20, data, 0, kTimeoutMs), 1);
  EXPECT_EQ(card_->Bits(100, 20), (Bytes{0xA5, 0x3C, 0x90}));

  // The 0x55 filling shows the read writes three data bytes and zeros the two after them; 20 bits
  // round up to 3 bytes, which is also the result.
  uint8_t read[3 + 2] = {0x55, 0x55, 0x55, 0x55, 0x55};
  EXPECT_EQ(ICC_8C_Read(h_, 100, 20, read, 0, kTimeoutMs), 3);
  EXPECT_EQ(Bytes(read, read + 5), (Bytes{0xA5, 0x3C, 0x90, 0, 0})) << "three bytes and two zeros";

  // Incremental reads go on from where the last one stopped.
  uint8_t first[1 + 2] = {};
  uint8_t rest[2 + 2] = {};
  // Incremental calls send no reset, so the card is reset here to start the pointer from bit 0.
  ASSERT_EQ(ICC_8C_CardReset(h_, kTimeoutMs), 1);
  // 100 pulses then 8 bits reads bits 100 to 107, which is A5. The next call advances 0 and reads
  // bits 108 to 119, which are 3C and 9, in 2 bytes.
  EXPECT_EQ(ICC_8C_IncRead(h_, 100, 8, first, 0, kTimeoutMs), 1);
  EXPECT_EQ(ICC_8C_IncRead(h_, 0, 12, rest, 0, kTimeoutMs), 2);
  EXPECT_EQ(first[0], 0xA5);
  EXPECT_EQ(Bytes(rest, rest + 2), (Bytes{0x3C, 0x90}));

  // So do incremental writes: 4 bits at 120, then 4 more behind them.
  const uint8_t high = 0x70;
  const uint8_t low = 0xE0;
  ASSERT_EQ(ICC_8C_CardReset(h_, kTimeoutMs), 1);
  // 0x70 supplies the nibble 7 at bits 120 to 123, and 0xE0 supplies E at 124 to 127; together
  // they read back as 0x7E.
  ASSERT_EQ(ICC_8C_IncWrite(h_, 120, 4, &high, 0, kTimeoutMs), 1);
  ASSERT_EQ(ICC_8C_IncWrite(h_, 0, 4, &low, 0, kTimeoutMs), 1);
  EXPECT_EQ(card_->Bits(120, 8), (Bytes{0x7E}));
}

// The check compares the b bits read back with the bits written, the unused bits of the last byte
// aside.
TEST_F(Card8CTest, CheckedWriteComparesTheBitsReadBack) {
  const uint8_t data[2] = {0xAB, 0xC5};  // 12 bits: AB C
  // An equal read-back gives 0. The card holds only the 12 bits written, so C5 is stored as C0.
  EXPECT_EQ(ICC_8C_WriteChk(h_, 64, 12, data, 0, kTimeoutMs), 0);
  EXPECT_EQ(card_->Bits(64, 12), (Bytes{0xAB, 0xC0}));

  // Without erasing, a 1 cannot come back over a 0.
  const uint8_t ones[2] = {0xFF, 0xF0};
  // Mode 1 writes without erasing. The stored AB C has zero bits that ones cannot replace, so the
  // read-back differs.
  EXPECT_EQ(ICC_8C_WriteChk(h_, 64, 12, ones, 1, kTimeoutMs), CALDRENIX_E_CHECK_DIFFERS);
  EXPECT_EQ(ICC_8C_WriteChk(h_, 64, 12, ones, 0, kTimeoutMs), 0) << "erasing first, it can";
  EXPECT_EQ(ICC_8C_WriteChk(h_, 8, 12, ones, 0, kTimeoutMs), -3) << "the maker's bits: the write is refused";

  struct Case {
    const char* what;
    Bytes readBack;  // data of the answer to the read step
    int result;
  };
  // Only the upper nibble of the second byte is compared, so 0xCF matches. 0xD0 differs in the
  // twelfth bit and 0x2B in the first, and short or empty data also fails with -3.
  const Case cases[] = {
      {"equal, other bits behind the twelfth", {0xAB, 0xCF}, 0},
      {"differs in the twelfth bit", {0xAB, 0xD0}, -3},
      {"differs in the first bit", {0x2B, 0xC0}, -3},
      {"one byte short", {0xAB}, -3},
      {"empty", {}, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A checked write at 64 takes six steps: reset, advance, write, reset, advance, read. The
    // script gives five empty records, then the read-back data as the sixth, preceded by its
    // length.
    Bytes answer = {0x25, 0x00, 0x25, 0x00, 0x25, 0x00, 0x25, 0x00, 0x25, 0x00, 0x25,
                    static_cast<uint8_t>(c.readBack.size())};
    answer.insert(answer.end(), c.readBack.begin(), c.readBack.end());
    sim_.ScriptPacketAnswer(0, answer);
    EXPECT_EQ(ICC_8C_WriteChk(h_, 64, 12, data, 0, kTimeoutMs), c.result);
  }
}

// Reads are decided by the answer to their read step, the other calls by the answer to their first
// step; a step left unanswered fails the call.
TEST_F(Card8CTest, TheDecidingAnswer) {
  uint8_t buffer[2 + 2] = {};
  const uint8_t data[1] = {0xFF};
  // In these scripted answers a record is 0x25, a data length, then that data. A read at 70 sends
  // reset, advance and read, so the third record decides. A write decides on its first record,
  // whose three data bytes make the result 3. A lone 0x00 acknowledges the whole packet with 1.
  const AnsweredCase cases[] = {
      {"read: the third record", {0x25, 0x00, 0x25, 0x00, 0x25, 0x02, 0xAA, 0xBB},
       [&] { return ICC_8C_Read(h_, 70, 16, buffer, 0, kTimeoutMs); }, 2},
      {"incremental read without an advance: the only record", {0x25, 0x02, 0xAA, 0xBB},
       [&] { return ICC_8C_IncRead(h_, 0, 16, buffer, 0, kTimeoutMs); }, 2},
      {"read with its read step unanswered", {0x25, 0x00, 0x25, 0x00},
       [&] { return ICC_8C_Read(h_, 70, 16, buffer, 0, kTimeoutMs); }, -3},
      {"write: the first record", {0x25, 0x03, 1, 2, 3, 0x25, 0x00, 0x25, 0x00},
       [&] { return ICC_8C_Write(h_, 70, 8, data, 0, kTimeoutMs); }, 3},
      {"write refused by the card", {0x25, 0x00, 0x25, 0x00, 0x01, 0x25, 0x31},
       [&] { return ICC_8C_Write(h_, 70, 8, data, 0, kTimeoutMs); }, -3},
      {"one bare acknowledgement for the packet", {0x00},
       [&] { return ICC_8C_IncWrite(h_, 70, 8, data, 0, kTimeoutMs); }, 1},
  };
  ExpectResultsOfAnswers(cases);
  // The incremental read with 4 pulses sends an advance and then the read, so the second record's
  // AA BB reaches the buffer, followed by two zeros.
  sim_.ScriptPacketAnswer(0, {0x25, 0x00, 0x25, 0x02, 0xAA, 0xBB});
  ASSERT_EQ(ICC_8C_IncRead(h_, 4, 16, buffer, 0, kTimeoutMs), 2);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xAA, 0xBB, 0, 0}));
}

// 0 on an asynchronous channel means "still waiting": the collecting call of an equal check
// returns the bytes read back instead, and a differing one -3.
TEST_F(CardTest, CheckedWriteOnAnAsynchronousChannel) {
  const int h = Open(BREVON_FLAG_ASYNC);
  sim_.InsertCard(0, std::make_shared<sim::Card8C>());
  const uint8_t data[2] = {0x5A, 0xA5};
  const uint8_t ones[2] = {0xFF, 0xFF};
  struct Case {
    const char* what;
    const uint8_t* data;
    int mode;
    int result;
  };
  // The cases run in order. The first stores 5A A5 at 64; the second then writes ones without
  // erase, cannot read back equal, and gives -3.
  const Case cases[] = {{"equal", data, 0, 2}, {"differs", ones, 1, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The injected delay keeps the first call from finishing, so it returns 0 and polling collects
    // the answer. For 16 equal bits the result is the 2 bytes read back.
    sim_.InjectFault(0, sim::Fault::kDelay, 1, 100);
    auto check = [&] { return ICC_8C_WriteChk(h, 64, 16, c.data, c.mode, kTimeoutMs); };
    EXPECT_EQ(check(), 0);
    int pending = 0;
    EXPECT_EQ(PollUntilDone(check, 2000, &pending), c.result);
  }
}

TEST_F(Card8CTest, ImageKeepsTheBitsThroughTheConsole) {
  const std::string image = folder_ + "/8c.img";
  // Inserting through the console replaces the fixture's card, and the open handle keeps
  // addressing slot 0.
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card insert 0 8c").text, "ok");
  const uint8_t data[2] = {0x12, 0x34};
  ASSERT_EQ(ICC_8C_Write(h_, 200, 16, data, 0, kTimeoutMs), 1);
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card save 0 " + image).text, "ok");
  // A second insert brings a fresh card, whose bits read as ones, before the saved image is loaded
  // back.
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card insert 0 8c").text, "ok");
  uint8_t read[2 + 2] = {};
  ASSERT_EQ(ICC_8C_Read(h_, 200, 16, read, 0, kTimeoutMs), 2);
  EXPECT_EQ(Bytes(read, read + 2), (Bytes{0xFF, 0xFF})) << "a fresh card";
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card load 0 " + image).text, "ok");
  ASSERT_EQ(ICC_8C_Read(h_, 200, 16, read, 0, kTimeoutMs), 2);
  EXPECT_EQ(Bytes(read, read + 2), (Bytes{0x12, 0x34}));
}

}  // namespace
}  // namespace cardtest
