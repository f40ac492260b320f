// The simulator's card console: cards inserted, pulled and restored from their images while the
// line runs, checked through the library.
#include <gtest/gtest.h>

#include <fstream>

#include "cards/caldrenix.h"
#include "sim/console.h"
#include "tests/cards/core/card_fixture.h"

namespace cardtest {
namespace {

// Runs the simulator's card console while a library handle stays open on slot 0. Two-wire and
// three-wire library calls then check what a saved image brings back: memory contents, the PSC and
// protect bits. Reply returns only the reply text, which the tests compare with "ok" or match by
// prefix. Order matters: an image holds only what was written before the save. Inserting with an
// image path, or loading one, replaces the card in the slot that the open handle keeps addressing.
std::string Reply(sim::Simulator& simulator, const std::string& line) {
  return sim::RunConsoleCommand(simulator, line).text;
}

TEST_F(CardTest, TwoWireImageSurvivesRemovalAndReinsertion) {
  const int h = Open();
  const std::string image = folder_ + "/two-wire.img";
  ASSERT_EQ(Reply(sim_, "card insert 0 two-wire"), "ok");
  // A fresh card accepts FF FF FF. The three-byte security-memory update at offset 1 then replaces
  // that code with newPsc, which is why only newPsc unlocks the card after reloading.
  const uint8_t psc[3] = {0xFF, 0xFF, 0xFF};
  const uint8_t newPsc[3] = {0x01, 0x02, 0x03};
  const uint8_t data[5] = {'H', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(API_2W_AccessInit(h, psc, kTimeoutMs), 0);
  ASSERT_EQ(ICC_2W_UpdateMainMemory(h, 40, 5, data, kTimeoutMs), 1);
  ASSERT_EQ(ICC_2W_UpdateSecurityMemory(h, 1, 3, newPsc, kTimeoutMs), 1);
  ASSERT_EQ(Reply(sim_, "card save 0 " + image), "ok");
  ASSERT_EQ(Reply(sim_, "card remove 0"), "ok");
  uint8_t read[5 + 2] = {};
  EXPECT_EQ(ICC_2W_ReadMainMemory(h, 40, 5, read, kTimeoutMs), -3) << "no card";

  // An image path on insert brings the saved card back in one step, locked until a PSC is
  // presented.
  ASSERT_EQ(Reply(sim_, "card insert 0 two-wire " + image), "ok");
  EXPECT_EQ(ICC_2W_ReadMainMemory(h, 40, 5, read, kTimeoutMs), 5);
  EXPECT_EQ(Bytes(read, read + 5), Bytes(data, data + 5));
  EXPECT_EQ(ICC_2W_UpdateMainMemory(h, 40, 5, data, kTimeoutMs), -3) << "a loaded card is locked";
  EXPECT_EQ(API_2W_AccessInit(h, psc, kTimeoutMs), -20) << "the PSC came with the image";
  EXPECT_EQ(API_2W_AccessInit(h, newPsc, kTimeoutMs), 0);

  // Inserting a card of another family without an image replaces the loaded one, and its
  // answer-to-reset is 4 bytes.
  ASSERT_EQ(Reply(sim_, "card insert 0 three-wire"), "ok");
  uint8_t atr[CALDRENIX_ANSWER_SIZE];
  ASSERT_EQ(ICC_ATR_Syncronous(h, atr, kTimeoutMs), 4);
  EXPECT_EQ(atr[0], 0x92) << "the three-wire card replaced it";
}

TEST_F(CardTest, ThreeWireImageKeepsMemoryAndProtectBits) {
  const int h = Open();
  const std::string image = folder_ + "/three-wire.img";
  ASSERT_EQ(Reply(sim_, "card insert 0 three-wire"), "ok");
  const uint8_t psc[2] = {0xFF, 0xFF};
  const uint8_t data[3] = {0xA1, 0xB2, 0xC3};
  ASSERT_EQ(API_3W_AccessInit(h, psc, kTimeoutMs), 0);
  ASSERT_EQ(ICC_3W_WriteWithProtectBit(h, 0x301, 3, data, kTimeoutMs), 1);
  ASSERT_EQ(Reply(sim_, "card save 0 " + image), "ok");
  ASSERT_EQ(Reply(sim_, "card insert 0 three-wire"), "ok");
  ASSERT_EQ(Reply(sim_, "card load 0 " + image), "ok");
  uint8_t read[2 * 3 + 2] = {};
  // The protected bytes sit at 0x301 and 0x302. Reading three bytes from 0x300 gives the data FF
  // A1 B2, then one protect flag per byte: 0 for the unwritten 0x300 and 1 for each written byte.
  ASSERT_EQ(ICC_3W_ReadDataWithProtectBit(h, 0x300, 3, read, kTimeoutMs), 4);
  EXPECT_EQ(Bytes(read, read + 6), (Bytes{0xFF, 0xA1, 0xB2, 0, 1, 1}));
}

TEST_F(CardTest, CardConsoleRefusesWhatItCannotDo) {
  const std::string image = folder_ + "/two-wire.img";
  {
    // A file with text content that is no card image, used by the load refusals below.
    std::ofstream junk(folder_ + "/junk.img");
    junk << "not a card";
  }
  const struct {
    const char* line;
    const char* reply;  // start of the reply
  } cases[] = {
      {"card insert 0 five-wire", "error: unknown card family"},
      {"card insert 32 two-wire", "error: usage"},
      {"card insert x two-wire", "error: usage"},
      {"card insert 0", "error: usage"},
      {"card insert 5 two-wire", "error: no reader at address 5"},
      {"card save 0 /tmp/x", "error: no card"},
      {"card fold 0", "error: usage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // rfind with position 0 matches only at the start, so each expected reply is a prefix. The
    // failure message runs the command again to print the full reply.
    EXPECT_EQ(Reply(sim_, c.line).rfind(c.reply, 0), 0u) << Reply(sim_, c.line);
  }
  // A malformed image, a missing one and one of another family all give "error: cannot load"; an
  // unwritable path gives "error: cannot save".
  EXPECT_EQ(Reply(sim_, "card insert 0 two-wire " + folder_ + "/junk.img").rfind("error: cannot load", 0), 0u);
  EXPECT_EQ(Reply(sim_, "card insert 0 three-wire " + folder_ + "/missing.img").rfind("error: cannot load", 0), 0u);
  ASSERT_EQ(Reply(sim_, "card insert 0 two-wire"), "ok");
  ASSERT_EQ(Reply(sim_, "card save 0 " + image), "ok");
  EXPECT_EQ(Reply(sim_, "card insert 0 three-wire " + image).rfind("error: cannot load", 0), 0u)
      << "a two-wire image is no three-wire card";
  EXPECT_EQ(Reply(sim_, "card save 0 " + folder_ + "/no/such/folder.img").rfind("error: cannot save", 0), 0u);
}

}  // namespace
}  // namespace cardtest
