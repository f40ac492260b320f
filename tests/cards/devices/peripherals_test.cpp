// The reader's card slot, PIC device, display, keyboard and MPW9 device, end to end through the
// library against the simulated reader.
#include <gtest/gtest.h>

#include <memory>

#include "cards/caldrenix.h"
#include "sim/cards/processor_card.h"
#include "tests/cards/contactless/contactless_fixture.h"

namespace contactlesstest {
namespace {

// Runs the reader's slot, PIC, MPW9, display and keyboard calls through the library against the
// simulated reader. Each test checks the call's result, the bytes it leaves in the caller's
// buffer, and, through the ContactlessTest fixture, the requests the simulator received and the
// log text. CardSlotTest puts a processor card holding file 0x0101 into slot 0 before opening a
// DLE handle. The device tests open their own handle in DLE, packet or asynchronous mode. kOk is
// the result the slot and PIC calls return on success, kNoTag is what an open returns on an empty
// slot, and kT is the shared timeout.
constexpr int kT = kTimeoutMs;
constexpr int kOk = 100;
constexpr int kNoTag = 101;

class CardSlotTest : public ContactlessTest {
 protected:
  void SetUp() override {
    ContactlessTest::SetUp();
    card_ = std::make_shared<sim::ProcessorCard>();
    // The reads below depend on these five bytes: offset 1 onward gives 20 30 40, and the update
    // replaces only the first two.
    ASSERT_TRUE(card_->PutFile(0x0101, {0x10, 0x20, 0x30, 0x40, 0x50}));
    sim_.InsertCard(0, card_);
    h_ = OpenDle();
  }
  // Kept so the tests can check the card's file and power state directly, not only through
  // answers.
  std::shared_ptr<sim::ProcessorCard> card_;
  int h_ = 0;
};

TEST_F(CardSlotTest, ApdusThroughTheSlot) {
  EXPECT_EQ(ICC_Async_Open(h_, 0, kT), kOk);
  uint8_t atr[64] = {};
  EXPECT_EQ(ICC_Async_Atr(h_, 0, atr, kT), kOk);
  EXPECT_EQ(Bytes(atr, atr + 4), Bytes({0x3B, 0x02, 0x14, 0x50}));
  EXPECT_EQ(HCR_Status(h_, 0), kOk);
  // The status call is logged under the ICC_Status name, so the search looks for that text.
  EXPECT_NE(LogText().find("ICC_Status()=MIS_OK"), std::string::npos);

  // SELECT the file without FCI, then READ BINARY of three bytes from offset 1.
  uint8_t data[512] = {0x01, 0x01};
  // The buffer serves both ways: its first two bytes go out as the file identifier and come back
  // overwritten by the status word 90 00.
  EXPECT_EQ(ICC_In_Apdu(h_, 0x00, 0xA4, 0x00, 0x0C, 0x02, 2, data, kT), kOk);
  EXPECT_EQ(Bytes(data, data + 2), Bytes({0x90, 0x00}));
  // Three bytes from offset 1 are 20 30 40, followed in the same buffer by the status word, five
  // bytes in all.
  EXPECT_EQ(ICC_Out_Apdu(h_, 0x00, 0xB0, 0x00, 0x01, 0x03, 0x03, data, kT), kOk);
  EXPECT_EQ(Bytes(data, data + 5), Bytes({0x20, 0x30, 0x40, 0x90, 0x00}));
  // UPDATE BINARY through the combined exchange, read back through the HCR entry.
  uint8_t update[512] = {0xAA, 0xBB};
  // Writes AA BB at offset 0; the status word lands in the first two bytes of the same buffer.
  EXPECT_EQ(HCR_Exchange_Apdu(h_, 0x00, 0xD6, 0x00, 0x00, 0x02, 2, 7, update), kOk);
  EXPECT_EQ(Bytes(update, update + 2), Bytes({0x90, 0x00}));
  EXPECT_EQ(HCR_Out_Apdu(h_, 0x00, 0xB0, 0x00, 0x00, 0x05, 0x05, data), kOk);
  EXPECT_EQ(Bytes(data, data + 7), Bytes({0xAA, 0xBB, 0x30, 0x40, 0x50, 0x90, 0x00}));
  EXPECT_EQ(card_->File(0x0101), Bytes({0xAA, 0xBB, 0x30, 0x40, 0x50}));

  EXPECT_EQ(ICC_Async_Close(h_, 0, kT), kOk);
  // Closing the slot powers the card down.
  EXPECT_FALSE(card_->Powered());
  EXPECT_EQ(HCR_Eject(h_, 0), kOk);
  EXPECT_EQ(ICC_Async_Open(h_, 0, kT), kNoTag) << "the slot is empty after the eject";
}

class DeviceTest : public ContactlessTest {};

TEST_F(DeviceTest, PicSerialNumberKeyAndSignatures) {
  const int h = OpenDle();
  uint8_t serial[256] = {};
  EXPECT_EQ(HCR_PIC_GetSN(h, serial), kOk);
  EXPECT_EQ(Bytes(serial, serial + 8), Bytes({0x50, 0x49, 0x43, 0x00, 0x12, 0x34, 0x56, 0x78}));
  uint8_t key[256] = {};
  const Bytes block(8, 0x00);
  EXPECT_EQ(HCR_PIC_GetKey(h, 0, 0, 0, block.data(), key), kOk);
  EXPECT_EQ(Bytes(key, key + 8), Bytes(serial, serial + 8)) << "a zero block and parameters give the serial back";
  // Each selector row answers a frame of its own length.
  for (int selector = 1; selector <= 16; ++selector) {
    SCOPED_TRACE(selector);
    uint8_t result[256];
    std::fill(std::begin(result), std::end(result), 0xEE);
    // result is filled with 0xEE so the first byte the call leaves alone shows up. The length
    // comes from the second byte of the request just sent: if that byte is 10, result[7] changes
    // and result[8] keeps 0xEE.
    EXPECT_EQ(HCR_PIC_VerifySign(h, selector, Bytes(100, 0x01).data(), result), kOk);
    const Bytes answer = LastRequest();
    const int length = answer[1];
    EXPECT_EQ(result[length - 2], 0xEE) << "payload of L - 2 bytes";
    EXPECT_NE(result[length - 3], 0xEE);
  }
  Bytes data(100, 0x01);
  data[1] = 2;
  uint8_t result[256] = {};
  EXPECT_EQ(HCR_PIC_ValSign(h, 1, data.data(), result), kOk);
  EXPECT_EQ(result[0], 0x54) << "the payload counts up from the code of row 10";
  uint8_t port = 0x33;
  // The byte written through the port exchange comes back unchanged, and ICC_MIFS_Get_Port then
  // reads the same 0x33.
  EXPECT_EQ(HCR_ExchangePort(h, 0x0102, &port, 1), kOk);
  EXPECT_EQ(port, 0x33);
  uint8_t read = 0;
  EXPECT_EQ(ICC_MIFS_Get_Port(h, &read, kT), kOk);
  EXPECT_EQ(read, 0x33);
  EXPECT_EQ(HCR_PIC_Reset(h, 0), kOk);
}

TEST_F(DeviceTest, Mpw9WritesReadsPunchesAndMoves) {
  const int h = OpenDle();
  int length = -1;
  uint8_t data[256] = {};
  // Before any write the device answers four bytes, and the call sets length to match.
  EXPECT_EQ(ICC_MPW9_Read(h, 0, &length, data, kT), kOk);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(Bytes(data, data + 4), Bytes({'M', 'P', 'W', '9'}));
  const Bytes text = {'t', 'i', 'c', 'k', 'e', 't'};
  EXPECT_EQ(ICC_MPW9_Write(h, static_cast<int>(text.size()), text.data(), kT), kOk);
  EXPECT_EQ(ICC_MPW9_Read(h, 0, &length, data, kT), kOk);
  EXPECT_EQ(Bytes(data, data + length), text);
  EXPECT_EQ(ICC_MPW9_Punch(h, 0x0102, kT), kOk);
  EXPECT_EQ(ICC_MPW9_Move(h, 3, kT), kOk);
  // The log holds one entry per call in call order, concatenated without separators.
  EXPECT_EQ(LogText(),
            "ICC_MPW9_Read()=MIS_OKICC_MPW9_Write()=MIS_OKICC_MPW9_Read()=MIS_OKICC_MPW9_Punch()=MIS_OKICC_MPW9_Move()=MIS_OK");
}

TEST_F(DeviceTest, DisplayAndKeyboard) {
  const int h = Open(0);  // packet mode
  EXPECT_EQ(ICC_DI_Open(h, kT), 0);
  uint8_t text[CALDRENIX_ANSWER_SIZE] = {'H', 'E', 'L', 'L', 'O'};
  EXPECT_EQ(ICC_DI_Write(h, text, 5, kT), 1);
  EXPECT_EQ(sim_.DisplayText(0), "HELLO");
  // The request is a leading byte, the text length, then the text; the command below uses the same
  // layout with another leading byte.
  EXPECT_EQ(LastRequest(), Bytes({0x13, 0x05, 'H', 'E', 'L', 'L', 'O'}));
  uint8_t command[CALDRENIX_ANSWER_SIZE] = {0x41, 0x42, 0x43};
  EXPECT_EQ(ICC_DI_Cmd(h, command, 3, kT), 1);
  EXPECT_EQ(LastRequest(), Bytes({0x11, 0x03, 0x41, 0x42, 0x43}));
  EXPECT_EQ(ICC_DI_Close(h, kT), 0);

  // Each keyboard open returns one queued key in the order pressed, and 0 once none is left.
  EXPECT_EQ(ICC_KB_Open(h, kT), 0) << "no key pressed";
  sim_.PressKeys(0, {'7', '#'});
  EXPECT_EQ(ICC_KB_Open(h, kT), '7');
  EXPECT_EQ(ICC_KB_Open(h, kT), '#');
  EXPECT_EQ(ICC_KB_Open(h, kT), 0);
  EXPECT_EQ(ICC_KB_Close(h, kT), 0);
  EXPECT_EQ(LogText(), "") << "display and keyboard log nothing";

  // A bare acknowledgement: close reports 0, open reports 0 (no byte was delivered).
  sim_.ScriptPacketAnswer(0, {0x00});
  EXPECT_EQ(ICC_DI_Close(h, kT), 0);
  sim_.ScriptPacketAnswer(0, {0x00});
  EXPECT_EQ(ICC_KB_Open(h, kT), 0);
  // An answer of another type is no acknowledgement.
  sim_.ScriptPacketAnswer(0, {0x31, 0x00});
  EXPECT_EQ(ICC_DI_Close(h, kT), -3);
}

// On an asynchronous channel the collecting call of a close is not 0, so a caller polling until the
// result is not 0 stops there instead of sending the command again.
TEST_F(DeviceTest, AsynchronousKeyboardCloseIsCollectedOnce) {
  const int h = Open(BREVON_FLAG_ASYNC);
  // The first call sends the command and returns 0 while the answer is pending.
  EXPECT_EQ(ICC_KB_Close(h, kT), 0);
  EXPECT_EQ(PollUntilAnswered([&] { return ICC_KB_Close(h, kT); }, 2000), 1);
  // Only one request was sent although the close was called repeatedly, so the collecting calls
  // did not resend it.
  EXPECT_EQ(Requests().size(), 1u);
  uint8_t text[CALDRENIX_ANSWER_SIZE] = {'A'};
  // The display write follows the same pattern: 0 while pending, 1 when collected, and the text
  // shown once.
  EXPECT_EQ(ICC_DI_Write(h, text, 1, kT), 0);
  EXPECT_EQ(PollUntilAnswered([&] { return ICC_DI_Write(h, text, 1, kT); }, 2000), 1);
  EXPECT_EQ(sim_.DisplayText(0), "A");
}

}  // namespace
}  // namespace contactlesstest
