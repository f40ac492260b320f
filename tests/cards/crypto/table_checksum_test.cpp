// The 16- and 32-bit table checksums: their values are the card format, so every documented
// table entry and check value is pinned here.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cards/caldrenix.h"

namespace {

const uint8_t* Text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t Crc32(const uint8_t* data, int length, uint32_t start) {
  return static_cast<uint32_t>(CRC_32ByteWise(data, length, start));
}

// From a start value of 0 one byte j gives table entry j itself.
TEST(TableChecksum, SampleTableEntries) {
  struct Entry {
    uint8_t index;
    int t16;
    uint32_t t32;
  };
  const Entry entries[] = {{1, 0x8203, 0x690CE1EEu},
                           {2, 0x8383, 0x34867277u},
                           {128, 0x0005, 0x04C19DB7u},
                           {255, 0xFD02, 0xB1F7BFB4u}};
  for (const auto& e : entries) {
    SCOPED_TRACE(int{e.index});
    EXPECT_EQ(CRC_16ByteWise(&e.index, 1, 0), e.t16);
    EXPECT_EQ(Crc32(&e.index, 1, 0), e.t32);
  }
}

TEST(TableChecksum, CheckValues) {
  EXPECT_EQ(CRC_EBTA(Text("123456789"), 9), 0x3A24);
  EXPECT_EQ(CRC_16ByteWise(Text("123456789"), 9, 0xFFFF), 0x3A24);
  EXPECT_EQ(CRC_16ByteWise(Text("abc"), 3, 0xFFFF), 0xE143);
  EXPECT_EQ(CRC_16ByteWise(Text("123456789"), 9, 0), 0x393C);
  EXPECT_EQ(Crc32(Text("123456789"), 9, 0xFFFFFFFFu), 0x8A580A58u);
  EXPECT_EQ(Crc32(Text("abc"), 3, 0xFFFFFFFFu), 0x0F1193EDu);
  EXPECT_EQ(Crc32(Text("123456789"), 9, 0), 0x11E93F50u);
}

TEST(TableChecksum, EmptyInputAndSingleZeroByte) {
  const uint8_t zero = 0;
  EXPECT_EQ(CRC_EBTA(&zero, 0), 0xFFFF);
  EXPECT_EQ(CRC_EBTA(nullptr, 0), 0xFFFF);
  EXPECT_EQ(CRC_16ByteWise(&zero, 0, 0x1234), 0x1234);
  EXPECT_EQ(Crc32(&zero, 0, 0xDEADBEEFu), 0xDEADBEEFu);

  EXPECT_EQ(CRC_16ByteWise(&zero, 1, 0), 0);
  EXPECT_EQ(Crc32(&zero, 1, 0), 0u);
  EXPECT_EQ(CRC_16ByteWise(&zero, 1, 0xFFFF), 0x0202);
  EXPECT_EQ(CRC_EBTA(&zero, 1), 0x0202);
}

TEST(TableChecksum, StartValuesAboveSixteenBitsAreCut) {
  const char* text = "123456789";
  for (int start : {0x1FFFF, 0x7FFFFFFF, -1, static_cast<int>(0xABCDFFFFu)}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(CRC_16ByteWise(Text(text), 9, start), 0x3A24);
    EXPECT_EQ(CRC_16ByteWise(Text(text), 0, start), 0xFFFF);
  }
}

// Chaining at every split point of a record-sized input equals one call over the whole.
TEST(TableChecksum, ChainsAtEverySplitPoint) {
  std::mt19937 random(46);
  std::vector<uint8_t> record(46);
  for (auto& b : record) b = static_cast<uint8_t>(random());
  const int n = static_cast<int>(record.size());
  const int whole16 = CRC_EBTA(record.data(), n);
  const uint32_t whole32 = Crc32(record.data(), n, 0xFFFFFFFFu);
  for (int split = 0; split <= n; ++split) {
    SCOPED_TRACE(split);
    int first16 = CRC_16ByteWise(record.data(), split, 0xFFFF);
    EXPECT_EQ(CRC_16ByteWise(record.data() + split, n - split, first16), whole16);
    uint32_t first32 = Crc32(record.data(), split, 0xFFFFFFFFu);
    EXPECT_EQ(Crc32(record.data() + split, n - split, first32), whole32);
  }
}

// The checksums as defined: tables built from the ordinary CRC tables bit by bit, then one table
// step per byte. The library folds many bytes into one step; it must agree with this everywhere.
struct BytewiseReference {
  uint16_t t16[256];
  uint32_t t32[256];
  BytewiseReference() {
    for (uint32_t j = 0; j < 256; ++j) {
      uint32_t reversed = 0;
      for (int bit = 0; bit < 8; ++bit) reversed |= ((j >> bit) & 1u) << (7 - bit);
      uint32_t n16 = reversed << 8, n32 = reversed << 24;
      for (int shift = 0; shift < 8; ++shift) {
        n16 = (n16 & 0x8000u) ? (n16 << 1) ^ 0x8005u : n16 << 1;
        n32 = (n32 & 0x80000000u) ? (n32 << 1) ^ 0x04C11DB7u : n32 << 1;
      }
      t16[j] = static_cast<uint16_t>(n16 ^ (j << 8));
      t32[j] = n32 ^ (j << 8);
    }
  }
  int Crc16(const uint8_t* data, int length, int start) const {
    uint32_t c = static_cast<uint32_t>(start) & 0xFFFFu;
    for (int i = 0; i < length; ++i) c = ((c << 8) ^ t16[(c ^ data[i]) & 0xFFu]) & 0xFFFFu;
    return static_cast<int>(c);
  }
  uint32_t Crc32(const uint8_t* data, int length, uint32_t c) const {
    for (int i = 0; i < length; ++i) c = (c >> 8) ^ t32[(c ^ data[i]) & 0xFFu];
    return c;
  }
};

// Every length up to 64 walks every mix of 16-, 8- and 4-byte steps and single bytes; the large
// lengths run the 16-byte loop long and end on each kind of remainder. Each input is read at
// every alignment, from each class of start value (zero, all ones, the upper 16 bits set or not,
// random).
TEST(TableChecksum, SlicedStepsMatchBytewiseReference) {
  const BytewiseReference reference;
  std::mt19937 random(2024);
  std::vector<uint8_t> buffer(70000 + 8);
  for (auto& b : buffer) b = static_cast<uint8_t>(random());
  std::vector<int> lengths;
  for (int n = 0; n <= 64; ++n) lengths.push_back(n);
  for (int n : {255, 256, 1000, 4095, 4096, 4097, 4099, 4103, 65537}) lengths.push_back(n);
  const uint32_t fixedStarts[] = {0,           0xFFFFu,     0xFFFFFFFFu, 0x0001FFFFu,
                                  0xABCD0000u, 0x80000000u, 0x000000FFu, 0x1234FF00u};
  for (int n : lengths) {
    SCOPED_TRACE(n);
    for (int offset = 0; offset < 8; ++offset) {
      const uint8_t* data = buffer.data() + offset;
      std::vector<uint32_t> starts(std::begin(fixedStarts), std::end(fixedStarts));
      starts.push_back(static_cast<uint32_t>(random()));
      for (uint32_t start : starts) {
        int start16 = static_cast<int>(start);
        ASSERT_EQ(CRC_16ByteWise(data, n, start16), reference.Crc16(data, n, start16))
            << "offset " << offset << " start " << std::hex << start;
        ASSERT_EQ(Crc32(data, n, start), reference.Crc32(data, n, start))
            << "offset " << offset << " start " << std::hex << start;
      }
      ASSERT_EQ(CRC_EBTA(data, n), reference.Crc16(data, n, 0xFFFF)) << "offset " << offset;
    }
  }
}

TEST(TableChecksum, BadArgumentsReadNothing) {
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(CRC_16ByteWise(data, -1, 0xFFFF), -1);
  EXPECT_EQ(CRC_16ByteWise(nullptr, 4, 0xFFFF), -1);
  EXPECT_EQ(CRC_EBTA(data, -5), -1);
  EXPECT_EQ(CRC_EBTA(nullptr, 1), -1);
  // The 32-bit checksum has no spare value for an error: it reads nothing and returns the start.
  EXPECT_EQ(Crc32(data, -1, 0x12345678u), 0x12345678u);
  EXPECT_EQ(Crc32(nullptr, 4, 0x12345678u), 0x12345678u);
}

}  // namespace
