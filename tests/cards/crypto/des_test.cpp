// DES and triple DES: the standard's known answers, a seeded cross-check against OpenSSL's
// libcrypto, the documented schedule layout, and the edges of the interface.
#include <openssl/des.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "cards/caldrenix.h"
#include "cards/crypto/des_tables.h"

namespace {

using Block = std::array<uint8_t, 8>;
using SingleSchedule = std::array<uint32_t, 32>;
using TripleSchedule = std::array<uint32_t, 96>;

// Parses the first 2N hex digits, two per byte with the first pair going to byte 0, so "0123…"
// gives {0x01, 0x23, …}; a string shorter than 2N digits makes substr or stoul throw rather than
// zero-fill.
template <size_t N>
std::array<uint8_t, N> FromHex(const std::string& hex) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i)
    out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// Builds a fresh single-DES schedule for each call, so the direction comes from mode alone: 0
// encrypts and 1 decrypts, and the block call itself takes no direction.
Block EncryptSingle(const Block& key, const Block& in, int16_t mode = 0) {
  SingleSchedule ks{};
  // Only EXPECT can be used here, because gtest's ASSERT macros need a void function; if key setup
  // fails, the block is still run and its output is still compared.
  EXPECT_EQ(DesKey(key.data(), mode, ks.data()), 0);
  Block out{};
  EXPECT_EQ(Des(in.data(), out.data(), ks.data()), 0);
  return out;
}

// ---- Known answers ------------------------------------------------------------------------------

struct SingleAnswer {
  // Each field holds 16 hex digits, read with FromHex<8>.
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS PUB 81 sample, NIST SP 800-17 variable plaintext, variable key, permutation and
// substitution tests, and the classic worked example.
const SingleAnswer kSingleAnswers[] = {
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
};

// Each answer is checked both ways: mode 0 must turn plain into cipher, and a mode-1 schedule of
// the same key must turn cipher back into plain.
TEST(DesKnownAnswer, SingleDesBothDirections) {
  for (const auto& c : kSingleAnswers) {
    SCOPED_TRACE(c.key);
    auto key = FromHex<8>(c.key);
    auto plain = FromHex<8>(c.plain);
    auto cipher = FromHex<8>(c.cipher);
    EXPECT_EQ(EncryptSingle(key, plain, 0), cipher);
    EXPECT_EQ(EncryptSingle(key, cipher, 1), plain);
  }
}

// NIST SP 800-67 example: three keys, three blocks.
TEST(DesKnownAnswer, ThreeKeyTripleDes) {
  // The 24 key bytes are K1, K2 and K3 back to back, and the text is three independent 8-byte
  // blocks, each run through Des3 by itself.
  auto key = FromHex<24>("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  auto plain = FromHex<24>("54686520717566636B2062726F776E20666F78206A756D70");
  auto cipher = FromHex<24>("A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
  TripleSchedule enc{}, dec{};
  // Direction is fixed when the schedule is built, so a separate decryption schedule is needed to
  // go back.
  ASSERT_EQ(Des3Key(key.data(), 0, enc.data()), 0);
  ASSERT_EQ(Des3Key(key.data(), 1, dec.data()), 0);
  for (int b = 0; b < 3; ++b) {
    Block out{}, back{};
    EXPECT_EQ(Des3(plain.data() + 8 * b, out.data(), enc.data()), 0);
    EXPECT_EQ(0, std::memcmp(out.data(), cipher.data() + 8 * b, 8)) << "block " << b;
    EXPECT_EQ(Des3(cipher.data() + 8 * b, back.data(), dec.data()), 0);
    EXPECT_EQ(0, std::memcmp(back.data(), plain.data() + 8 * b, 8)) << "block " << b;
  }
}

// With every key equal, both keying options reduce to single DES, so the single-DES answers hold.
TEST(DesKnownAnswer, EqualKeysReduceToSingleDes) {
  for (const auto& c : kSingleAnswers) {
    SCOPED_TRACE(c.key);
    auto k = FromHex<8>(c.key);
    auto plain = FromHex<8>(c.plain);
    auto cipher = FromHex<8>(c.cipher);
    std::array<uint8_t, 24> keys{};
    // With K1 = K2 = K3, the middle D_K2 undoes E_K1, leaving a single E_K3.
    for (int i = 0; i < 3; ++i) std::memcpy(keys.data() + 8 * i, k.data(), 8);
    TripleSchedule two{}, three{};
    ASSERT_EQ(Des2Key(keys.data(), 0, two.data()), 0);
    ASSERT_EQ(Des3Key(keys.data(), 0, three.data()), 0);
    Block out2{}, out3{};
    // The return codes are not checked here; the block tests below cover them.
    Des3(plain.data(), out2.data(), two.data());
    Des3(plain.data(), out3.data(), three.data());
    EXPECT_EQ(out2, cipher);
    EXPECT_EQ(out3, cipher);
  }
}

// ---- Cross-check against OpenSSL ----------------------------------------------------------------

class DesAgainstOpenSsl : public ::testing::Test {
 protected:
  // A fixed seed makes every run draw the same keys and blocks, and each TEST_F gets a new
  // fixture, so each test starts from the same sequence.
  std::mt19937 random_{20240607};
  Block RandomBlock() {
    Block b{};
    for (auto& byte : b) byte = static_cast<uint8_t>(random_());
    return b;
  }
  static DES_key_schedule OpenSslSchedule(const Block& key) {
    DES_key_schedule ks;
    DES_cblock k;
    std::memcpy(k, key.data(), 8);
    // The unchecked setter takes any key, including bad parity or weak keys, so random keys go
    // through without rejection.
    DES_set_key_unchecked(&k, &ks);
    return ks;
  }
  // kCases is the number of random key/block pairs drawn per test.
  static constexpr int kCases = 3000;
};

TEST_F(DesAgainstOpenSsl, SingleDes) {
  for (int i = 0; i < kCases; ++i) {
    Block key = RandomBlock(), in = RandomBlock();
    DES_key_schedule ks = OpenSslSchedule(key);
    for (int mode : {0, 1}) {
      Block expected{};
      // This is the reference result: OpenSSL single-DES ECB of the same block in the same
      // direction.
      DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(in.data()),
                      reinterpret_cast<DES_cblock*>(expected.data()), &ks,
                      mode == 0 ? DES_ENCRYPT : DES_DECRYPT);
      ASSERT_EQ(EncryptSingle(key, in, static_cast<int16_t>(mode)), expected)
          << "case " << i << " mode " << mode;
    }
  }
}

TEST_F(DesAgainstOpenSsl, TripleDesBothKeyingOptions) {
  for (int i = 0; i < kCases; ++i) {
    Block k1 = RandomBlock(), k2 = RandomBlock(), k3 = RandomBlock(), in = RandomBlock();
    std::array<uint8_t, 24> keys{};
    std::memcpy(keys.data(), k1.data(), 8);
    std::memcpy(keys.data() + 8, k2.data(), 8);
    std::memcpy(keys.data() + 16, k3.data(), 8);
    DES_key_schedule s1 = OpenSslSchedule(k1), s2 = OpenSslSchedule(k2), s3 = OpenSslSchedule(k3);
    for (int mode : {0, 1}) {
      int direction = mode == 0 ? DES_ENCRYPT : DES_DECRYPT;
      Block expected2{}, expected3{}, got2{}, got3{};
      // The two-key reference runs K1, K2, K1, so Des2Key must use K1 again as its third key even
      // though keys also holds K3.
      DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(in.data()),
                       reinterpret_cast<DES_cblock*>(expected2.data()), &s1, &s2, &s1, direction);
      DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(in.data()),
                       reinterpret_cast<DES_cblock*>(expected3.data()), &s1, &s2, &s3, direction);
      TripleSchedule two{}, three{};
      ASSERT_EQ(Des2Key(keys.data(), static_cast<int16_t>(mode), two.data()), 0);
      ASSERT_EQ(Des3Key(keys.data(), static_cast<int16_t>(mode), three.data()), 0);
      ASSERT_EQ(Des3(in.data(), got2.data(), two.data()), 0);
      ASSERT_EQ(Des3(in.data(), got3.data(), three.data()), 0);
      ASSERT_EQ(got2, expected2) << "two keys, case " << i << " mode " << mode;
      ASSERT_EQ(got3, expected3) << "three keys, case " << i << " mode " << mode;
    }
  }
}

// ---- Schedule layout ----------------------------------------------------------------------------

// The worked example key: its first round key is 000110 110000 001011 101111 111111 000111
// 000001 110010, so G1, G3, G5, G7 = 06 0B 3F 01 and G2, G4, G6, G8 = 30 2F 07 32.
TEST(DesSchedule, PacksRoundKeysInTwoWordsOfSixBitGroups) {
  // This is the worked example key, whose first round key is spelled out in the comment above this
  // test.
  auto key = FromHex<8>("133457799BBCDFF1");
  SingleSchedule enc{}, dec{};
  DesKey(key.data(), 0, enc.data());
  DesKey(key.data(), 1, dec.data());
  // Word 2r holds groups G1, G3, G5, G7 of round r, one per byte from the top; word 2r+1 holds G2,
  // G4, G6, G8.
  EXPECT_EQ(enc[0], 0x060B3F01u);
  EXPECT_EQ(enc[1], 0x302F0732u);
  for (int round = 0; round < 16; ++round) {
    // Each byte carries one 6-bit group, so the top two bits of every byte must be zero.
    EXPECT_EQ(enc[2 * round] & ~0x3F3F3F3Fu, 0u) << round;
    EXPECT_EQ(enc[2 * round + 1] & ~0x3F3F3F3Fu, 0u) << round;
    // The decryption schedule is the encryption schedule with its 16 word pairs in reverse order.
    EXPECT_EQ(dec[2 * round], enc[2 * (15 - round)]) << round;
    EXPECT_EQ(dec[2 * round + 1], enc[2 * (15 - round) + 1]) << round;
  }
}

// The schedule worked out bit by bit from the standard's permuted choices and shift counts, the
// way the library once built it: the table-driven schedule must match it word for word.
SingleSchedule ReferenceSchedule(const uint8_t* key, bool decrypt) {
  using namespace caldrenix::des;
  // Key bits are numbered 1 to 64 from the top bit of byte 0, as in the standard: n = 1 reads
  // key[0] bit 7, and n = 64 reads key[7] bit 0.
  auto keyBit = [&](int n) { return (key[(n - 1) / 8] >> (7 - (n - 1) % 8)) & 1u; };
  uint32_t c = 0, d = 0;
  // PC-1's first 28 picks form C and the next 28 form D, with the first pick at bit 27, the top of
  // each 28-bit half.
  for (int i = 0; i < 28; ++i) {
    c |= keyBit(kPermutedChoice1[i]) << (27 - i);
    d |= keyBit(kPermutedChoice1[28 + i]) << (27 - i);
  }
  SingleSchedule schedule{};
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kLeftShifts[round]; ++s) {
      // This is a 28-bit rotate left by one: c >> 27 brings the top bit down to bit 0, and the
      // mask drops the bit shifted out past bit 27.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFFu;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFFu;
    }
    // For decryption, round r's key is stored in slot 15 − r, which gives the reversal checked in
    // the layout test.
    int position = decrypt ? 15 - round : round;
    for (int j = 0; j < 48; ++j) {
      int n = kPermutedChoice2[j];
      // PC-2 entries 1–28 index C and 29–56 index D; bit n of C sits at position 28 − n, so n = 1
      // is bit 27.
      uint32_t bit = n <= 28 ? (c >> (28 - n)) & 1u : (d >> (56 - n)) & 1u;
      int group = j / 6;
      // Group j/6 picks the word (even groups in 2p, odd in 2p+1) and the byte from the top
      // (group/2). Example: j = 7 is G2, goes to word 2p+1 in byte 0, bit 5 − 1 = 4, that is word
      // bit 28.
      schedule[2 * position + group % 2] |= bit << (8 * (3 - group / 2) + 5 - j % 6);
    }
  }
  return schedule;
}

TEST(DesSchedule, MatchesBitByBitReference) {
  std::mt19937 random(7);
  for (int i = 0; i < 500; ++i) {
    std::array<uint8_t, 24> keys{};
    for (auto& byte : keys) byte = static_cast<uint8_t>(random());
    // Each key bit alone, then random keys: every table entry is reached by some case.
    if (i < 64) {
      keys.fill(0);
      keys[i / 8] = static_cast<uint8_t>(0x80u >> (i % 8));
    }
    SCOPED_TRACE(i);
    // Mode 2 is included to check that it builds the same schedules as mode 0.
    for (int16_t mode : {int16_t{0}, int16_t{1}, int16_t{2}}) {
      bool decrypt = mode == 1;
      SingleSchedule single{};
      TripleSchedule three{};
      DesKey(keys.data(), mode, single.data());
      Des3Key(keys.data(), mode, three.data());
      ASSERT_EQ(single, ReferenceSchedule(keys.data(), decrypt)) << "mode " << mode;
      // Stage order: E_K1, D_K2, E_K3 for encryption, D_K3, E_K2, D_K1 for decryption.
      const uint8_t* stageKeys[3] = {keys.data() + (decrypt ? 16 : 0), keys.data() + 8,
                                     keys.data() + (decrypt ? 0 : 16)};
      for (int stage = 0; stage < 3; ++stage) {
        // The middle stage always runs in the opposite direction to the outer two, so its
        // reference uses the flipped decrypt flag.
        SingleSchedule expected = ReferenceSchedule(stageKeys[stage], decrypt != (stage == 1));
        // Des3Key lays out the three stage schedules one after another, 32 words each, in the
        // order they are applied.
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), three.begin() + 32 * stage))
            << "mode " << mode << " stage " << stage;
      }
    }
  }
}

TEST(DesSchedule, ParityBitsAreIgnored) {
  auto key = FromHex<24>("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  auto flipped = key;
  // XOR 0x01 flips bit 8, 16, …, 64 of every key, the parity bits; PC-1 never selects those, so
  // the schedules must not change.
  for (auto& byte : flipped) byte ^= 0x01;
  SingleSchedule a{}, b{};
  DesKey(key.data(), 0, a.data());
  DesKey(flipped.data(), 0, b.data());
  EXPECT_EQ(a, b);
  TripleSchedule c{}, d{};
  Des3Key(key.data(), 1, c.data());
  Des3Key(flipped.data(), 1, d.data());
  EXPECT_EQ(c, d);
}

// Only mode 1 decrypts; 2, -1 or any other value builds the mode-0 schedule, for all three
// functions (two- and three-key schedules never turn into three encryptions).
TEST(DesSchedule, EveryModeButOneEncrypts) {
  auto key = FromHex<24>("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  SingleSchedule single0{};
  TripleSchedule two0{}, three0{};
  DesKey(key.data(), 0, single0.data());
  Des2Key(key.data(), 0, two0.data());
  Des3Key(key.data(), 0, three0.data());
  // The list covers 256, whose low byte is 0, and both int16_t extremes; each must give the mode-0
  // schedule and return 0.
  for (int16_t mode : {int16_t{2}, int16_t{-1}, int16_t{256}, int16_t{32767}, int16_t{-32768}}) {
    SCOPED_TRACE(mode);
    SingleSchedule single{};
    TripleSchedule two{}, three{};
    EXPECT_EQ(DesKey(key.data(), mode, single.data()), 0);
    EXPECT_EQ(Des2Key(key.data(), mode, two.data()), 0);
    EXPECT_EQ(Des3Key(key.data(), mode, three.data()), 0);
    EXPECT_EQ(single, single0);
    EXPECT_EQ(two, two0);
    EXPECT_EQ(three, three0);
  }
}

TEST(DesSchedule, ThreeKeysWithK3EqualK1MatchTwoKeys) {
  // The last 8 key bytes repeat the first 8, so K3 equals K1.
  auto key = FromHex<24>("0123456789ABCDEFFEDCBA98765432100123456789ABCDEF");
  for (int16_t mode : {int16_t{0}, int16_t{1}}) {
    TripleSchedule two{}, three{};
    Des2Key(key.data(), mode, two.data());
    Des3Key(key.data(), mode, three.data());
    EXPECT_EQ(two, three) << "mode " << mode;
  }
}

// ---- Block calls --------------------------------------------------------------------------------

TEST(DesBlock, RefusesInPlaceAndNullAndLeavesOutputUntouched) {
  auto key = FromHex<24>("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  SingleSchedule single{};
  TripleSchedule triple{};
  DesKey(key.data(), 0, single.data());
  Des3Key(key.data(), 0, triple.data());
  const Block original = FromHex<8>("4E6F772069732074");

  Block buffer = original;
  // Input and output at the same address are refused with −1, and the buffer must come back
  // unchanged.
  EXPECT_EQ(Des(buffer.data(), buffer.data(), single.data()), -1);
  EXPECT_EQ(buffer, original);
  EXPECT_EQ(Des3(buffer.data(), buffer.data(), triple.data()), -1);
  EXPECT_EQ(buffer, original);

  // out starts as a copy of the plaintext, so any write made by a refused call would show up in
  // the final comparison.
  Block out = original;
  EXPECT_EQ(Des(nullptr, out.data(), single.data()), -1);
  EXPECT_EQ(Des(original.data(), out.data(), nullptr), -1);
  EXPECT_EQ(Des3(nullptr, out.data(), triple.data()), -1);
  EXPECT_EQ(Des3(original.data(), out.data(), nullptr), -1);
  EXPECT_EQ(out, original);
  // A null output can only be checked through the return code, since there is nothing to compare
  // afterwards.
  EXPECT_EQ(Des(original.data(), nullptr, single.data()), -1);
  EXPECT_EQ(Des3(original.data(), nullptr, triple.data()), -1);

  // The key builders refuse a null key or a null schedule in the same way.
  EXPECT_EQ(DesKey(nullptr, 0, single.data()), -1);
  EXPECT_EQ(DesKey(key.data(), 0, nullptr), -1);
  EXPECT_EQ(Des2Key(nullptr, 0, triple.data()), -1);
  EXPECT_EQ(Des2Key(key.data(), 0, nullptr), -1);
  EXPECT_EQ(Des3Key(nullptr, 0, triple.data()), -1);
  EXPECT_EQ(Des3Key(key.data(), 0, nullptr), -1);
}

// Input and output four bytes apart in one buffer: the whole input is read first.
TEST(DesBlock, PartialOverlapGivesTheSameResult) {
  auto key = FromHex<24>("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  SingleSchedule single{};
  TripleSchedule triple{};
  DesKey(key.data(), 0, single.data());
  Des3Key(key.data(), 0, triple.data());
  const Block plain = FromHex<8>("4E6F772069732074");
  Block expectedSingle{}, expectedTriple{};
  Des(plain.data(), expectedSingle.data(), single.data());
  Des3(plain.data(), expectedTriple.data(), triple.data());

  // With in at area + 8, every shift keeps both blocks inside the 24-byte area: −4 and 4 overlap
  // by half, while −1 and 7 overlap by seven bytes and by one byte.
  for (int shift : {-4, 4, -1, 7}) {
    SCOPED_TRACE(shift);
    std::array<uint8_t, 24> area{};
    uint8_t* in = area.data() + 8;
    std::memcpy(in, plain.data(), 8);
    ASSERT_EQ(Des(in, in + shift, single.data()), 0);
    EXPECT_EQ(0, std::memcmp(in + shift, expectedSingle.data(), 8));
    // The plaintext is copied back because the single-DES call has just overwritten part of it.
    std::memcpy(in, plain.data(), 8);
    ASSERT_EQ(Des3(in, in + shift, triple.data()), 0);
    EXPECT_EQ(0, std::memcmp(in + shift, expectedTriple.data(), 8));
  }
}

}  // namespace
