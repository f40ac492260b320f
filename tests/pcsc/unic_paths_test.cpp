// UNICID and UNICAMP on both paths: the same script against twin cards, once in the simulated
// serial reader's slot (0x46 records) and once in pcscd's virtual reader.
#include <array>
#include <memory>
#include <vector>

#include "cards/caldrenix.h"
#include "sim/cards/unicamp_card.h"
#include "sim/cards/unicid_card.h"
#include "tests/pcsc/pcsc_fixture.h"

namespace pcsctest {
namespace {

// Runs one script of card-library calls down two paths, the simulated serial reader on port 6 and
// pcscd's virtual reader, each with its own newly made twin card. It checks that both paths return
// the same results, read back the same bytes and leave the same file. PathsTest builds the pcscd
// card in its NewCard override and the serial card in SetUp, both from the subclass's Make. Each
// Run records every call's return value in order into an Outcome and scripts bad answers on its
// card between calls.
constexpr int kTimeoutMs = 2000;
constexpr int kSerialPort = 6;

// Consecutive byte values starting at from and wrapping at 256: Counting(0x30, 3) is 30 31 32.
Bytes Counting(uint8_t from, size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(from + i);
  return bytes;
}

// What a script gives on one path: the result of each call, and what the reads delivered.
struct Outcome {
  std::vector<int> results;
  Bytes read;
};

// Two cards made by `make`: one for pcscd's reader, its twin for the serial reader.
template <typename CardType>
class PathsTest : public PcscTest {
 protected:
  // Keeps the card handed to pcscd's reader, so Run can script it and the test can compare its
  // file.
  std::shared_ptr<sim::ProcessorCard> NewCard() override {
    pcscCard_ = Make();
    return pcscCard_;
  }
  // Base setup runs first and the serial twin starts after it. TearDown stops the serial reader
  // before the base teardown, in the reverse order.
  void SetUp() override {
    PcscTest::SetUp();
    serialCard_ = Make();
    serial_.Start(kSerialPort, serialCard_);
  }
  void TearDown() override {
    serial_.Stop();
    PcscTest::TearDown();
  }
  virtual std::shared_ptr<CardType> Make() = 0;

  SerialReader serial_;
  std::shared_ptr<CardType> pcscCard_, serialCard_;
};

constexpr uint16_t kUnicidDirectory = 0x7F10, kUnicidFile = 0x6F01;
constexpr std::array<uint8_t, 8> kUnicidKey = {0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73};

class UnicidPathsTest : public PathsTest<sim::UnicidCard> {
 protected:
  std::shared_ptr<sim::UnicidCard> Make() override {
    auto card = std::make_shared<sim::UnicidCard>();
    // Both twins start with 128 bytes of 0xEE in the same file.
    card->PutFile(kUnicidDirectory, kUnicidFile, Bytes(128, 0xEE));
    return card;
  }

  // Results in order: card present, open, both selects, the default key and the first update all
  // give 0. Once the card's key changes, an update under the default key gives -1, which is the
  // one refused code. After key 77 is activated, the 40-byte update and read give 0.
  static Outcome Run(int channel, sim::UnicidCard& card) {
    Outcome o;
    auto record = [&](int result) { o.results.push_back(result); };
    const Bytes data = Counting(0x30, 40);
    uint8_t read[40 + 1] = {};
    record(UNICID_CardPresent(channel, kTimeoutMs));
    record(UNICID_CardOpen(channel, kTimeoutMs));
    record(UNICID_DF_SelectFile(channel, kUnicidDirectory, 0));
    record(UNICID_EF_SelectFile(channel, kUnicidFile, 0));
    record(UNICID_KeyActive(0, 0, 0));
    record(UNICID_EF_UpdateFile(channel, 3, 3, 0x0102, data.data(), 0));  // the default key
    card.SetKey(kUnicidKey);
    record(UNICID_EF_UpdateFile(channel, 8, 8, 0x0102, data.data(), 0));  // refused: not the card's key
    record(UNICID_KeyActive(0, 77, 0));
    record(UNICID_EF_UpdateFile(channel, 16, 40, 0x0203, data.data(), 0));
    record(UNICID_EF_ReadFile(channel, 16, 40, 0, read, 0));
    // A scripted 61 10 answer to SELECT still counts as success (0).
    card.ScriptAnswer({0x61, 0x10});
    record(UNICID_EF_SelectFile(channel, kUnicidFile, 0));
    // Five data bytes answer a read of four, so the call returns -1. read + 40 is the 41st byte,
    // outside the 40 that are compared.
    card.ScriptAnswer(Bytes{1, 2, 3, 4, 5, 0x90, 0x00});
    record(UNICID_EF_ReadFile(channel, 0, 4, 0, read + 40, 0));  // one byte too many
    record(UNICID_EF_ReadFile(channel, 0, 40, 0, nullptr, 0));
    record(UNICID_CardClose(channel, kTimeoutMs));
    o.read.assign(read, read + 40);
    return o;
  }
};

TEST_F(UnicidPathsTest, SameScriptSameResultsOnBothPaths) {
  // Key 77 is loaded once, before either path runs, and each Run activates it.
  ASSERT_EQ(UNICID_KeyLoad(0, kUnicidKey.data(), 77, 0), 0);
  const Outcome throughReader = Run(serial_.channel(), *serialCard_);
  const Outcome throughPcsc = Run(kSlot0, *pcscCard_);
  const std::vector<int> expected = {0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, CALDRENIX_E_NULL_BUFFER};
  EXPECT_EQ(std::vector<int>(throughReader.results.begin(), throughReader.results.end() - 1), expected);
  // All but the close, which is CCD_Close's (0 from the reader, PCSC_Close's 1).
  EXPECT_EQ(std::vector<int>(throughPcsc.results.begin(), throughPcsc.results.end() - 1), expected);
  EXPECT_EQ(throughReader.read, Counting(0x30, 40));
  EXPECT_EQ(throughPcsc.read, throughReader.read);
  // The two cards' files must end the same, byte for byte.
  EXPECT_EQ(pcscCard_->File(kUnicidDirectory, kUnicidFile), serialCard_->File(kUnicidDirectory, kUnicidFile));
  EXPECT_EQ(pcscCard_->RefusedCodes(), 1);
  EXPECT_EQ(serialCard_->RefusedCodes(), 1);
}

constexpr uint16_t kUnicampDirectory = 0x7F20, kUnicampFile = 0x6F02;
constexpr std::array<uint8_t, 16> kUnicampKey = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                                 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F};

class UnicampPathsTest : public PathsTest<sim::UnicampCard> {
 protected:
  std::shared_ptr<sim::UnicampCard> Make() override {
    auto card = std::make_shared<sim::UnicampCard>();
    card->SetKey(2, kUnicampKey);
    card->SetCode(1, {'1', '2', '3', '4', '5', '6', '7', '8'});
    card->PutFile(kUnicampDirectory, kUnicampFile, Bytes(256, 0xEE));
    return card;
  }

  // Open, key 2, code 9, both selects, and the 70-byte update and read give 0. 33 bytes for 32
  // give -1. An unmatchable cryptogram while activating key 3 gives CALDRENIX_E_CRYPTOGRAM, and
  // key 2's session stays, so the last update gives 0.
  static Outcome Run(int channel, sim::UnicampCard& card) {
    Outcome o;
    auto record = [&](int result) { o.results.push_back(result); };
    const Bytes data = Counting(0x30, 70);
    // The oversize read lands at read + 70, and only the first 70 bytes are compared.
    uint8_t read[70 + 32] = {};
    record(UNICAMP_CardOpen(channel, kTimeoutMs));  // ends the sessions of the other path's card
    record(UNICAMP_KeyActive(channel, 2, 0));
    record(UNICAMP_KeyActive(channel, 9, 0));
    record(UNICAMP_DF_SelectFile(channel, kUnicampDirectory, 0));
    record(UNICAMP_EF_SelectFile(channel, kUnicampFile, 0));
    record(UNICAMP_EF_UpdateFile(channel, 8, 70, 0, data.data(), 0));
    record(UNICAMP_EF_ReadFile(channel, 8, 70, 0, read, 0));
    // Thirty-five bytes of 0x90: 33 data bytes plus the status 9090, one byte more than the 32
    // asked for.
    card.ScriptAnswer(Bytes(33 + 2, 0x90));
    record(UNICAMP_EF_ReadFile(channel, 0, 32, 0, read + 70, 0));  // 33 bytes for 32
    card.ScriptPendingResponse(Counting(0, 12));                   // a cryptogram that cannot match
    record(UNICAMP_KeyActive(channel, 3, 0));
    record(UNICAMP_EF_UpdateFile(channel, 0, 4, 0, data.data(), 0));  // still key 2's session
    record(UNICAMP_CardClose(channel, kTimeoutMs));
    o.read.assign(read, read + 70);
    return o;
  }
};

TEST_F(UnicampPathsTest, SameScriptSameResultsOnBothPaths) {
  ASSERT_EQ(UNICAMP_KeyLoad(0, kUnicampKey.data(), 2, 0), 0);
  ASSERT_EQ(UNICAMP_KeyLoad(0, kUnicampKey.data(), 3, 0), 0);
  // Sixteen bytes: the eight digits set, the rest zero.
  const uint8_t code[16] = {'1', '2', '3', '4', '5', '6', '7', '8'};
  ASSERT_EQ(UNICAMP_KeyLoad(0, code, 9, 0), 0);
  const Outcome throughReader = Run(serial_.channel(), *serialCard_);
  const Outcome throughPcsc = Run(kSlot0, *pcscCard_);
  const std::vector<int> expected = {0, 0, 0, 0, 0, 0, 0, -1, CALDRENIX_E_CRYPTOGRAM, 0};
  EXPECT_EQ(std::vector<int>(throughReader.results.begin(), throughReader.results.end() - 1), expected);
  // All but the close, which is CCD_Close's (0 from the reader, PCSC_Close's 1).
  EXPECT_EQ(std::vector<int>(throughPcsc.results.begin(), throughPcsc.results.end() - 1), expected);
  EXPECT_EQ(throughReader.read, Counting(0x30, 70));
  EXPECT_EQ(throughPcsc.read, throughReader.read);
  EXPECT_EQ(pcscCard_->File(kUnicampDirectory, kUnicampFile), serialCard_->File(kUnicampDirectory, kUnicampFile));
  EXPECT_EQ(pcscCard_->RefusedCodes(), 0);
}

}  // namespace
}  // namespace pcsctest
