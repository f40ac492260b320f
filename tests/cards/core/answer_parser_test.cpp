// ParseAnswer and CountAnswerRecords over answers as the reader may send them, and the bounds of
// the packet builders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "cards/core/answer_parser.h"
#include "cards/core/packet_builder.h"

namespace caldrenix {
namespace {

using Bytes = std::vector<uint8_t>;

// One row of kParseCases: the answer bytes, the wanted record type, which match to take, the
// expected return value and, optionally, the expected leading output bytes.
struct ParseCase {
  const char* what;
  Bytes answer;
  int wanted;
  int recordIndex;
  int result;
  Bytes delivered;  // output[0..] as expected (with a length given); empty: nothing checked
};

// Traced rows: {0x40, 0x03, 0xAA, 0xBB, 0xCC} wanted as 0x40 returns 3 and delivers AA BB CC.
// Status byte 0x06 has bit 1 set and delivers 0x01, while 0x05 delivers 0x00. The first APDU row
// returns 5: three data bytes, then 90 00. Rows expect -3 when no record of the type is found and
// -2 when a record is cut short.
const ParseCase kParseCases[] = {
    {"bare acknowledgement stands in for any type", {0x00}, 0x30, 0, 1, {}},
    {"short acknowledgement", {0x02, 0x77}, 0x02, 0, 1, {}},
    {"status record delivers bit 1 set", {0x04, 0x06}, 0x04, 0, 1, {0x01}},
    {"status record delivers bit 1 clear", {0x04, 0x05}, 0x04, 0, 1, {0x00}},
    {"two result bytes", {0x01, 0x12, 0x34}, 0x01, 0, 2, {0x12, 0x34}},
    {"general record", {0x40, 0x03, 0xAA, 0xBB, 0xCC}, 0x40, 0, 3, {0xAA, 0xBB, 0xCC}},
    {"other records are skipped", {0x06, 0x02, 0x61, 0x62, 0x02, 0x00, 0x40, 0x01, 0x5A}, 0x40, 0, 1, {0x5A}},
    {"an acknowledgement before the record decides", {0x00, 0x40, 0x01, 0x5A}, 0x40, 0, 1, {}},
    {"no record of the type", {0x30, 0x00}, 0x40, 0, -3, {}},
    {"empty answer", {}, 0x40, 0, -3, {}},
    {"fixed-size record cut short", {0x01, 0x12}, 0x40, 0, -2, {}},
    {"general record with its length byte missing", {0x40}, 0x40, 0, -2, {}},
    {"data shorter than declared: what arrived, scan resumes after the header",
     {0x21, 0x09, 0x01, 0x02, 0x00}, 0x21, 0, 3, {0x01, 0x02, 0x00}},
    {"empty record delivers one byte: the next one", {0x37, 0x00, 0x02, 0x00}, 0x37, 0, 1, {0x02}},
    {"empty record at the end delivers a zero byte", {0x37, 0x00}, 0x37, 0, 1, {0x00}},
    {"0x0F has two bytes, delivered by the general rule", {0x0F, 0x05}, 0x0F, 0, 1, {0x00}},
    {"record index 1 delivers the second match", {0x40, 0x01, 0x11, 0x40, 0x01, 0x22}, 0x40, 1, 1, {0x22}},
    {"record index 1 with one match delivers it", {0x40, 0x01, 0x11, 0x41, 0x01, 0x22}, 0x40, 1, 1, {0x11}},
    {"record index 0 ignores later matches", {0x40, 0x01, 0x11, 0x40, 0x02, 0x22, 0x33}, 0x40, 0, 1, {0x11}},
    {"APDU answer: data then status word", {0x46, 0x00, 0x90, 0x00, 0x00, 0x03, 0x0A, 0x0B, 0x0C}, 0x46, 0, 5,
     {0x0A, 0x0B, 0x0C, 0x90, 0x00}},
    {"error-flagged success is read as 90 00", {0x46, 0x01, 0xFF, 0xFF, 0x33, 0x02, 0x90, 0x44}, 0x46, 0, 2,
     {0x90, 0x00}},
    {"the rewrite happens whatever type is wanted (else the record runs past the end)",
     {0x46, 0x01, 0xFF, 0xFF, 0x33, 0x02, 0x90}, 0x40, 0, -3, {}},
    {"APDU header cut short", {0x46, 0x00, 0x90}, 0x46, 0, -2, {}},
    {"APDU data cut short", {0x46, 0x00, 0x90, 0x00, 0x00, 0x05, 0x01}, 0x46, 0, -2, {}},
};

TEST(ParseAnswer, Table) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.what);
    Bytes answer = c.answer;
    answer.resize(answer.size() + 8, 0xEE);  // bytes behind the answer must not count
    uint8_t output[32];
    // 0xEE marks untouched bytes, so the two zero bytes after a delivery stand out from the fill.
    std::memset(output, 0xEE, sizeof output);
    int length = -99;
    // The length passed is that of the unpadded answer, so the 0xEE padding lies outside it.
    int result = ParseAnswer(0, answer.data(), static_cast<int>(c.answer.size()), c.wanted, output, &length,
                             c.recordIndex, sizeof output);
    EXPECT_EQ(result, c.result);
    // Rows with an empty delivered field check the return value only.
    if (!c.delivered.empty()) {
      EXPECT_EQ(Bytes(output, output + c.delivered.size()), c.delivered);
    }
    if (result > 0) {
      // For the general-record row, result 3 means output[3] and output[4] must both be zero.
      EXPECT_EQ(output[result], 0) << "two zero bytes follow what is delivered";
      EXPECT_EQ(output[result + 1], 0);
    }
  }
}

TEST(ParseAnswer, OutputLengthAndMissingBuffers) {
  // The general record from the table, used with each mix of present and absent output buffer and
  // length pointer.
  uint8_t answer[] = {0x40, 0x03, 0xAA, 0xBB, 0xCC};
  uint8_t output[8] = {};
  int length = 0;
  EXPECT_EQ(ParseAnswer(0, answer, 5, 0x40, output, &length, 0, sizeof output), 3);
  EXPECT_EQ(length, 3);
  // Without a buffer the return value is still the data length; only *length turns negative.
  EXPECT_EQ(ParseAnswer(0, answer, 5, 0x40, nullptr, &length, 0, 0), 3);
  EXPECT_EQ(length, -3) << "without a buffer the length is reported negative";
  std::memset(output, 0xEE, sizeof output);
  EXPECT_EQ(ParseAnswer(0, answer, 5, 0x40, output, nullptr, 0, sizeof output), 3);
  EXPECT_EQ(output[0], 0xEE) << "without a length nothing is copied";
  EXPECT_EQ(ParseAnswer(0, answer, 5, 0x40, nullptr, nullptr, 0, 0), 3);
  length = 7;
  // Type 0x30 is absent, so the call returns -3 and resets *length from 7 to 0.
  EXPECT_EQ(ParseAnswer(0, answer, 5, 0x30, output, &length, 0, sizeof output), -3);
  EXPECT_EQ(length, 0);
}

TEST(ParseAnswer, NeverWritesPastTheOutputCapacity) {
  // A reader that sends more than was asked for: the buffer gets what it holds, and no more.
  uint8_t answer[255] = {0x40, 253};
  // Each data byte equals its own index, so output[0] == 2 shows that delivery starts at the first
  // data byte.
  for (int i = 2; i < 255; ++i) answer[i] = static_cast<uint8_t>(i);
  for (int capacity : {3, 6, 40}) {
    SCOPED_TRACE(capacity);
    uint8_t output[64];
    std::memset(output, 0xEE, sizeof output);
    int length = 0;
    // Capacity includes the two trailing zeros. With capacity 6, data bytes 2..5 go to
    // output[0..3], zeros to output[4..5], and output[6] keeps 0xEE.
    EXPECT_EQ(ParseAnswer(0, answer, 255, 0x40, output, &length, 0, capacity), capacity - 2);
    EXPECT_EQ(length, capacity - 2);
    EXPECT_EQ(output[0], 2);
    EXPECT_EQ(output[capacity - 1], 0);
    EXPECT_EQ(output[capacity], 0xEE);
  }
  // APDU header declaring 249 data bytes; every data byte in this array is zero.
  uint8_t apdu[255] = {0x46, 0x00, 0x90, 0x00, 0x00, 249};
  uint8_t output[16];
  std::memset(output, 0xEE, sizeof output);
  int length = 0;
  // Capacity 10 holds 6 data bytes, then 90 00 at output[6..7] and two zeros at output[8..9];
  // output[10] stays untouched.
  EXPECT_EQ(ParseAnswer(0, apdu, 255, 0x46, output, &length, 0, 10), 8) << "6 data bytes, SW1 SW2";
  EXPECT_EQ(output[6], 0x90);
  EXPECT_EQ(output[10], 0xEE);
  // Three bytes hold no status word with its two zero bytes: such a buffer counts as none, so the
  // length never claims more than the buffer holds.
  std::memset(output, 0xEE, sizeof output);
  // The return value still counts all 249 data bytes plus the status word, giving 251. *length is
  // negative, as when no buffer is given.
  EXPECT_EQ(ParseAnswer(0, apdu, 255, 0x46, output, &length, 0, 3), 251);
  EXPECT_EQ(length, -251);
  EXPECT_EQ(output[0], 0xEE);
  EXPECT_EQ(output[2], 0xEE);
  const uint8_t noData[] = {0x46, 0x00, 0x90, 0x00, 0x00, 0x00};
  std::memcpy(apdu, noData, sizeof noData);
  // With no data the answer is the status word alone. Its 2 bytes plus two zeros need a capacity
  // of 4, so a capacity of 3 counts as no buffer.
  EXPECT_EQ(ParseAnswer(0, apdu, 6, 0x46, output, &length, 0, 3), 2);
  EXPECT_EQ(length, -2);
  EXPECT_EQ(output[2], 0xEE);
  EXPECT_EQ(ParseAnswer(0, apdu, 6, 0x46, output, &length, 0, 4), 2) << "four bytes: SW1 SW2 and two zeros";
  EXPECT_EQ(length, 2);
  EXPECT_EQ(output[0], 0x90);
  EXPECT_EQ(output[3], 0x00);
}

// What the wanted record really carried, where the parser delivers one byte for an empty record.
TEST(CarriedDataLength, CountsOnlyTheBytesTheRecordCarried) {
  // Each row gives the expected count of data bytes in the 0x40 record chosen by recordIndex;
  // recordIndex defaults to 0.
  const struct {
    const char* what;
    Bytes answer;
    int carried;
    int recordIndex = 0;
  } cases[] = {
      {"a record with its data", {0x40, 0x02, 0xAA, 0xBB}, 2},
      {"an empty record", {0x40, 0x00}, 0},
      {"an empty record before another", {0x40, 0x00, 0x00}, 0},
      {"a record cut short", {0x40, 0x05, 0xAA}, 1},
      {"a bare acknowledgement first", {0x00, 0x40, 0x01, 0xAA}, 0},
      {"another record first", {0x02, 0x00, 0x40, 0x01, 0xAA}, 1},
      {"no record of the type", {0x41, 0x01, 0xAA}, 0},
      {"a record running past the end", {0x01, 0x40}, 0},
      // The record ParseAnswer delivers for an index: that match, or the last one when fewer came.
      {"the second record", {0x40, 0x00, 0x02, 0x00, 0x40, 0x03, 1, 2, 3}, 3, 1},
      {"the second match, an acknowledgement", {0x40, 0x02, 1, 2, 0x00}, 0, 1},
      {"fewer matches than the index", {0x40, 0x00, 0x40, 0x01, 0xAA}, 1, 5},
      {"the first of three", {0x40, 0x01, 0xAA, 0x40, 0x00, 0x40, 0x00}, 1, 0},
  };
  // A row such as "a record cut short" counts 1: only the byte that arrived, not the 5 its header
  // declares.
  for (const auto& c : cases) {
    const int length = static_cast<int>(c.answer.size());
    EXPECT_EQ(CarriedDataLength(c.answer.data(), length, 0x40, c.recordIndex), c.carried) << c.what;
  }
}

TEST(ParseAnswer, LongAnswersAreScannedToTheirFirst255Bytes) {
  Bytes answer(300, 0x00);
  answer[0] = 0x30;
  answer[1] = 253;  // the record covers bytes 0..254
  answer[255] = 0x40;
  // The 0x40 header at byte 255 lies past the scanned span, so no record is found and the call
  // returns -3.
  EXPECT_EQ(ParseAnswer(0, answer.data(), 300, 0x40, nullptr, nullptr, 0, 0), -3);
}

// Whatever a reader sends: answers of any length made of record headers and random bytes, parsed
// for any type into buffers of any size. Buffers are allocated to their exact size, so a read or
// write past either end is caught by the address sanitizer.
TEST(ParseAnswer, AnyAnswerStaysInsideItsBuffers) {
  std::mt19937 random(20261212);
  // Header types from the parse table plus 0xFF. About one byte in three is drawn from this list,
  // so record headers are common among the random bytes.
  const uint8_t types[] = {0x00, 0x01, 0x02, 0x04, 0x0F, 0x40, 0x46, 0x37, 0x06, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    // Lengths from 0 to 299 bytes, so some answers run past the 255 bytes that are scanned.
    const int length = static_cast<int>(random() % 300);
    std::vector<uint8_t> answer(static_cast<size_t>(length));
    for (uint8_t& b : answer) b = random() % 3 == 0 ? types[random() % std::size(types)] : static_cast<uint8_t>(random());
    const int wanted = types[random() % std::size(types)];
    // Capacities from 0 to 261 bytes, including the smallest ones.
    const int capacity = static_cast<int>(random() % 262);
    std::vector<uint8_t> output(static_cast<size_t>(capacity));
    int delivered = -1;
    // Empty vectors are passed as null, so a zero-size buffer is also tried as a missing one.
    const int result = ParseAnswer(0, answer.empty() ? nullptr : answer.data(), length, wanted,
                                   output.empty() ? nullptr : output.data(), &delivered, static_cast<int>(random() % 3),
                                   capacity);
    ASSERT_GE(result, -3) << "round " << round;
    // Checked only for results above 2 and capacities of 3 or more: the delivered length must
    // leave the last two bytes for the zeros.
    if (result > 2 && capacity >= 3) {
      ASSERT_LE(delivered, capacity - 2) << "round " << round;
    }
    // -2, for a record cut short, is the lowest count allowed.
    ASSERT_GE(CountAnswerRecords(answer.empty() ? nullptr : answer.data(), length, wanted), -2);
  }
}

TEST(AnswersEveryRecord, OneAnswerPerRecordOrOneForThePacket) {
  const struct {
    const char* what;
    Bytes answer;
    int records;
    // True when each of the `records` requests got its own 0x40 answer, or when the whole packet
    // got a single bare acknowledgement.
    bool answered;
  } cases[] = {
      {"three answers for three records", {0x40, 0x00, 0x40, 0x01, 0xAA, 0x40, 0x00}, 3, true},
      {"the second refused", {0x40, 0x00, 0x01, 0x40, 0x10, 0x40, 0x00}, 3, false},
      {"the last missing", {0x40, 0x00, 0x40, 0x00}, 3, false},
      {"one acknowledgement for the packet", {0x00}, 3, true},
      {"a record running past the end", {0x40, 0x00, 0x40, 0x00, 0x01, 0x40}, 2, false},
  };
  // In "the second refused", the 0x01 record takes 0x40 0x10 as its two result bytes. Only two
  // 0x40 answers then arrive for three records, so the result is false.
  for (const auto& c : cases) {
    EXPECT_EQ(AnswersEveryRecord(c.answer.data(), static_cast<int>(c.answer.size()), 0x40, c.records), c.answered)
        << c.what;
  }
}

TEST(CountAnswerRecords, CountsMatchesAndAcknowledgements) {
  const uint8_t two[] = {0x40, 0x00, 0x40, 0x00};
  const uint8_t refused[] = {0x40, 0x00, 0x01, 0x40, 0x10};
  const uint8_t acknowledged[] = {0x00, 0x40, 0x01, 0x55};
  const uint8_t broken[] = {0x40, 0x00, 0x01, 0x40};
  EXPECT_EQ(CountAnswerRecords(two, sizeof two, 0x40), 2);
  // The 0x01 record takes 0x40 0x10 as its two bytes, so only one 0x40 record is counted.
  EXPECT_EQ(CountAnswerRecords(refused, sizeof refused, 0x40), 1);
  // The leading acknowledgement counts as one and the 0x40 record as another, giving 2.
  EXPECT_EQ(CountAnswerRecords(acknowledged, sizeof acknowledged, 0x40), 2);
  // The 0x01 record needs two bytes but has only one, so the result is -2 rather than 1.
  EXPECT_EQ(CountAnswerRecords(broken, sizeof broken, 0x40), -2);
}

TEST(PacketBuilders, AppendInOrderAndRefuseWhatDoesNotFit) {
  PacketBuffer packet;
  int length = 0;
  // Only the low byte of each value is appended: 0x140 becomes 0x40, and 0x107 later becomes 0x07.
  ASSERT_TRUE(PktAppend5(0x140, 2, 3, 4, 5, packet, &length));
  ASSERT_TRUE(PktAppend2(packet, 6, 0x107, &length));
  const uint8_t data[] = {8, 9};
  ASSERT_TRUE(PktAppendData(packet, data, 2, &length));
  ASSERT_TRUE(PktAppendData(packet, data, 0, &length));
  // A zero count, or a negative count with null data, appends nothing and still succeeds.
  ASSERT_TRUE(PktAppendData(packet, nullptr, -1, &length));
  EXPECT_EQ(Bytes(packet, packet + length), (Bytes{0x40, 2, 3, 4, 5, 6, 7, 8, 9}));

  // One byte of room is left, and each of these appends needs at least two, so all three are
  // refused.
  length = kPacketCapacity - 1;
  EXPECT_FALSE(PktAppend2(packet, 1, 2, &length));
  EXPECT_FALSE(PktAppend5(1, 2, 3, 4, 5, packet, &length));
  EXPECT_FALSE(PktAppendData(packet, data, 2, &length));
  EXPECT_EQ(length, kPacketCapacity - 1) << "a refused append leaves the length as it was";
  length = -1;
  // A negative starting length is refused as well.
  EXPECT_FALSE(PktAppend2(packet, 1, 2, &length));
}

}  // namespace
}  // namespace caldrenix
