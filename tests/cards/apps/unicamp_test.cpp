// UNICAMP through the reader's 0x46 record, against the UNICAMP card model in the simulated reader.
#include "cards/apps/unicamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <memory>

#include "cards/caldrenix.h"
#include "sim/cards/unicamp_card.h"
#include "tests/cards/core/card_fixture.h"

namespace cardtest {
namespace {

// The test card's directory and file, used by every test in this fixture.
constexpr uint16_t kDirectory = 0x7F20, kFile = 0x6F02;
constexpr std::array<uint8_t, 16> kKey = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                          0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F};
// With kKey, the card random 11 22 .. 88 and the host random 00 01 .. 07, computed outside this
// project: the session key is A0F180047E2A3357 69CC542010B0B6DD and the card's cryptogram 5C 67 C7 68.
const Bytes kCardRandom = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kCryptogram = {0x5C, 0x67, 0xC7, 0x68};

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bytes count up from `from` and wrap modulo 256.
Bytes Counting(uint8_t from, size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(from + i);
  return bytes;
}

class UnicampTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    // The UNICAMP state is global to the library, so each test starts with empty key entries.
    caldrenix::Unicamp() = caldrenix::UnicampApplication{};  // as at load
    card_->SetKey(0, kKey);
    // The file is filled with 0xEE, so bytes that no update touched stay recognisable.
    card_->PutFile(kDirectory, kFile, Bytes(256, 0xEE));
    sim_.AddReader(0);
    sim_.InsertCard(0, card_);
    h_ = Open();
    ASSERT_EQ(UNICAMP_CardOpen(h_, kTimeoutMs), 0);
  }

  // Authenticates key 0 with the card and selects the test file.
  void Authenticate() {
    // Loading puts the key in host entry 0. Activating it authenticates with the card and creates
    // the session that updates use.
    ASSERT_EQ(UNICAMP_KeyLoad(0, kKey.data(), 0, 0), 0);
    ASSERT_EQ(UNICAMP_KeyActive(h_, 0, 0), 0);
    ASSERT_EQ(UNICAMP_DF_SelectFile(h_, kDirectory, 0), 0);
    ASSERT_EQ(UNICAMP_EF_SelectFile(h_, kFile, 0), 0);
  }

  // The card's commands since the log was last cleared.
  std::vector<Bytes> Commands() { return card_->Commands(); }

  Bytes FileBytes(size_t from, size_t count) {
    // Dereferences the card's copy of the file. The file exists because SetUp created it.
    Bytes file = *card_->File(kDirectory, kFile);
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from),
                 file.begin() + static_cast<std::ptrdiff_t>(from + count));
  }

  std::shared_ptr<sim::UnicampCard> card_ = std::make_shared<sim::UnicampCard>();
  int h_ = 0;
};

TEST_F(UnicampTest, KeyIndexes) {
  // Host key entries run from 0 to 15. Anything outside that range is refused before any entry
  // changes.
  for (int index : {-1, 16, INT_MIN, INT_MAX}) {
    EXPECT_EQ(UNICAMP_KeyLoad(0, kKey.data(), index, 0), CALDRENIX_E_KEY_INDEX) << index;
    EXPECT_EQ(UNICAMP_KeyActive(h_, index, 0), CALDRENIX_E_KEY_INDEX) << index;
  }
  // Every entry is checked, including entry 16 (which holds the session key), so a refused index
  // wrote nowhere.
  for (const caldrenix::UnicampKeyEntry& entry : caldrenix::Unicamp().entries)
    EXPECT_EQ(entry.state, caldrenix::UnicampKeyEntry::kEmpty) << "nothing changed";
  // Activating an entry that was never loaded fails without reaching the card.
  EXPECT_EQ(UNICAMP_KeyActive(h_, 3, 0), CALDRENIX_E_KEY_NOT_LOADED);
  EXPECT_EQ(UNICAMP_KeyLoad(0, nullptr, 1, 0), CALDRENIX_E_NULL_BUFFER);
  EXPECT_EQ(caldrenix::Unicamp().entries[1].state, caldrenix::UnicampKeyEntry::kEmpty);
  EXPECT_EQ(UNICAMP_KeyLoad(0, kKey.data(), 15, 0), 0);
  EXPECT_EQ(caldrenix::Unicamp().entries[15].state, caldrenix::UnicampKeyEntry::kLoaded);
  // The card inserted in reader 0 by SetUp is reported as present with 0.
  EXPECT_EQ(UNICAMP_CardPresent(0, 0), 0);
}

TEST_F(UnicampTest, ActivationCommandsByteForByte) {
  struct Case {
    int index;
    Bytes command;
  } cases[] = {
      {0, Join({0x80, 0x28, 0x00, 0x22, 0x08}, Counting(0x00, 8))},
      {3, Join({0x80, 0x28, 0x00, 0x28, 0x08}, Counting(0x08, 8))},
      {7, Join({0x80, 0x28, 0x00, 0x30, 0x08}, Counting(0x10, 8))},
      {8, Join({0x00, 0x20, 0x00, 0x00, 0x08}, Counting(0xA0, 8))},
      {13, Join({0x00, 0x20, 0x00, 0x05, 0x08}, Counting(0xA0, 8))},
  };
  for (const Case& c : cases) {
    const Bytes key = Counting(0xA0, 16);
    ASSERT_EQ(UNICAMP_KeyLoad(0, key.data(), c.index, 0), 0);
    // The 6A88 answer makes every activation fail with -1. Clearing the log after scripting leaves
    // only the activation's own command.
    card_->ScriptAnswer({0x6A, 0x88});
    card_->ClearLog();
    EXPECT_EQ(UNICAMP_KeyActive(h_, c.index, 0), -1) << c.index;
    EXPECT_EQ(Commands(), std::vector<Bytes>{c.command}) << c.index;
    EXPECT_EQ(caldrenix::Unicamp().entries[static_cast<size_t>(c.index)].state, caldrenix::UnicampKeyEntry::kLoaded)
        << "a failed activation leaves the key loaded";
  }
}

// Authentication and a secured update against answers computed outside this project.
TEST_F(UnicampTest, SessionKeyAndUpdateCodeByteForByte) {
  ASSERT_EQ(UNICAMP_KeyLoad(0, kKey.data(), 0, 0), 0);
  // The twelve pending bytes are the cryptogram followed by the card random. The library fetches
  // them with GET RESPONSE, Le 0x0C.
  card_->ScriptPendingResponse(Join(kCryptogram, kCardRandom));
  card_->ClearLog();
  ASSERT_EQ(UNICAMP_KeyActive(h_, 0, 0), 0);
  EXPECT_EQ(Commands(),
            (std::vector<Bytes>{Join({0x80, 0x28, 0x00, 0x22, 0x08}, Counting(0, 8)), {0x00, 0xC0, 0x00, 0x00, 0x0C}}));
  const Bytes session = {0xA0, 0xF1, 0x80, 0x04, 0x7E, 0x2A, 0x33, 0x57,
                         0x69, 0xCC, 0x54, 0x20, 0x10, 0xB0, 0xB6, 0xDD};
  // Entry 16 receives the session key once the card's cryptogram checks out.
  EXPECT_EQ(Bytes(caldrenix::Unicamp().entries[16].key.begin(), caldrenix::Unicamp().entries[16].key.end()), session);

  card_->ScriptAnswer({0x90, 0x00});
  sim_.ClearLog();
  const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  // Offset 8 is word address 2. Lc 9 is the six data bytes plus the three code bytes D8 3A A0 that
  // follow them in the request.
  ASSERT_EQ(UNICAMP_EF_UpdateFile(h_, 8, 6, 0, data.data(), 0), 0);
  EXPECT_EQ(OnlyRequest(), (Bytes{0x46, 0x00, 0x0A, 0x04, 0xD6, 0x00, 0x02, 0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                  0xD8, 0x3A, 0xA0}));
}

TEST_F(UnicampTest, HostRandomsCountOnFromLoad) {
  ASSERT_EQ(UNICAMP_KeyLoad(0, kKey.data(), 0, 0), 0);
  card_->ClearLog();
  ASSERT_EQ(UNICAMP_KeyActive(h_, 0, 0), 0);
  // A second activation of an already active key sends nothing, so the log shows two commands per
  // authentication.
  EXPECT_EQ(UNICAMP_KeyActive(h_, 0, 0), 0) << "activated: nothing sent";
  // Reloading returns the entry to loaded, so the next activation authenticates again. The host
  // random continues at 08 instead of starting over.
  ASSERT_EQ(UNICAMP_KeyLoad(0, kKey.data(), 0, 0), 0);  // loaded again: authenticates again
  ASSERT_EQ(UNICAMP_KeyActive(h_, 0, 0), 0);
  const std::vector<Bytes> commands = Commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(Bytes(commands[0].begin() + 5, commands[0].end()), Counting(0x00, 8));
  EXPECT_EQ(Bytes(commands[2].begin() + 5, commands[2].end()), Counting(0x08, 8));
}

TEST_F(UnicampTest, UpdatesGoInPiecesOf32AtWordAddresses) {
  Authenticate();
  const Bytes data = Counting(0x30, 70);
  card_->ClearLog();
  // Seventy bytes at offset 8 go as pieces of 32, 32 and 6 at word addresses 2, 10 and 18. Each Lc
  // is the piece plus three code bytes: 35, 35 and 9.
  ASSERT_EQ(UNICAMP_EF_UpdateFile(h_, 8, 70, 0, data.data(), 0), 0);
  const std::vector<Bytes> commands = Commands();
  ASSERT_EQ(commands.size(), 3u);
  const Bytes headers[] = {{0x04, 0xD6, 0x00, 0x02, 35}, {0x04, 0xD6, 0x00, 0x0A, 35}, {0x04, 0xD6, 0x00, 0x12, 9}};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Bytes(commands[i].begin(), commands[i].begin() + 5), headers[i]) << i;
  EXPECT_EQ(FileBytes(8, 70), data);
  // The bytes just before and just after the updated range keep their 0xEE fill.
  EXPECT_EQ(FileBytes(0, 8), Bytes(8, 0xEE));
  EXPECT_EQ(FileBytes(78, 10), Bytes(10, 0xEE));

  // The buffer has four bytes to spare beyond the 70 requested.
  uint8_t read[70 + 4] = {};
  card_->ClearLog();
  ASSERT_EQ(UNICAMP_EF_ReadFile(h_, 8, 70, 0, read, 0), 0);
  EXPECT_EQ(Bytes(read, read + 70), data);
  // Reads are split the same way as updates, with Le equal to each piece's length.
  EXPECT_EQ(Commands(), (std::vector<Bytes>{
                            {0x00, 0xB0, 0x00, 0x02, 32}, {0x00, 0xB0, 0x00, 0x0A, 32}, {0x00, 0xB0, 0x00, 0x12, 6}}));
  EXPECT_EQ(card_->RefusedCodes(), 0);
}

TEST_F(UnicampTest, TheCardRefusesAWrongCode) {
  Authenticate();
  // Flipping one bit of the host's session-key schedule makes it compute an update code the card
  // rejects.
  caldrenix::Unicamp().entries[16].encryption[5] ^= 0x00010000;  // a session key the card does not hold
  const Bytes data = Counting(0x30, 8);
  EXPECT_EQ(UNICAMP_EF_UpdateFile(h_, 0, 8, 0, data.data(), 0), CALDRENIX_E_CARD_REFUSED);
  EXPECT_EQ(card_->RefusedCodes(), 1);
  // The refused update leaves the file as it was.
  EXPECT_EQ(FileBytes(0, 8), Bytes(8, 0xEE));
}

TEST_F(UnicampTest, AuthenticationFailures) {
  struct Case {
    const char* what;
    std::function<void()> script;
    int result;
  } cases[] = {
      {"the card's own key differs", [&] { card_->SetKey(0, std::array<uint8_t, 16>{}); }, CALDRENIX_E_CRYPTOGRAM},
      {"a wrong cryptogram",
       [&] {
         card_->ScriptPendingResponse(Join({0x5C, 0x67, 0xC7, 0x69}, kCardRandom));
       },
       CALDRENIX_E_CRYPTOGRAM},
      {"90 00 instead of 61 0C",
       [&] {
         card_->ScriptAnswer({0x90, 0x00});
       },
       -1},
      {"61 0B",
       [&] {
         card_->ScriptAnswer({0x61, 0x0B});
       },
       -1},
      {"11 bytes fetched",
       [&] {
         card_->ScriptAnswer({0x61, 0x0C});
         card_->ScriptAnswer(Join(Counting(0, 11), {0x90, 0x00}));
       },
       CALDRENIX_E_AUTH_ANSWER},
      {"13 bytes fetched",
       [&] {
         card_->ScriptAnswer({0x61, 0x0C});
         card_->ScriptAnswer(Join(Counting(0, 13), {0x90, 0x00}));
       },
       CALDRENIX_E_AUTH_ANSWER},
  };
  for (const Case& c : cases) {
    // First a good session with key 0; then a failed new activation of the same key.
    card_->SetKey(0, kKey);
    Authenticate();
    ASSERT_EQ(UNICAMP_KeyLoad(0, kKey.data(), 0, 0), 0);
    c.script();
    EXPECT_EQ(UNICAMP_KeyActive(h_, 0, 0), c.result) << c.what;
    // After any failure, the entry stays loaded, not active.
    EXPECT_EQ(caldrenix::Unicamp().entries[0].state, caldrenix::UnicampKeyEntry::kLoaded) << c.what;
    sim_.ClearLog();
    const uint8_t data[4] = {1, 2, 3, 4};
    // Without a proved session, the update is refused before any request is sent.
    EXPECT_EQ(UNICAMP_EF_UpdateFile(h_, 0, 4, 0, data, 0), CALDRENIX_E_KEY_NOT_LOADED)
        << c.what << ": no session that the card has not proved";
    EXPECT_TRUE(Requests().empty()) << c.what;
  }
  // Still loaded: the next activation talks to the card again, and succeeds.
  card_->SetKey(0, kKey);
  card_->ClearLog();
  EXPECT_EQ(UNICAMP_KeyActive(h_, 0, 0), 0);
  EXPECT_EQ(Commands().size(), 2u);
}

TEST_F(UnicampTest, CodesArePresentedAndLeaveTheSessionKey) {
  Authenticate();
  card_->SetCode(2, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
  card_->SetCode(3, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
  const Bytes good = Join({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, Bytes(8, 0));
  const Bytes wrong = Join({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'X'}, Bytes(8, 0));
  // Host entries 10 and 11 are presented as card codes 2 and 3, using their first eight bytes.
  ASSERT_EQ(UNICAMP_KeyLoad(0, good.data(), 10, 0), 0);
  ASSERT_EQ(UNICAMP_KeyLoad(0, wrong.data(), 11, 0), 0);
  EXPECT_EQ(UNICAMP_KeyActive(h_, 10, 0), 0);
  EXPECT_TRUE(card_->CodePresented(2));
  // A code the card rejects gives -1. The entry stays loaded and the card records nothing as
  // presented.
  EXPECT_EQ(UNICAMP_KeyActive(h_, 11, 0), -1);
  EXPECT_FALSE(card_->CodePresented(3));
  EXPECT_EQ(caldrenix::Unicamp().entries[11].state, caldrenix::UnicampKeyEntry::kLoaded);
  // Presenting codes does not change the active session key, which is still entry 0.
  EXPECT_EQ(caldrenix::Unicamp().active, 0);

  const Bytes data = Counting(0x50, 5);
  EXPECT_EQ(UNICAMP_EF_UpdateFile(h_, 4, 5, 0, data.data(), 0), 0) << "updates keep the session of key 0";
  EXPECT_EQ(FileBytes(4, 5), data);
}

TEST_F(UnicampTest, ACardResetEndsTheSessions) {
  Authenticate();
  // Reopening resets the card. The loaded entry survives on the host, but the session is gone, so
  // updates are refused.
  ASSERT_EQ(UNICAMP_CardOpen(h_, kTimeoutMs), 0);
  EXPECT_EQ(caldrenix::Unicamp().entries[0].state, caldrenix::UnicampKeyEntry::kLoaded);
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(UNICAMP_EF_UpdateFile(h_, 0, 4, 0, data, 0), CALDRENIX_E_KEY_NOT_LOADED);
  card_->ClearLog();
  ASSERT_EQ(UNICAMP_KeyActive(h_, 0, 0), 0);
  EXPECT_EQ(Commands().size(), 2u) << "authenticated again";
  // The reset also cleared the card's selection, so the directory and file are selected again.
  ASSERT_EQ(UNICAMP_DF_SelectFile(h_, kDirectory, 0), 0);
  ASSERT_EQ(UNICAMP_EF_SelectFile(h_, kFile, 0), 0);
  EXPECT_EQ(UNICAMP_EF_UpdateFile(h_, 0, 4, 0, data, 0), 0);
  // Closing the card leaves host entry 0 loaded.
  EXPECT_EQ(UNICAMP_CardClose(h_, kTimeoutMs), 0);
  EXPECT_EQ(caldrenix::Unicamp().entries[0].state, caldrenix::UnicampKeyEntry::kLoaded);
}

TEST_F(UnicampTest, ReadsDeliverExactlyWhatWasAsked) {
  Authenticate();
  struct Case {
    const char* what;
    Bytes answer;
    int result;
  } cases[] = {
      {"32 bytes", Join(Counting(0, 32), {0x90, 0x00}), 0},
      {"33 bytes", Join(Counting(0, 33), {0x90, 0x00}), -1},
      {"31 bytes", Join(Counting(0, 31), {0x90, 0x00}), -1},
      {"refused", {0x6B, 0x00}, -1},
  };
  for (const Case& c : cases) {
    uint8_t out[32 + 4];
    std::fill(std::begin(out), std::end(out), 0xEE);
    card_->ScriptAnswer(c.answer);
    EXPECT_EQ(UNICAMP_EF_ReadFile(h_, 0, 32, 0, out, 0), c.result) << c.what;
    // The four bytes after the requested 32 keep their 0xEE fill in every case, including the
    // 33-byte answer.
    EXPECT_EQ(Bytes(out + 32, out + 36), Bytes(4, 0xEE)) << c.what;
  }
}

TEST_F(UnicampTest, RangesTheCardCannotReachSendNothing) {
  Authenticate();
  uint8_t buffer[64] = {};
  struct Case {
    int offset, length, result;
  } cases[] = {
      {2, 4, -1},       {-4, 4, -1},          {0, -1, -1}, {262144, 1, -1}, {262140, 8, -1},
      {4, INT_MAX, -1}, {INT_MAX - 3, 4, -1}, {0, 0, 0},   {12, 0, 0},
  };
  sim_.ClearLog();
  for (const Case& c : cases) {
    EXPECT_EQ(UNICAMP_EF_ReadFile(h_, c.offset, c.length, 0, buffer, 0), c.result) << c.offset << " " << c.length;
    EXPECT_EQ(UNICAMP_EF_UpdateFile(h_, c.offset, c.length, 0, buffer, 0), c.result) << c.offset << " " << c.length;
  }
  // No case in the table sent any request.
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(UNICAMP_EF_ReadFile(h_, 0, 4, 0, nullptr, 0), CALDRENIX_E_NULL_BUFFER);
  EXPECT_EQ(UNICAMP_EF_UpdateFile(h_, 0, 4, 0, nullptr, 0), CALDRENIX_E_NULL_BUFFER);
  // The last word the card can address: sent (the card refuses it, its file is shorter).
  EXPECT_EQ(UNICAMP_EF_ReadFile(h_, 262140, 4, 0, buffer, 0), -1);
  // Offset 262140 is word 0xFFFF, carried in P1 and P2 as FF FF with Le 4.
  EXPECT_EQ(OnlyRequest(), (Bytes{0x46, 0x00, 0x01, 0x00, 0xB0, 0xFF, 0xFF, 0x04}));
}

TEST_F(UnicampTest, SelectAndOpenResults) {
  struct Case {
    Bytes answer;
    int result;
  } cases[] = {{{0x90, 0x00}, 0}, {{0x61, 0x05}, 0}, {{0x6A, 0x82}, -1}, {{0x69, 0x99}, -1}};
  for (const Case& c : cases) {
    card_->ScriptAnswer(c.answer);
    EXPECT_EQ(UNICAMP_DF_SelectFile(h_, kDirectory, 0), c.result);
    card_->ScriptAnswer(c.answer);
    EXPECT_EQ(UNICAMP_EF_SelectFile(h_, kFile, 0), c.result);
  }
  sim_.ClearLog();
  EXPECT_EQ(UNICAMP_DF_SelectFile(h_, 0x1234, 0), -1) << "no such file on the card";
  // Selecting a directory sends A4 with P1 01 and the two-byte identifier.
  EXPECT_EQ(OnlyRequest(), (Bytes{0x46, 0x00, 0x03, 0x00, 0xA4, 0x01, 0x00, 0x02, 0x12, 0x34}));
  sim_.RemoveCard(0);
  // With no card in the reader, opening fails because there is no answer to reset.
  EXPECT_EQ(UNICAMP_CardOpen(h_, kTimeoutMs), CALDRENIX_E_NO_ANSWER_TO_RESET);
  // A handle that was never opened fails with CALDRENIX_E_OPEN_FAILED.
  EXPECT_EQ(UNICAMP_CardOpen(0x7F1F, kTimeoutMs), CALDRENIX_E_OPEN_FAILED) << "no such channel";
}

}  // namespace
}  // namespace cardtest
