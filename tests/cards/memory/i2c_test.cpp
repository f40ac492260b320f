// I2C cards: the device-command encoder, the records of both addressings byte for byte, and
// writes and reads end to end against a simulated EEPROM card of each kind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "cards/caldrenix.h"
#include "cards/memory/i2c.h"
#include "sim/cards/i2c_eeprom_card.h"
#include "tests/cards/core/card_fixture.h"
#include "tests/cards/test_bytes.h"

namespace cardtest {
namespace {

using testbytes::Concat;
using testbytes::Sequence;

// Each case gives a device code, an address, and whether two address bytes are used, then lists
// the bytes the encoder must append (an empty list means the code is refused).
TEST(EncodeI2CCommand, DeviceCommands) {
  struct Case {
    int code;
    int address;
    bool twoByte;
    Bytes bytes;  // empty: refused
  };
  // As the table requires, 0xA0 with one address byte folds address bits 8-10 into the code: 0x5A3
  // gives 0xA0 | (0x5 << 1) = 0xAA, then the low byte 0xA3, and 0x7FF gives 0xAE 0xFF. With two
  // address bytes the code stays as it is and the address follows high byte first. 0xA1, 0xB6 and
  // 0xB7 take no address, and 0xB5 keeps only the low byte even with twoByte set.
  const Case cases[] = {
      {0xA0, 0x5A3, false, {0xAA, 0xA3}},
      {0xA0, 0x7FF, false, {0xAE, 0xFF}},
      {0xA0, 0x0FF, false, {0xA0, 0xFF}},
      {0xA0, 0x1234, true, {0xA0, 0x12, 0x34}},
      {0x1A0, 0x1234, true, {0xA0, 0x12, 0x34}},  // the code counts by its low byte
      {0xA1, 0x1234, false, {0xA1}},
      {0xB2, 3, false, {0xB2, 0x03}},
      {0xB5, 0x180, true, {0xB5, 0x80}},
      {0xB6, 9, false, {0xB6}},
      {0xB7, 9, true, {0xB7}},
      {0xB8, 9, false, {}},
      {0xA2, 9, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " at " << c.address);
    // The packet already holds one byte, so the test can see that the encoder appends at *length
    // rather than at 0 and advances length by the count it returns.
    caldrenix::PacketBuffer packet = {0x55};
    int length = 1;
    const int appended = caldrenix::EncodeI2CCommand(packet, c.code, c.address, c.twoByte, &length);
    if (c.bytes.empty()) {
      // A refused code must return -1 and leave length at 1, which means nothing was appended.
      EXPECT_EQ(appended, -1);
      EXPECT_EQ(length, 1) << "nothing appended";
      continue;
    }
    EXPECT_EQ(appended, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(Bytes(packet + 1, packet + length), c.bytes);
  }
}

// The fixture puts a simulated EEPROM card of the given size into simulator slot 0. Insert can be
// called again inside a test to swap in a card of another size, and the handle opened in SetUp
// stays in use.
class I2CTest : public CardTest {
 protected:
  void Insert(int kbit) {
    card_ = std::make_shared<sim::I2CEepromCard>(kbit, 16);
    sim_.InsertCard(0, card_);
  }
  void SetUp() override {
    CardTest::SetUp();
    Insert(16);
    h_ = Open();
  }

  std::shared_ptr<sim::I2CEepromCard> card_;
  int h_ = 0;
};

TEST_F(I2CTest, WritesAndReadsOfBothAddressings) {
  struct Case {
    const char* what;
    int kbit;  // the card's size; the call passes it as the memory size
    int address;
    Bytes writePacket;
    Bytes readPacket;
  };
  const Bytes data = Sequence(5, 0x31);
  // The first two bytes after the header depend on the card size. In both packets, the address
  // bytes follow the code exactly as the encoder cases above produce them.
  const Case cases[] = {
      {"16 kbit: address bits 8-10 in the device code", 16, 0x5A3,
       Concat({{0x40, 0x05, 0x10, 0x05, 0xA0, 0x02, 0x05, 0xAA, 0xA3}, data}),
       {0x40, 0x05, 0x10, 0x00, 0x20, 0x02, 0x05, 0xAA, 0xA3}},
      {"2 kbit: one address byte", 2, 0x43, Concat({{0x40, 0x05, 0x10, 0x05, 0xA0, 0x02, 0x05, 0xA0, 0x43}, data}),
       {0x40, 0x05, 0x10, 0x00, 0x20, 0x02, 0x05, 0xA0, 0x43}},
      {"64 kbit: two address bytes", 64, 0x1234,
       Concat({{0x40, 0x05, 0x20, 0x05, 0xA0, 0x03, 0x05, 0xA0, 0x12, 0x34}, data}),
       {0x40, 0x05, 0x20, 0x00, 0x20, 0x03, 0x05, 0xA0, 0x12, 0x34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh card for each case means its memory starts blank, so the memory check reflects only
    // this case's write.
    Insert(c.kbit);
    sim_.ClearLog();
    // A successful write returns 1, while the read below returns the number of bytes read.
    EXPECT_EQ(ICC_I2C_Write(h_, c.address, 5, data.data(), 0xA0, c.kbit, kTimeoutMs), 1);
    EXPECT_EQ(OnlyRequest(), c.writePacket);
    const Bytes memory = card_->Memory();
    EXPECT_EQ(Bytes(memory.begin() + c.address, memory.begin() + c.address + 5), data);

    sim_.ClearLog();
    // Two spare bytes follow the five requested, and they must stay zero, so the read copies
    // exactly the count and none of the answer's trailing bytes.
    uint8_t buffer[5 + 2] = {};
    EXPECT_EQ(ICC_I2C_Read(h_, c.address, 5, buffer, 0xA0, c.kbit, kTimeoutMs), 5);
    EXPECT_EQ(OnlyRequest(), c.readPacket);
    EXPECT_EQ(Bytes(buffer, buffer + 5), data);
    EXPECT_EQ(buffer[5], 0);
    EXPECT_EQ(buffer[6], 0);
  }
}

TEST_F(I2CTest, ReadOnFromTheCurrentAddressAndPageWrap) {
  // This fills 0x100..0x11F with 0x40..0x5F. The first read of 4 bytes at 0x100 leaves the card's
  // current address at 0x104.
  card_->SetMemory(0x100, Sequence(32, 0x40));
  uint8_t buffer[8 + 2] = {};
  ASSERT_EQ(ICC_I2C_Read(h_, 0x100, 4, buffer, 0xA0, 16, kTimeoutMs), 4);
  sim_.ClearLog();
  // Code 0xA1 carries no address, as the encoder cases show, so the card continues from 0x104 and
  // returns 0x44..0x47. The address argument of 0 is not sent.
  ASSERT_EQ(ICC_I2C_Read(h_, 0, 4, buffer, 0xA1, 16, kTimeoutMs), 4);
  EXPECT_EQ(OnlyRequest(), (Bytes{0x40, 0x05, 0x10, 0x00, 0x20, 0x01, 0x04, 0xA1}));
  EXPECT_EQ(Bytes(buffer, buffer + 4), Sequence(4, 0x44));

  // The caller keeps to pages: a write past a page's end wraps to its start on the card.
  ASSERT_EQ(ICC_I2C_Write(h_, 0x10E, 4, Sequence(4, 0xE0).data(), 0xA0, 16, kTimeoutMs), 1);
  const Bytes memory = card_->Memory();
  // With 16-byte pages, the 4-byte write at 0x10E puts 0xE0 and 0xE1 at 0x10E-0x10F, and 0xE2 and
  // 0xE3 wrap to 0x100-0x101.
  EXPECT_EQ(Bytes(memory.begin() + 0x100, memory.begin() + 0x102), (Bytes{0xE2, 0xE3}));
  EXPECT_EQ(Bytes(memory.begin() + 0x10E, memory.begin() + 0x110), (Bytes{0xE0, 0xE1}));
}

TEST_F(I2CTest, CountsAndCodes) {
  const Bytes data = Sequence(101, 0);
  uint8_t buffer[101 + 2] = {};
  Insert(64);
  sim_.ClearLog();
  EXPECT_EQ(ICC_I2C_Write(h_, 0, 100, data.data(), 0xA0, 64, kTimeoutMs), 1) << "100 bytes in one record";
  // The 64 kbit header with two address bytes takes 10 bytes, and the 100 data bytes follow in the
  // same record.
  EXPECT_EQ(OnlyRequest().size(), 10u + 100u);
  EXPECT_EQ(ICC_I2C_Read(h_, 0, 100, buffer, 0xA0, 64, kTimeoutMs), 100);
  // One 16-byte page took them all: it holds the last 16 bytes written, wrapped.
  EXPECT_EQ(Bytes(buffer, buffer + 16), Concat({Sequence(4, 96), Sequence(12, 84)}));
  // The other 84 bytes were never written and read back as 0xFF.
  EXPECT_EQ(Bytes(buffer + 16, buffer + 100), Bytes(84, 0xFF));

  sim_.ClearLog();
  struct Case {
    const char* what;
    int result;
    std::function<int()> call;
  };
  // Counts outside 1..100 and null pointers are refused before anything is sent, and so are codes
  // the encoder refuses, which return -1.
  const Case cases[] = {
      {"write of 101", 22, [&] { return ICC_I2C_Write(h_, 0, 101, data.data(), 0xA0, 64, kTimeoutMs); }},
      {"write of 0", 22, [&] { return ICC_I2C_Write(h_, 0, 0, data.data(), 0xA0, 64, kTimeoutMs); }},
      {"write of -1", 22, [&] { return ICC_I2C_Write(h_, 0, -1, data.data(), 0xA0, 64, kTimeoutMs); }},
      {"read of 101", 22, [&] { return ICC_I2C_Read(h_, 0, 101, buffer, 0xA0, 64, kTimeoutMs); }},
      {"read of 0", 22, [&] { return ICC_I2C_Read(h_, 0, 0, buffer, 0xA0, 64, kTimeoutMs); }},
      {"unknown device code", -1, [&] { return ICC_I2C_Write(h_, 0, 4, data.data(), 0xC0, 64, kTimeoutMs); }},
      {"read with an unknown code", -1, [&] { return ICC_I2C_Read(h_, 0, 4, buffer, 0x00, 64, kTimeoutMs); }},
      {"null data", -21, [&] { return ICC_I2C_Write(h_, 0, 4, nullptr, 0xA0, 64, kTimeoutMs); }},
      {"null buffer", -21, [&] { return ICC_I2C_Read(h_, 0, 4, nullptr, 0xA0, 64, kTimeoutMs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
  }
  // Every call in the table above was refused locally, so nothing may have reached the reader.
  EXPECT_TRUE(Requests().empty());

  // The card refuses an address beyond its memory: no record of the wanted kind comes back.
  EXPECT_EQ(ICC_I2C_Write(h_, 0xF000, 1, data.data(), 0xA0, 64, kTimeoutMs), -3);
}

}  // namespace
}  // namespace cardtest
