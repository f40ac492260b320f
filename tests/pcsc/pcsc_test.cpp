// The PC/SC exports against a real pcscd, its virtual reader and the project's processor card.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "tests/pcsc/pcsc_fixture.h"

namespace pcsctest {
namespace {

using ::testing::HasSubstr;

// Drives the PCSC_ calls through the PcscTest fixture, whose reader at kSlot0 holds the
// ProcessorCard card_ and whose reader at kSlot1 has no card. Exchange returns an Exchanged
// holding the call's result, the data, sw1, sw2 and Sw(). Each test opens a handle, sends
// commands, and checks both the return code and what the card logged through Commands() and
// Resets(). The codes seen are 0 for success, -2 when the reader has no card, -1 when not
// connected or when the call fails, and 1 from PCSC_Close. Tests expecting -1 capture stderr,
// because that path prints an error line.
constexpr uint8_t kT0Atr[] = {0x3B, 0x02, 0x14, 0x50};
// T=0 and T=1 offered (TD1 = 80: T=0 and TD2 follows; TD2 = 01: T=1), with its check byte.
constexpr uint8_t kDualAtr[] = {0x3B, 0x80, 0x80, 0x01, 0x01};

// Builds the two-byte big-endian file identifier that SELECT takes as its data: 0x0101 gives
// {0x01, 0x01}.
Bytes SelectFile(uint16_t id) { return {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)}; }

// With no card, PCSC_Open still returns 0, every card operation returns -2, and PCSC_Close returns
// 1, the same value it returns for a slot that has a card.
TEST_F(PcscTest, EmptyReaderOpensButHasNoCard) {
  EXPECT_EQ(PCSC_Open(kSlot1), 0) << "no card: nothing to connect to";
  EXPECT_EQ(Exchange(kSlot1, 0x00, 0x84, 0, 0, {}, 8).result, -2);
  uint8_t atr[36];
  EXPECT_EQ(PCSC_Reset(kSlot1, atr), -2);
  EXPECT_EQ(PCSC_Off(kSlot1), -2);
  EXPECT_EQ(PCSC_Close(kSlot1), 1);
}

// Each of the three handles must reach the card opened through kSlot0 and get 8 challenge bytes
// with 9000.
TEST_F(PcscTest, HandlesWithTheSameLowBitsReachTheSameReader) {
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  for (int handle : {32, 40, 0x10000 | 48}) {
    Exchanged e = Exchange(handle, 0x00, 0x84, 0, 0, {}, 8);
    EXPECT_EQ(e.result, 0) << handle;
    EXPECT_EQ(e.Sw(), 0x9000) << handle;
    EXPECT_EQ(e.data.size(), 8u) << handle;
  }
  // Exactly three commands in the log means one per handle: none was refused and none was sent
  // twice.
  EXPECT_EQ(card_->Commands().size(), 3u);
}

// What the card receives for each combination of lc and le.
TEST_F(PcscTest, CommandShapeFollowsLcAndLe) {
  // what labels a failure, dataIn and le are what Exchange is given, and sent is the exact byte
  // string the card must log.
  struct Case {
    const char* what;
    Bytes dataIn;
    int le;
    Bytes sent;
  } cases[] = {
      {"lc 0, le 0: the four header bytes", {}, 0, {0x00, 0xA4, 0x00, 0x0C}},
      {"lc 3, le 0: header, Lc and the data", {0x01, 0x02, 0x03}, 0, {0x00, 0xA4, 0x00, 0x0C, 0x03, 0x01, 0x02, 0x03}},
      {"le 4: header and Le", {}, 4, {0x00, 0xA4, 0x00, 0x0C, 0x04}},
      {"lc 2 and le 4: sent as header and Le, without the data", {0x3F, 0x00}, 4, {0x00, 0xA4, 0x00, 0x0C, 0x04}},
      {"le 0x104: Le is its low byte", {}, 0x104, {0x00, 0xA4, 0x00, 0x0C, 0x04}},
  };
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  for (const Case& c : cases) {
    // The log is cleared for each case, so only this case's command is compared.
    card_->ClearLog();
    // The scripted 9000 fixes the answer, so the card's own handling of SELECT with this data
    // cannot affect the result.
    card_->ScriptAnswer({0x90, 0x00});
    Exchanged e = Exchange(kSlot0, 0x00, 0xA4, 0x00, 0x0C, c.dataIn, c.le);
    EXPECT_EQ(e.result, 0) << c.what;
    ASSERT_EQ(card_->Commands().size(), 1u) << c.what;
    EXPECT_EQ(card_->Commands()[0], c.sent) << c.what;
  }
}

// The link hands back every status word as it came, for the caller to act on.
TEST_F(PcscTest, StatusWordsComeBackUninterpreted) {
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  // scripted is the whole reply from the card with the status word last; sw and data are what
  // Exchange must split it into.
  struct Case {
    Bytes scripted;
    int le;
    uint16_t sw;
    Bytes data;
  } cases[] = {
      {{0x61, 0x10}, 0, 0x6110, {}},
      {{0x6C, 0x08}, 16, 0x6C08, {}},
      {{0x6A, 0x82}, 0, 0x6A82, {}},
      {{0xAA, 0xBB, 0x62, 0x82}, 4, 0x6282, {0xAA, 0xBB}},
  };
  // The log is not cleared between cases, and each scripted answer serves the next command. Worked
  // case: AA BB 62 82 with le 4 gives the data AA BB and the status 6282. The result stays 0 even
  // for 61xx, 6Cxx and 6A82.
  for (const Case& c : cases) {
    card_->ScriptAnswer(c.scripted);
    Exchanged e = Exchange(kSlot0, 0x00, 0xB0, 0, 0, {}, c.le);
    EXPECT_EQ(e.result, 0) << std::hex << c.sw;
    EXPECT_EQ(e.Sw(), c.sw);
    EXPECT_EQ(e.data, c.data);
  }
}

// Uses the card's own file handling across the link. SELECT with P2 00 holds the file's
// description, GET RESPONSE with the wrong Le is answered 6C plus the held count, and the right
// count then returns the description.
TEST_F(PcscTest, ProcessorCardFileCommands) {
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  Exchanged select = Exchange(kSlot0, 0x00, 0xA4, 0x00, 0x00, SelectFile(0x0101), 0);
  ASSERT_EQ(select.result, 0);
  ASSERT_EQ(select.sw1, 0x61) << "the file's description waits for GET RESPONSE";
  Exchanged tooLong = Exchange(kSlot0, 0x00, 0xC0, 0, 0, {}, 0x40);
  ASSERT_EQ(tooLong.result, 0);
  // If SELECT answered 61 1E, the expected status here is 6C1E.
  EXPECT_EQ(tooLong.Sw(), 0x6C00 | select.sw2) << "the card names the right count";
  Exchanged fci = Exchange(kSlot0, 0x00, 0xC0, 0, 0, {}, select.sw2);
  EXPECT_EQ(fci.Sw(), 0x9000);
  ASSERT_EQ(fci.data.size(), select.sw2);
  EXPECT_EQ(fci.data[0], 0x62) << "a file control information template";

  // P2 0C selects without holding a description, so the answer is 9000 straight away.
  ASSERT_EQ(Exchange(kSlot0, 0x00, 0xA4, 0x00, 0x0C, SelectFile(0x0101), 0).Sw(), 0x9000);
  // P1 and P2 together give offset 0x0004, and the card returns bytes 4, 5, 6, 7 from there.
  Exchanged read = Exchange(kSlot0, 0x00, 0xB0, 0x00, 0x04, {}, 4);
  EXPECT_EQ(read.Sw(), 0x9000);
  EXPECT_EQ(read.data, (Bytes{4, 5, 6, 7}));
  // Overwrites three bytes at offset 5. The five-byte read from offset 4 then shows them between
  // the untouched bytes 4 and 8.
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0xD6, 0x00, 0x05, {0xAA, 0xBB, 0xCC}, 0).Sw(), 0x9000);
  read = Exchange(kSlot0, 0x00, 0xB0, 0x00, 0x04, {}, 5);
  EXPECT_EQ(read.data, (Bytes{4, 0xAA, 0xBB, 0xCC, 8}));
  // Offset 0x0C with Le 8 is answered 6C04 instead of a short read, so the file ends at 12 + 4 =
  // 16 bytes.
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0xB0, 0x00, 0x0C, {}, 8).Sw(), 0x6C04) << "only four bytes left";

  // Two 8-byte GET CHALLENGE answers must differ, so the card does not replay its random bytes.
  Exchanged first = Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8);
  Exchanged second = Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8);
  EXPECT_EQ(first.data.size(), 8u);
  EXPECT_NE(first.data, second.data) << "a new challenge every time";
}

TEST_F(PcscTest, ResetGivesTheAtrAndKeepsTheConnection) {
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  // The count is read after the open, so the check below counts only this reset, whatever the open
  // did.
  const int resets = card_->Resets();
  uint8_t atr[36] = {};
  // PCSC_Reset fills atr and returns the ATR's length, which is 4 for kT0Atr.
  ASSERT_EQ(PCSC_Reset(kSlot0, atr), static_cast<int>(sizeof kT0Atr));
  EXPECT_EQ(Bytes(atr, atr + sizeof kT0Atr), Bytes(std::begin(kT0Atr), std::end(kT0Atr)));
  EXPECT_GT(card_->Resets(), resets) << "the card was reset";
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x9000) << "still connected";
}

// The protocol comes from the ATR: a T=0-only card and one offering T=1 both answer.
TEST_F(PcscTest, ProtocolFollowsTheAtr) {
  // The dual-protocol ATR goes first, then kT0Atr. For each one, the handle is closed and the card
  // pulled before SetAtr, then the card is put back and reopened. Both cards must answer GET
  // CHALLENGE and give their own ATR back from PCSC_Reset.
  for (const Bytes& atr : {Bytes(std::begin(kDualAtr), std::end(kDualAtr)), Bytes(std::begin(kT0Atr), std::end(kT0Atr))}) {
    PCSC_Close(kSlot0);
    Pull();
    ASSERT_TRUE(card_->SetAtr(atr));
    Insert();
    ASSERT_EQ(PCSC_Open(kSlot0), 0);
    Exchanged e = Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.Sw(), 0x9000);
    uint8_t read[36] = {};
    EXPECT_EQ(PCSC_Reset(kSlot0, read), static_cast<int>(atr.size()));
    EXPECT_EQ(Bytes(read, read + atr.size()), atr);
  }
}

// After PCSC_Off the handle is not connected: an exchange returns -1, prints the error line, and
// sends nothing to the card. The next PCSC_Open powers the card up again, which counts as one more
// reset.
TEST_F(PcscTest, PowerOffForgetsTheConnection) {
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  const int resets = card_->Resets();
  EXPECT_EQ(PCSC_Off(kSlot0), 0);
  // seen is the number of commands logged so far, so the failed exchange must add none.
  const size_t seen = card_->Commands().size();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).result, -1) << "not connected";
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Erro no ISO_APDU: "));
  EXPECT_EQ(card_->Commands().size(), seen);
  // The reader's power-off message has no reply; the new connection's messages come after it.
  EXPECT_EQ(PCSC_Open(kSlot0), 0);
  EXPECT_EQ(card_->Resets(), resets + 1) << "powered off, so the new connection powered it up again";
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x9000);
}

// Both closes return 1, but only the first disconnects and resets the card. After that, an
// exchange fails with -1 and prints a line naming the command's fields.
TEST_F(PcscTest, CloseDisconnectsWithAResetAndForgetsTheHandle) {
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  const int resets = card_->Resets();
  EXPECT_EQ(PCSC_Close(kSlot0), 1);
  EXPECT_EQ(PCSC_Close(kSlot0), 1) << "nothing left to disconnect";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).result, -1);
  std::string box = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(box, HasSubstr(": Erro no ISO_APDU: "));
  // ins is printed in hex (0x84 shows as 84), and the other fields appear as they were given.
  EXPECT_THAT(box, HasSubstr("(cla=0 ins=84 p1=0 p2=0 lc=0 le=8)"));
  EXPECT_EQ(PCSC_Open(kSlot0), 0) << "a new connection";
  // The reset of a disconnect has no reply; the new connection's messages come after it.
  EXPECT_EQ(card_->Resets(), resets + 1) << "the first close reset the card, the second did nothing";
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x9000);
}

// After the card is removed, the first exchange may reach the reader before or after it notices,
// so both -1 and -2 pass. Once WaitForCard sees the slot empty, card calls return -2, while
// PCSC_Open still returns 0.
TEST_F(PcscTest, CardPulledAndPutBack) {
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  ASSERT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).result, 0);
  slot_->Remove();
  ::testing::internal::CaptureStderr();
  const int right = Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).result;
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(right == -1 || right == -2) << right << ": gone, noticed or not yet";
  // Waiting until the reader reports no card keeps the -2 checks below from racing the removal.
  ASSERT_TRUE(WaitForCard(kReader0, false));
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).result, -2);
  uint8_t atr[36];
  EXPECT_EQ(PCSC_Reset(kSlot0, atr), -2);
  EXPECT_EQ(PCSC_Open(kSlot0), 0) << "no card";

  // After the card is put back, a new Open must connect to it.
  Insert();
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x9000) << "the card put back is connected again";
}

// PullOnNextCommand takes the card out while the next command is in flight, so the transmission
// itself fails with -1 rather than returning the no-card -2.
TEST_F(PcscTest, CardPulledInTheMiddleOfAnExchange) {
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  slot_->PullOnNextCommand();
  ::testing::internal::CaptureStderr();
  Exchanged e = Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8);
  std::string box = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(e.result, -1) << "the transmission failed";
  EXPECT_THAT(box, HasSubstr("Erro no ISO_APDU: "));
  ASSERT_TRUE(WaitForCard(kReader0, false));
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).result, -2);
  Insert();
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x9000);
}

// Arguments are checked before anything is sent. Handle 0, lc outside 0..255, lc with a null data
// pointer, and a null output buffer each return -1, and the card's log stays empty. lc 255 is
// accepted as the edge of the range.
TEST_F(PcscTest, ArgumentsThatMakeNoCommandAreRefused) {
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  uint8_t data[300] = {};
  uint8_t out[16];
  uint8_t sw[2];
  uint16_t length = 0;
  EXPECT_EQ(PCSC_ExchangeAPDU(0, 0, 0x84, 0, 0, 0, nullptr, 8, &length, out, sw), -1) << "handle 0";
  EXPECT_EQ(PCSC_ExchangeAPDU(kSlot0, 0, 0xD6, 0, 0, 256, data, 0, &length, out, sw), -1) << "Lc holds 255";
  EXPECT_EQ(PCSC_ExchangeAPDU(kSlot0, 0, 0xD6, 0, 0, -1, data, 0, &length, out, sw), -1);
  EXPECT_EQ(PCSC_ExchangeAPDU(kSlot0, 0, 0xD6, 0, 0, 3, nullptr, 0, &length, out, sw), -1) << "no data";
  EXPECT_EQ(PCSC_ExchangeAPDU(kSlot0, 0, 0x84, 0, 0, 0, nullptr, 8, &length, nullptr, sw), -1) << "no output";
  EXPECT_TRUE(card_->Commands().empty()) << "nothing reached the card";
  EXPECT_EQ(PCSC_ExchangeAPDU(kSlot0, 0, 0xD6, 0, 0, 255, data, 0, &length, out, sw), 0) << "the longest Lc";
}

// A card that answers more than was asked for cannot write past the caller's buffer.
TEST_F(PcscTest, LongerAnswerThanAskedIsAFailure) {
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  Bytes tooMuch(20, 0xEE);
  tooMuch.push_back(0x90);
  tooMuch.push_back(0x00);
  // Twenty data bytes plus 9000 answer a request for Le 8. out holds only 8 data bytes and 2
  // status bytes, so the answer cannot fit.
  card_->ScriptAnswer(tooMuch);
  uint8_t out[8 + 2] = {};
  uint8_t sw[2];
  uint16_t length = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(PCSC_ExchangeAPDU(kSlot0, 0, 0xB0, 0, 0, 0, nullptr, 8, &length, out, sw), -1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x9000) << "the reader is still usable";
}

// Slot 37 has no reader. Reset prints the service's SCARD_E_UNKNOWN_READER on stderr and returns
// -1, and power-off and exchange also return -1.
TEST_F(PcscTest, ResetOnASlotWithoutReaderShowsTheServiceError) {
  uint8_t atr[36];
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(PCSC_Reset(37, atr), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR!: Não foi possível estabelecer o contexto. SCARD_E_UNKNOWN_READER\n");
  EXPECT_EQ(PCSC_Off(37), -1);
  EXPECT_EQ(Exchange(37, 0x00, 0x84, 0, 0, {}, 8).result, -1);
}

// The APDU lines go to the trace of the handle's channel when one is open with a window.
TEST_F(PcscTest, ExchangesAreTracedOnTheChannelOfTheHandle) {
  // A private folder for the trace files, passed through the trace-folder variable, so the test
  // writes nowhere else.
  char folder[] = "/tmp/pcsc-trace-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("BREVON_TRACE_DIR", folder, 1);
  const int h = ICC_OpenChannel(0, 33, 0, 0);  // port 33: reader slot 1, CH=1
  // Port 32 is reader slot 0, and the handle carries 0x10000 above the port. PCSC_Open accepts
  // that handle as the slot.
  const int h0 = ICC_OpenChannel(0, 32, 0, 0);
  ASSERT_EQ(h0, 0x10000 | 32);
  ASSERT_EQ(PCSC_Open(h0), 0);
  Exchange(h0, 0x00, 0x84, 0, 0, {}, 4);  // trace still off: nothing written
  // From here on, each exchange on h0 writes a separator naming the channel, then a command line
  // and a status line.
  ICC_TraceWin(h0, 1);
  ASSERT_EQ(Exchange(h0, 0x00, 0xA4, 0x00, 0x0C, SelectFile(0x0101), 0).Sw(), 0x9000);
  ASSERT_EQ(Exchange(h0, 0x00, 0xB0, 0x00, 0x00, {}, 3).Sw(), 0x9000);
  // SELECT with no data is answered 6700, and the trace still writes LC=00 with an empty data
  // field.
  ASSERT_EQ(Exchange(h0, 0x00, 0xA4, 0x00, 0x0C, {}, 0).Sw(), 0x6700);
  ICC_TraceWin(h, 1);
  // h's reader has no card, so the exchange returns -2 and no channel block is written to the port
  // 33 file.
  EXPECT_EQ(Exchange(h, 0x00, 0x84, 0, 0, {}, 4).result, -2);
  ICC_CloseChannel(h0);
  ICC_CloseChannel(h);

  // Reads a port's whole trace file; a file that was never created reads as an empty string.
  auto read = [&](int port) {
    std::ifstream in(std::string(folder) + "/brevon-trace-COM" + std::to_string(port) + ".txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Le is written as LE=03, a read's data follows the status word on the SW line, and a command's
  // data goes on the command line.
  const std::string expected =
      "........................[CH=0]........................\n"
      "CLA=00 INS=A4 P1=00 P2=0C LC=02 DATA=0101\n"
      "SW=9000\n"
      "........................[CH=0]........................\n"
      "CLA=00 INS=B0 P1=00 P2=00 LE=03\n"
      "SW=9000 DATA=000102\n"
      "........................[CH=0]........................\n"
      "CLA=00 INS=A4 P1=00 P2=0C LC=00 \n"
      "SW=6700\n";
  const std::string trace = read(32);
  EXPECT_THAT(trace, HasSubstr(expected));
  EXPECT_EQ(trace.find("INS=84"), std::string::npos) << "written before the window was opened";
  EXPECT_EQ(read(33).find("CH="), std::string::npos) << "no card: nothing traced";
  // Removes the folder and unsets the variable, so later tests see neither.
  std::filesystem::remove_all(folder);
  unsetenv("BREVON_TRACE_DIR");
}

}  // namespace
}  // namespace pcsctest
