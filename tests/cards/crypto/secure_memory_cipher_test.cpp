// The secure-memory authentication cipher (host side): register steps traced by hand, the
// reduction of each register, and the properties the card protocol relies on.
#include "cards/crypto/secure_memory_cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using caldrenix::SecureMemoryCipher;
using Registers = SecureMemoryCipher::Registers;
using Bytes = std::array<uint8_t, 8>;

void ExpectRegisters(const Registers& got, const Registers& want) {
  for (int i = 0; i < 7; ++i) EXPECT_EQ(int{got.r[i]}, int{want.r[i]}) << "R" << i;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(int{got.s[i]}, int{want.s[i]}) << "S" << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(int{got.t[i]}, int{want.t[i]}) << "T" << i;
}

// From the cleared state, input 0xFF enters as r = 31 (at R3), s = 127 (at S5), t = 31 (at T2),
// while R0, S0, T0 take the cleared cells' sum 0. One more clock moves them on, and the new
// R4, S6, T3 (the old R3, S5, T2) flow into R0, S0, T0.
TEST(SecureMemoryCipher, FirstClocksFromClearedState) {
  SecureMemoryCipher cipher;
  cipher.Clock(0xFF);
  ExpectRegisters(cipher.State(), Registers{{0, 0, 0, 31, 0, 0, 0}, {0, 0, 0, 0, 0, 127, 0},
                                                {0, 0, 31, 0, 0}});
  cipher.Clock(0x00);
  ExpectRegisters(cipher.State(), Registers{{31, 0, 0, 0, 31, 0, 0}, {127, 0, 0, 0, 0, 0, 127},
                                                {31, 0, 0, 31, 0}});
  // Input 0x21: r = 1 (XORed into R3 with old R2 = 0), t = 4, s = 0x08 | 0x01 = 9. S0 takes the
  // new S6 (0) plus old S6 rotated (127); R0 and T0 take 0 + 0.
  cipher.Clock(0x21);
  ExpectRegisters(cipher.State(),
                  Registers{{0, 31, 0, 1, 0, 31, 0}, {127, 127, 0, 0, 0, 9, 0}, {0, 31, 4, 0, 31}});
}

// R0 = new R4 + rotl5(old R6), S0 = new S6 + rotl7(old S6), T0 = new T3 + old T4: set the cells
// that feed each sum (old R3, S5, T2) and read the reduced cell after one clock with input 0.
TEST(SecureMemoryCipher, ReductionNeverGivesZeroAboveTheModulus) {
  struct Case {
    uint8_t feed;    // old R3 / S5 / T2
    uint8_t last;    // old R6 / S6 / T4
    uint8_t result;  // new R0 / S0 / T0
  };
  // One register: where its feed and last cells are, and where the reduced cell is read.
  struct Register {
    const char* name;
    uint8_t* (*cells)(Registers&);
    int feedCell;
    int lastCell;
    std::vector<Case> cases;
  };
  const Register registers[] = {
      {"R", [](Registers& x) { return x.r; }, 3, 6,
       {{31, 31, 31}, {30, 16, 31}, {30, 1, 1}, {0, 0, 0}, {31, 0, 31}, {5, 3, 11}}},
      {"S", [](Registers& x) { return x.s; }, 5, 6,
       {{127, 127, 127}, {127, 0, 127}, {100, 64, 101}, {100, 50, 73}, {0, 0, 0}}},
      {"T", [](Registers& x) { return x.t; }, 2, 4, {{31, 31, 31}, {20, 11, 31}, {20, 12, 1}, {0, 0, 0}, {16, 15, 31}}},
  };
  for (const Register& reg : registers) {
    for (const Case& c : reg.cases) {
      Registers start{};
      reg.cells(start)[reg.feedCell] = c.feed;
      reg.cells(start)[reg.lastCell] = c.last;
      SecureMemoryCipher cipher;
      cipher.Restore(start);
      cipher.Clock(0);
      Registers after = cipher.State();
      EXPECT_EQ(int{reg.cells(after)[0]}, int{c.result}) << reg.name << " " << int{c.feed} << "+" << int{c.last};
    }
  }
}

class SecureMemoryAuthentication : public ::testing::Test {
 protected:
  Bytes cryptogram_{0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  Bytes seed_{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  Bytes challenge_{0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};

  std::pair<Bytes, Bytes> Run(SecureMemoryCipher& cipher, const Bytes& v, const Bytes& g,
                              const Bytes& q) {
    Bytes answer{}, expected{};
    cipher.Authenticate(v.data(), g.data(), q.data(), answer.data(), expected.data());
    return {answer, expected};
  }
};

// The card's order, followed step by step: V and Q interleaved (two bytes of V, one of Q), then G
// and the rest of Q the same way; then per byte position the B byte before the A byte, each from
// two nibbles, high first.
TEST_F(SecureMemoryAuthentication, FollowsTheCardsClockOrder) {
  SecureMemoryCipher stepped;
  stepped.Clear();
  for (int i = 0; i < 4; ++i) {
    stepped.Clock(cryptogram_[2 * i]);
    stepped.Clock(cryptogram_[2 * i + 1]);
    stepped.Clock(challenge_[i]);
  }
  for (int i = 0; i < 4; ++i) {
    stepped.Clock(seed_[2 * i]);
    stepped.Clock(seed_[2 * i + 1]);
    stepped.Clock(challenge_[4 + i]);
  }
  Bytes answer{}, expected{};
  for (int i = 0; i < 8; ++i) {
    int b = stepped.NextNibble() << 4;
    expected[i] = static_cast<uint8_t>(b | stepped.NextNibble());
    int a = stepped.NextNibble() << 4;
    answer[i] = static_cast<uint8_t>(a | stepped.NextNibble());
  }
  SecureMemoryCipher cipher;
  auto result = Run(cipher, cryptogram_, seed_, challenge_);
  EXPECT_EQ(result.first, answer);
  EXPECT_EQ(result.second, expected);
  EXPECT_NE(answer, expected);
}

// The same inputs give the same outputs, whatever state the object was left in.
TEST_F(SecureMemoryAuthentication, IsDeterministic) {
  SecureMemoryCipher cipher;
  auto first = Run(cipher, cryptogram_, seed_, challenge_);
  for (int i = 0; i < 100; ++i) cipher.Clock(static_cast<uint8_t>(i * 37));
  auto second = Run(cipher, cryptogram_, seed_, challenge_);
  SecureMemoryCipher other;
  auto third = Run(other, cryptogram_, seed_, challenge_);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, third);
}

// Any single-byte change of V, G or Q, to any other value, changes both A and B.
TEST_F(SecureMemoryAuthentication, EverySingleByteChangeChangesBothOutputs) {
  SecureMemoryCipher cipher;
  const auto base = Run(cipher, cryptogram_, seed_, challenge_);
  Bytes* inputs[] = {&cryptogram_, &seed_, &challenge_};
  const char* names[] = {"V", "G", "Q"};
  for (int which = 0; which < 3; ++which) {
    for (int position = 0; position < 8; ++position) {
      Bytes& input = *inputs[which];
      const uint8_t original = input[position];
      for (int delta = 1; delta < 256; ++delta) {
        input[position] = static_cast<uint8_t>(original ^ delta);
        auto changed = Run(cipher, cryptogram_, seed_, challenge_);
        EXPECT_NE(changed.first, base.first) << names[which] << position << " ^ " << delta;
        EXPECT_NE(changed.second, base.second) << names[which] << position << " ^ " << delta;
      }
      input[position] = original;
    }
  }
}

// Over random inputs every cell keeps to its width and the nibbles to four bits.
TEST(SecureMemoryCipher, CellsStayWithinTheirWidths) {
  std::mt19937 random(3);
  SecureMemoryCipher cipher;
  for (int i = 0; i < 20000; ++i) {
    cipher.Clock(static_cast<uint8_t>(random()));
    if (i % 7 == 0) {
      ASSERT_LT(cipher.NextNibble(), 16);
    }
    const Registers& g = cipher.State();
    for (uint8_t c : g.r) ASSERT_LT(c, 32);
    for (uint8_t c : g.s) ASSERT_LT(c, 128);
    for (uint8_t c : g.t) ASSERT_LT(c, 32);
  }
}

}  // namespace
