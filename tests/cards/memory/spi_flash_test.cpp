// SPI flash cards: the flash command encoder, the three-record packets the reader receives, pages
// written through a buffer and read back, the answer that decides, refusals, and the card's image.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "cards/caldrenix.h"
#include "cards/memory/spi_flash.h"
#include "sim/cards/spi_flash_card.h"
#include "sim/console.h"
#include "tests/cards/core/card_fixture.h"
#include "tests/cards/test_bytes.h"

namespace cardtest {
namespace {

using testbytes::Concat;
using testbytes::Sequence;

// Each SPI packet wraps its transfer record between two copies of one framing record. The card
// answers this record as chip select, as the card test below shows. The read and write framings
// differ only in their fifth byte, 0x3B against 0x7B.
const Bytes kReadFraming = {0x40, 0x05, 0x01, 0x00, 0x3B, 0x00, 0x00};
const Bytes kWriteFraming = {0x40, 0x05, 0x01, 0x00, 0x7B, 0x00, 0x00};

// ReadPacket and WritePacket build the whole request expected for one call: framing, transfer,
// framing. A test therefore compares the packet exactly while stating only the transfer record.
Bytes ReadPacket(Bytes transfer) { return Concat({kReadFraming, transfer, kReadFraming}); }
Bytes WritePacket(Bytes transfer) { return Concat({kWriteFraming, transfer, kWriteFraming}); }

TEST(SpiFlashEncoderTest, CommandBytesAndLengths) {
  struct Case {
    const char* what;
    int opcode, page, byte;
    Bytes bytes;
  };
  // An empty row means the encoder refuses the opcode. The address bytes carry the page shifted
  // left by one, with bit 8 of the byte address in the freed bit and the low byte after it. For
  // example, page 1000 at byte 260 (0x104) gives 2000 = 0x07D0, plus 1 = 0x07D1, then 0x04, and a
  // page read adds four zero bytes for 8 in all. Page-to-buffer, compare, rewrite and
  // buffer-to-page drop the byte address, bit 8 included, and end in 0x00. The buffer commands
  // send 0x00 and then the byte address in two bytes, so 300 becomes 0x01 0x2C. Page -1 keeps only
  // its low bits, 0xFFFE.
  const Case cases[] = {
      {"page read of page 1000 at byte 260", 0x52, 1000, 260, {0x52, 0x07, 0xD1, 0x04, 0, 0, 0, 0}},
      {"buffer 1 read at byte 0x105", 0x54, 0, 0x105, {0x54, 0x00, 0x01, 0x05, 0x00}},
      {"buffer 2 read", 0x56, 9, 0x0FF, {0x56, 0x00, 0x00, 0xFF, 0x00}},
      {"status register", 0x57, 1000, 260, {0x57}},
      {"page to buffer: no byte address, not even bit 8", 0x53, 1000, 260, {0x53, 0x07, 0xD0, 0x00}},
      {"page to buffer 2", 0x55, 2047, 0, {0x55, 0x0F, 0xFE, 0x00}},
      {"compare", 0x60, 1, 0, {0x60, 0x00, 0x02, 0x00}},
      {"compare with buffer 2", 0x61, 1, 0, {0x61, 0x00, 0x02, 0x00}},
      {"auto rewrite", 0x58, 128, 0, {0x58, 0x01, 0x00, 0x00}},
      {"auto rewrite through buffer 2", 0x59, 128, 0, {0x59, 0x01, 0x00, 0x00}},
      {"buffer to page with erase", 0x83, 3, 0, {0x83, 0x00, 0x06, 0x00}},
      {"buffer 2 to page with erase", 0x86, 3, 0, {0x86, 0x00, 0x06, 0x00}},
      {"buffer to page without erase", 0x88, 3, 0, {0x88, 0x00, 0x06, 0x00}},
      {"buffer 2 to page without erase", 0x89, 3, 0, {0x89, 0x00, 0x06, 0x00}},
      {"buffer 1 write at byte 300", 0x84, 0, 300, {0x84, 0x00, 0x01, 0x2C}},
      {"buffer 2 write", 0x87, 0, 7, {0x87, 0x00, 0x00, 0x07}},
      {"program through buffer 1", 0x82, 3, 257, {0x82, 0x00, 0x07, 0x01}},
      {"program through buffer 2", 0x85, 3, 1, {0x85, 0x00, 0x06, 0x01}},
      {"opcode by its low byte", 0x157, 0, 0, {0x57}},
      {"a page number of -1 by its bits", 0x52, -1, 0, {0x52, 0xFF, 0xFE, 0x00, 0, 0, 0, 0}},
      {"an unknown opcode: nothing", 0x99, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    caldrenix::PacketBuffer packet = {};
    int length = 0;
    // The encoder returns 0 for a known opcode and -1 otherwise. On refusal length stays 0, so the
    // packet comparison below expects no bytes.
    EXPECT_EQ(caldrenix::EncodeSPICommand(packet, c.opcode, c.page, c.byte, &length), c.bytes.empty() ? -1 : 0);
    EXPECT_EQ(Bytes(packet, packet + length), c.bytes);
    // SpiCommandLength must agree with what the encoder wrote, and gives 0 for an unknown opcode.
    EXPECT_EQ(caldrenix::SpiCommandLength(c.opcode), static_cast<int>(c.bytes.size()));
  }
  caldrenix::PacketBuffer packet = {};
  // length is taken as the bytes already used in the packet. With only three bytes of room left,
  // the four-byte buffer write is refused and length is left as it was.
  int length = caldrenix::kPacketCapacity - 3;
  EXPECT_EQ(caldrenix::EncodeSPICommand(packet, 0x84, 0, 0, &length), -1) << "no room for four bytes";
  EXPECT_EQ(length, caldrenix::kPacketCapacity - 3);
}

using SpiFlashTest = CardInSlotTest<sim::SpiFlashCard>;

TEST_F(SpiFlashTest, PacketsAreByteExact) {
  // Two spare bytes past the largest count of 100, as the reads in these tests allocate.
  uint8_t buffer[100 + 2] = {};
  const Bytes data = Sequence(4, 0xA0);
  // Each transfer record is 0x40 0x05 0x01, then 0xF0 0x23 for a read or 0xF1 0x63 for a write,
  // then the command length, the data count, the command and any write data. The page read has
  // 0x08 and 0x10 (8 command bytes, 16 to read), and the 100-byte write has 0x04 and 0x64. Reads
  // return their count and writes return 1. Page 5 becomes 0x000A, and selector 0x101 picks the
  // buffer 1 opcode, as 1 does.
  const CallCase cases[] = {
      {"page read", [&] { return ICC_SPI_MMPRead(h_, 1000, 260, 16, buffer, kTimeoutMs); }, 16,
       ReadPacket({0x40, 0x05, 0x01, 0xF0, 0x23, 0x08, 0x10, 0x52, 0x07, 0xD1, 0x04, 0, 0, 0, 0})},
      {"status register", [&] { return ICC_SPI_StatusRegister(h_, buffer, kTimeoutMs); }, 1,
       ReadPacket({0x40, 0x05, 0x01, 0xF0, 0x23, 0x01, 0x01, 0x57})},
      {"buffer 2 read", [&] { return ICC_SPI_BufferRead(h_, 0x105, 3, 2, buffer, kTimeoutMs); }, 3,
       ReadPacket({0x40, 0x05, 0x01, 0xF0, 0x23, 0x05, 0x03, 0x56, 0x00, 0x01, 0x05, 0x00})},
      {"buffer write, selector 1", [&] { return ICC_SPI_BufferWrite(h_, 7, 4, 1, data.data(), kTimeoutMs); }, 1,
       WritePacket(Concat({{0x40, 0x05, 0x01, 0xF1, 0x63, 0x04, 0x04, 0x84, 0x00, 0x00, 0x07}, data}))},
      {"buffer write, selector 2", [&] { return ICC_SPI_BufferWrite(h_, 7, 4, 2, data.data(), kTimeoutMs); }, 1,
       WritePacket(Concat({{0x40, 0x05, 0x01, 0xF1, 0x63, 0x04, 0x04, 0x87, 0x00, 0x00, 0x07}, data}))},
      {"buffer write, selector 0x101: buffer 1", [&] { return ICC_SPI_BufferWrite(h_, 7, 4, 0x101, data.data(), kTimeoutMs); },
       1, WritePacket(Concat({{0x40, 0x05, 0x01, 0xF1, 0x63, 0x04, 0x04, 0x84, 0x00, 0x00, 0x07}, data}))},
      {"page to buffer: count 0, command length 4", [&] { return ICC_SPI_MMPToBufferTransfer(h_, 5, 1, kTimeoutMs); },
       1, WritePacket({0x40, 0x05, 0x01, 0xF1, 0x63, 0x04, 0x00, 0x53, 0x00, 0x0A, 0x00})},
      {"program through buffer 2", [&] { return ICC_SPI_MMPPThroughBuffer(h_, 3, 257, 2, 4, data.data(), kTimeoutMs); },
       1, WritePacket(Concat({{0x40, 0x05, 0x01, 0xF1, 0x63, 0x04, 0x04, 0x85, 0x00, 0x07, 0x01}, data}))},
      {"generic write of 100 bytes", [&] { return ICC_SPI_Write(h_, 0, 0, 100, Sequence(100).data(), 0x84, kTimeoutMs); },
       1, WritePacket(Concat({{0x40, 0x05, 0x01, 0xF1, 0x63, 0x04, 0x64, 0x84, 0x00, 0x00, 0x00}, Sequence(100)}))},
  };
  ExpectPackets(cases);
}

// Each named page operation sends its opcode for buffer 1 and for buffer 2.
TEST_F(SpiFlashTest, NamedOperationsPickTheirBuffersOpcode) {
  struct Case {
    const char* what;
    std::function<int(int selector)> call;
    uint8_t buffer1, buffer2;
  };
  // Every call uses page 9, which the encoder sends as 0x00 0x12 (9 shifted left is 18) with a
  // zero last byte and a data count of 0, so only the opcode changes between rows.
  const Case cases[] = {
      {"page to buffer", [&](int s) { return ICC_SPI_MMPToBufferTransfer(h_, 9, s, kTimeoutMs); }, 0x53, 0x55},
      {"compare", [&](int s) { return ICC_SPI_MMPToBufferCompare(h_, 9, s, kTimeoutMs); }, 0x60, 0x61},
      {"with erase", [&](int s) { return ICC_SPI_BufferToMMPPWithBuiltInErase(h_, 9, s, kTimeoutMs); }, 0x83, 0x86},
      {"without erase", [&](int s) { return ICC_SPI_BufferToMMPPWithOutBuiltInErase(h_, 9, s, kTimeoutMs); }, 0x88,
       0x89},
      {"auto rewrite", [&](int s) { return ICC_SPI_AutoPageReWriteThroughBuffer(h_, 9, s, kTimeoutMs); }, 0x58, 0x59},
  };
  for (const Case& c : cases) {
    for (int selector : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.what << ", buffer " << selector);
      // Clears the log so OnlyRequest sees the one packet of this call and not those of earlier
      // iterations.
      sim_.ClearLog();
      EXPECT_EQ(c.call(selector), 1);
      const uint8_t opcode = selector == 1 ? c.buffer1 : c.buffer2;
      EXPECT_EQ(OnlyRequest(), WritePacket({0x40, 0x05, 0x01, 0xF1, 0x63, 0x04, 0x00, opcode, 0x00, 0x12, 0x00}));
    }
  }
}

TEST_F(SpiFlashTest, RefusedArgumentsSendNothing) {
  uint8_t buffer[104] = {};
  // Counts must lie from 1 to 100; 0, 101 and negatives give -11. A read, or a write with data,
  // needs a buffer, else -21. An opcode outside the table gives -1, and the last row gets -1 even
  // with count 0 and no buffer.
  const CallCase cases[] = {
      {"read of 101", [&] { return ICC_SPI_Read(h_, 0, 0, 101, buffer, 0x52, kTimeoutMs); }, -11},
      {"read of 0", [&] { return ICC_SPI_MMPRead(h_, 0, 0, 0, buffer, kTimeoutMs); }, -11},
      {"read of a negative count", [&] { return ICC_SPI_BufferRead(h_, 0, -1, 1, buffer, kTimeoutMs); }, -11},
      {"write of 101", [&] { return ICC_SPI_Write(h_, 0, 0, 101, buffer, 0x84, kTimeoutMs); }, -11},
      {"write of a negative count", [&] { return ICC_SPI_BufferWrite(h_, 0, INT32_MIN, 1, buffer, kTimeoutMs); }, -11},
      {"read into no buffer", [&] { return ICC_SPI_MMPRead(h_, 0, 0, 4, nullptr, kTimeoutMs); }, -21},
      {"status into no buffer", [&] { return ICC_SPI_StatusRegister(h_, nullptr, kTimeoutMs); }, -21},
      {"write of 3 bytes from no buffer", [&] { return ICC_SPI_MMPPThroughBuffer(h_, 0, 0, 1, 3, nullptr, kTimeoutMs); }, -21},
      {"read with an unknown opcode", [&] { return ICC_SPI_Read(h_, 0, 0, 4, buffer, 0x99, kTimeoutMs); }, -1},
      {"write with an unknown opcode", [&] { return ICC_SPI_Write(h_, 0, 0, 0, nullptr, 0x00, kTimeoutMs); }, -1},
  };
  ExpectRefusedUnsent(cases);
}

TEST_F(SpiFlashTest, APageWrittenThroughABufferAndReadBack) {
  const Bytes data = Sequence(20, 0x40);
  uint8_t read[100 + 2] = {};

  // Writes 0x40..0x53 into buffer 1 at byte 10 and reads them back from the buffer before any page
  // is touched.
  ASSERT_EQ(ICC_SPI_BufferWrite(h_, 10, 20, 1, data.data(), kTimeoutMs), 1);
  ASSERT_EQ(ICC_SPI_BufferRead(h_, 10, 20, 1, read, kTimeoutMs), 20);
  // The two bytes past the count stay 0, so the read fills only the 20 bytes asked for.
  EXPECT_EQ(Bytes(read, read + 22), Concat({data, {0, 0}}));
  ASSERT_EQ(ICC_SPI_BufferToMMPPWithBuiltInErase(h_, 1000, 1, kTimeoutMs), 1);
  // Programming with erase copies all of buffer 1 into page 1000, not only the 20 bytes written.
  EXPECT_EQ(card_->Page(1000), card_->Buffer(1));
  ASSERT_EQ(ICC_SPI_MMPRead(h_, 1000, 10, 20, read, kTimeoutMs), 20);
  EXPECT_EQ(Bytes(read, read + 20), data);
  EXPECT_EQ(card_->Page(999), Bytes(sim::SpiFlashCard::kPageSize, 0xFF)) << "the page before is still erased";

  // In one command through buffer 2, at a byte address with bit 8 set.
  ASSERT_EQ(ICC_SPI_MMPPThroughBuffer(h_, 7, 260, 2, 4, data.data(), kTimeoutMs), 1);
  ASSERT_EQ(ICC_SPI_MMPRead(h_, 7, 260, 4, read, kTimeoutMs), 4);
  EXPECT_EQ(Bytes(read, read + 4), Sequence(4, 0x40));
  // Four bytes at 262 give the last two bytes written, 0x42 and 0x43, and then two zero bytes,
  // which the message puts down to the read wrapping to the start of page 7.
  ASSERT_EQ(ICC_SPI_MMPRead(h_, 7, 262, 4, read, kTimeoutMs), 4) << "a read wraps inside the page";
  EXPECT_EQ(Bytes(read, read + 4), (Bytes{0x42, 0x43, 0x00, 0x00}));

  // Compare, then program without erase: bits only go from 1 to 0.
  uint8_t status[1 + 2] = {};
  // Loads page 1000 into buffer 2 so that the compare which follows matches.
  ASSERT_EQ(ICC_SPI_MMPToBufferTransfer(h_, 1000, 2, kTimeoutMs), 1);
  ASSERT_EQ(ICC_SPI_MMPToBufferCompare(h_, 1000, 2, kTimeoutMs), 1);
  ASSERT_EQ(ICC_SPI_StatusRegister(h_, status, kTimeoutMs), 1);
  // 0x9C here and 0xDC below differ only in bit 0x40, which the card sets when the compare finds
  // buffer and page unequal.
  EXPECT_EQ(status[0], 0x9C) << "ready, equal";
  const uint8_t pattern[2] = {0x0F, 0xF0};
  ASSERT_EQ(ICC_SPI_BufferWrite(h_, 10, 2, 2, pattern, kTimeoutMs), 1);
  ASSERT_EQ(ICC_SPI_MMPToBufferCompare(h_, 1000, 2, kTimeoutMs), 1);
  ASSERT_EQ(ICC_SPI_StatusRegister(h_, status, kTimeoutMs), 1);
  EXPECT_EQ(status[0], 0xDC) << "ready, differs";
  ASSERT_EQ(ICC_SPI_BufferToMMPPWithOutBuiltInErase(h_, 1000, 2, kTimeoutMs), 1);
  ASSERT_EQ(ICC_SPI_MMPRead(h_, 1000, 10, 2, read, kTimeoutMs), 2);
  // Without erase a bit stays set only if set in both: byte 10 was 0x40 and becomes 0x40 & 0x0F =
  // 0x00, and byte 11 was 0x41 and becomes 0x41 & 0xF0 = 0x40.
  EXPECT_EQ(Bytes(read, read + 2), (Bytes{0x40 & 0x0F, 0x41 & 0xF0}));
  // Buffer 1 still holds the bytes written first, yet after the rewrite through it the page still
  // reads 0x00 0x40.
  ASSERT_EQ(ICC_SPI_AutoPageReWriteThroughBuffer(h_, 1000, 1, kTimeoutMs), 1);
  ASSERT_EQ(ICC_SPI_MMPRead(h_, 1000, 10, 2, read, kTimeoutMs), 2);
  EXPECT_EQ(Bytes(read, read + 2), (Bytes{0x00, 0x40})) << "a rewrite keeps the page";
}

// The answer to the transfer, the second record, decides; an answer that misses one of the three
// records fails the call.
TEST_F(SpiFlashTest, TheTransfersAnswerDecides) {
  uint8_t read[2 + 2] = {};
  const uint8_t data[2] = {1, 2};
  // Answer records are 0x40, a length and that many bytes. A refusal is 0x01 0x40 and a reason
  // byte, as the card test below builds it. A read takes its bytes from the second answer record
  // and needs all three records, while a write also passes on a single bare 0x00.
  const AnsweredCase cases[] = {
      {"read: the second record", {0x40, 0x00, 0x40, 0x02, 0xAA, 0xBB, 0x40, 0x00},
       [&] { return ICC_SPI_MMPRead(h_, 0, 0, 2, read, kTimeoutMs); }, 2},
      {"read refused by the card", {0x40, 0x00, 0x01, 0x40, 0x40, 0x40, 0x00},
       [&] { return ICC_SPI_MMPRead(h_, 0, 0, 2, read, kTimeoutMs); }, -3},
      {"read, the closing record unanswered", {0x40, 0x00, 0x40, 0x02, 0xAA, 0xBB},
       [&] { return ICC_SPI_MMPRead(h_, 0, 0, 2, read, kTimeoutMs); }, -3},
      {"write: acknowledged record by record", {0x40, 0x00, 0x40, 0x00, 0x40, 0x00},
       [&] { return ICC_SPI_BufferWrite(h_, 0, 2, 1, data, kTimeoutMs); }, 1},
      {"write: one bare acknowledgement", {0x00},
       [&] { return ICC_SPI_BufferWrite(h_, 0, 2, 1, data, kTimeoutMs); }, 1},
      {"write: the page operation refused at chip select", {0x40, 0x00, 0x40, 0x00, 0x01, 0x40, 0x40},
       [&] { return ICC_SPI_BufferToMMPPWithBuiltInErase(h_, 0, 1, kTimeoutMs); }, -3},
  };
  ExpectResultsOfAnswers(cases);
}

// The card takes a command only between chip-select records, and runs a page operation when the
// second one comes.
TEST(SpiFlashCardTest, ChipSelectFramesEachCommand) {
  // The card is driven directly, with no slot: each ExecuteSynchronous hands it one record and
  // returns its answer.
  sim::SpiFlashCard card(4);
  const Bytes select = kWriteFraming;
  // Opcode 0x83, buffer 1 to page with erase, on page 1 (0x0002), with no data.
  const Bytes toPage = {0x40, 0x05, 0x01, 0xF1, 0x63, 0x04, 0x00, 0x83, 0x00, 0x02, 0x00};
  const Bytes done = {0x40, 0x00};
  const Bytes notSelected = {0x01, 0x40, sim::SpiFlashCard::kRefusedNotSelected};
  EXPECT_EQ(card.ExecuteSynchronous(toPage), notSelected);
  EXPECT_EQ(card.ExecuteSynchronous(select), done);
  EXPECT_EQ(card.ExecuteSynchronous(toPage), done);
  // The page is still erased after the command record; the copy waits for the closing chip select.
  EXPECT_EQ(card.Page(1), Bytes(sim::SpiFlashCard::kPageSize, 0xFF)) << "not before chip select goes";
  EXPECT_EQ(card.ExecuteSynchronous(toPage), notSelected) << "one command per selection";
  EXPECT_EQ(card.ExecuteSynchronous(select), done);
  EXPECT_EQ(card.Page(1), card.Buffer(1));
  // The record declares three command bytes and carries three, but 0x83 takes four, so after a
  // valid select the card refuses it with its command reason.
  const Bytes wrongLength = {0x40, 0x05, 0x01, 0xF1, 0x63, 0x03, 0x00, 0x83, 0x00, 0x02};
  EXPECT_EQ(card.ExecuteSynchronous(select), done);
  EXPECT_EQ(card.ExecuteSynchronous(wrongLength), (Bytes{0x01, 0x40, sim::SpiFlashCard::kRefusedCommand}));
}

TEST_F(CardTest, SpiFlashTimedOutCommandGivesMinusTen) {
  // On an asynchronous channel a call returns 0 while its request is outstanding and gives its
  // result on a later call.
  const int h = Open(BREVON_FLAG_ASYNC);
  sim_.InsertCard(0, std::make_shared<sim::SpiFlashCard>());
  // kSilence keeps the card from answering the status read sent next.
  sim_.InjectFault(0, sim::Fault::kSilence);
  uint8_t status[1 + 2] = {};
  auto read = [&] { return ICC_SPI_StatusRegister(h, status, 200); };
  EXPECT_EQ(read(), 0);
  int pending = 0;
  // Polling the same call ends in the SPI timeout once its 200 ms pass.
  EXPECT_EQ(PollUntilDone(read, 2000, &pending), CALDRENIX_E_SPI_TIMED_OUT);
  // After the timeout the next call sends a new request; it is answered, and the status reads 0x9C
  // as in the compare test.
  EXPECT_EQ(read(), 0) << "the next call sends anew";
  EXPECT_EQ(PollUntilDone(read, 2000, &pending), 1);
  EXPECT_EQ(status[0], 0x9C);
  // A handle with no open channel gets the same timeout code on a synchronous call.
  EXPECT_EQ(ICC_SPI_StatusRegister(0x7F1F, status, kTimeoutMs), CALDRENIX_E_SPI_TIMED_OUT) << "no such channel";
}

TEST_F(SpiFlashTest, ImageKeepsThePagesThroughTheConsole) {
  const std::string image = folder_ + "/flash.img";
  // The console insert puts a new SPI flash card in slot 0 in place of the fixture's card.
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card insert 0 spi-flash").text, "ok");
  const Bytes data = Sequence(8, 0x10);
  // Writes 0x10..0x17 at byte 256 of page 2047, which the saved image has to carry.
  ASSERT_EQ(ICC_SPI_MMPPThroughBuffer(h_, 2047, 256, 1, 8, data.data(), kTimeoutMs), 1);
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card save 0 " + image).text, "ok");
  // A second insert gives a fresh card, whose pages read 0xFF.
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card insert 0 spi-flash").text, "ok");
  uint8_t read[8 + 2] = {};
  ASSERT_EQ(ICC_SPI_MMPRead(h_, 2047, 256, 8, read, kTimeoutMs), 8);
  EXPECT_EQ(Bytes(read, read + 8), Bytes(8, 0xFF)) << "a fresh card";
  // Loading the image into the fresh card brings the eight bytes back.
  ASSERT_EQ(sim::RunConsoleCommand(sim_, "card load 0 " + image).text, "ok");
  ASSERT_EQ(ICC_SPI_MMPRead(h_, 2047, 256, 8, read, kTimeoutMs), 8);
  EXPECT_EQ(Bytes(read, read + 8), data);
}

}  // namespace
}  // namespace cardtest
