// The simulator console's UNICID and UNICAMP cards, as a user of ccdsim meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "cards/apps/unicamp.h"
#include "cards/apps/unicid.h"
#include "cards/caldrenix.h"
#include "sim/card_console.h"
#include "sim/console.h"
#include "tests/cards/core/card_fixture.h"

namespace cardtest {
namespace {

// The library's global UNICID and UNICAMP state is reset, so keys left over from other tests
// cannot affect this one. The cards are then inserted by name through the console, as a user would
// insert them.
TEST_F(CardTest, ConsoleApplicationCardsServeTheirFiles) {
  caldrenix::Unicid() = caldrenix::UnicidApplication{};
  caldrenix::Unicamp() = caldrenix::UnicampApplication{};
  const int h = Open();
  const std::string hello = "Hello from the UNICID card";
  uint8_t read[64] = {};

  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card insert 0 unicid").text, "ok");
  ASSERT_EQ(UNICID_CardOpen(h, kTimeoutMs), 0);
  ASSERT_EQ(UNICID_DF_SelectFile(h, sim::kUnicidDirectory, 0), 0);
  ASSERT_EQ(UNICID_EF_SelectFile(h, sim::kUnicidFile, 0), 0);
  const uint8_t update[] = {'u', 'p'};
  // The console's UNICID card accepts an update made with the library's default key.
  ASSERT_EQ(UNICID_EF_UpdateFile(h, 60, 2, 0, update, 0), 0) << "the default key";
  ASSERT_EQ(UNICID_EF_ReadFile(h, 0, 64, 0, read, 0), 0);
  // The console card's file starts with a preset greeting. The update lands at bytes 60 and 61,
  // and the rest of the 64-byte read is untouched.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), hello.size()), hello);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read + 60), 2), "up");

  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card insert 0 unicamp").text, "ok");
  ASSERT_EQ(UNICAMP_CardOpen(h, kTimeoutMs), 0);
  // Host index 0 holds the authentication key. Index 8 holds a code, which is presented to the
  // card on activation.
  ASSERT_EQ(UNICAMP_KeyLoad(0, sim::kUnicampKey, 0, 0), 0);
  uint8_t code[16] = {};
  // The console code is copied into a zero-filled 16-byte buffer, the size of every key passed to
  // UNICAMP_KeyLoad in these tests.
  std::copy(std::begin(sim::kUnicampCode), std::end(sim::kUnicampCode), code);
  ASSERT_EQ(UNICAMP_KeyLoad(0, code, 8, 0), 0);
  // The key is activated first to open a session, and then the code is activated.
  ASSERT_EQ(UNICAMP_KeyActive(h, 0, 0), 0);
  ASSERT_EQ(UNICAMP_KeyActive(h, 8, 0), 0);
  ASSERT_EQ(UNICAMP_DF_SelectFile(h, sim::kUnicampDirectory, 0), 0);
  ASSERT_EQ(UNICAMP_EF_SelectFile(h, sim::kUnicampFile, 0), 0);
  ASSERT_EQ(UNICAMP_EF_UpdateFile(h, 60, 2, 0, update, 0), 0);
  ASSERT_EQ(UNICAMP_EF_ReadFile(h, 0, 64, 0, read, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 27), "Hello from the UNICAMP card");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read + 60), 2), "up");
}

}  // namespace
}  // namespace cardtest
