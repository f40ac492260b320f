// Whatever answer records a reader sends, the reader and memory-card calls copy into the caller's
// buffer only as far as that buffer goes. Buffers are allocated to the size each call documents,
// so a write past one is caught by the address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "cards/caldrenix.h"
#include "tests/cards/core/card_fixture.h"

namespace cardtest {
namespace {

// The array is value-initialised and sized exactly, so a copy even one byte past the documented
// size is a heap overrun that the address sanitizer reports.
std::unique_ptr<uint8_t[]> Buffer(int size) { return std::make_unique<uint8_t[]>(static_cast<size_t>(size)); }

// A reply of answer records: mostly records of the wanted type with a length byte that may lie,
// some acknowledgements, error records and stray bytes.
Bytes RandomAnswer(std::mt19937& random, uint8_t type) {
  Bytes answer;
  // The answer has one to three records and stops adding them once it reaches 250 bytes.
  const int records = 1 + static_cast<int>(random() % 3);
  for (int r = 0; r < records && answer.size() < 250; ++r) {
    // There are five outcomes: a lone 0x00 byte, a three-byte record starting 0x01, a stray random
    // byte, or (in two cases of five) a record of the wanted type.
    switch (random() % 5) {
      case 0: answer.push_back(0x00); break;
      case 1: answer.insert(answer.end(), {0x01, type, static_cast<uint8_t>(random())}); break;
      case 2: answer.push_back(static_cast<uint8_t>(random())); break;
      default: {
        // The record carries n payload bytes, with n from 0 to 253. One time in four its length
        // byte is random instead of n, so it may claim more or fewer bytes than actually follow.
        const size_t n = random() % 254;
        answer.push_back(type);
        answer.push_back(static_cast<uint8_t>(random() % 4 == 0 ? random() : n));
        for (size_t i = 0; i < n; ++i) answer.push_back(static_cast<uint8_t>(random()));
      }
    }
  }
  // Capping the answer at 255 bytes can cut off the last record, leaving a length byte that
  // promises more than is there.
  if (answer.size() > 255) answer.resize(255);
  return answer;
}

struct Call {
  const char* name;
  uint8_t answerType;
  // The count is drawn from 1..100, and a lambda may fold it into a narrower range or ignore it.
  std::function<int(int channel, int count)> run;  // count: 1..100
};

std::vector<Call> Calls() {
  const int t = kTimeoutMs;
  // Each lambda allocates the output buffer its call documents: count + 2 for byte reads, a fixed
  // answer or APDU size for fixed-length answers, and (bits + 7) / 8 + 2 for bit reads. For
  // example, ICC_8C_Read with n = 1 reads 5 bits into a buffer of 1 + 2 = 3 bytes.
  return {
      {"ICC_2W_Read", 0x40,
       [=](int h, int n) { auto b = Buffer(n + 2); return ICC_2W_Read(h, 0, n, b.get(), 0x30, t); }},
      {"ICC_3W_ReadDataWithoutProtectBit", 0x40,
       [=](int h, int n) { auto b = Buffer(n + 2); return ICC_3W_ReadDataWithoutProtectBit(h, 0, n, b.get(), t); }},
      {"ICC_3W_ReadDataWithProtectBit", 0x40,
       [=](int h, int n) {
         // This folds the count into 1..88. For n = 88 the buffer is max(176, 88 + 11 + 2) = 176
         // bytes.
         n = 1 + n % 88;
         auto b = Buffer(std::max(2 * n, n + (n + 7) / 8 + 2));
         return ICC_3W_ReadDataWithProtectBit(h, 0, n, b.get(), t);
       }},
      {"ICC_ATR_Syncronous", 0x37,
       [=](int h, int) { auto b = Buffer(CALDRENIX_ANSWER_SIZE); return ICC_ATR_Syncronous(h, b.get(), t); }},
      {"CCD_GetInfo", 0x06,
       [=](int h, int) {
         int length = 0;
         auto b = Buffer(CALDRENIX_ANSWER_SIZE);
         return CCD_GetInfo(h, b.get(), &length, t);
       }},
      {"CCD_StatusFull", 0x04,
       [=](int h, int) {
         int length = 0;
         auto b = Buffer(CALDRENIX_ANSWER_SIZE);
         return CCD_StatusFull(h, b.get(), &length, t);
       }},
      {"ICC_PortWriteRead", 0x21,
       [=](int h, int) { auto b = Buffer(CALDRENIX_ANSWER_SIZE); return ICC_PortWriteRead(h, 1, 2, 3, 4, b.get(), t); }},
      {"ICC_T0_APDU_Exchange", 0x46,
       [=](int h, int) {
         int sw1 = 0, sw2 = 0;
         auto b = Buffer(CALDRENIX_APDU_SIZE);
         return ICC_T0_APDU_Exchange(h, 0x00, 0xB0, 0, 0, 8, 0, b.get(), &sw1, &sw2, t);
       }},
      // Bit reads: (bits + 7) / 8 + 2 bytes for up to 800 bits.
      {"ICC_Euro_Read", 0x25,
       [=](int h, int n) { auto b = Buffer((8 * n + 7) / 8 + 2); return ICC_Euro_Read(h, 3, 8 * n, b.get(), 0, t); }},
      {"ICC_8C_Read", 0x25,
       [=](int h, int n) { auto b = Buffer((8 * n - 3 + 7) / 8 + 2); return ICC_8C_Read(h, 3, 8 * n - 3, b.get(), 0, t); }},
      {"ICC_8C_IncRead", 0x25,
       [=](int h, int n) { auto b = Buffer(n + 2); return ICC_8C_IncRead(h, 0, 8 * n, b.get(), 0, t); }},
      {"ICC_8C_WriteChk", 0x25,
       [=](int h, int n) { auto d = Buffer(n); return ICC_8C_WriteChk(h, 70, 8 * n, d.get(), 0, t); }},
      {"ICC_SPI_MMPRead", 0x40,
       [=](int h, int n) { auto b = Buffer(n + 2); return ICC_SPI_MMPRead(h, 1, 2, n, b.get(), t); }},
      {"ICC_SPI_StatusRegister", 0x40,
       [=](int h, int) { auto b = Buffer(3); return ICC_SPI_StatusRegister(h, b.get(), t); }},
  };
}

TEST_F(CardTest, RandomAnswersStayInsideTheBuffers) {
  const int h = Open();
  // A fixed seed makes a failing round repeat exactly, and the round number in the message locates
  // it.
  std::mt19937 random(20261213);
  const std::vector<Call> calls = Calls();
  for (int round = 0; round < 2000; ++round) {
    const Call& call = calls[random() % calls.size()];
    // The random answer is scripted for slot 0 before each call and uses the record type that call
    // expects, so the length-handling paths are the ones exercised.
    sim_.ScriptPacketAnswer(0, RandomAnswer(random, call.answerType));
    const int result = call.run(h, 1 + static_cast<int>(random() % 100));
    // Only a loose range is checked on the result. The real check is the sanitizer watching every
    // buffer.
    ASSERT_GE(result, -25) << call.name << ", round " << round;
    ASSERT_LE(result, 300) << call.name << ", round " << round;
  }
}

}  // namespace
}  // namespace cardtest
