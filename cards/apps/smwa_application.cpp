/*
 * Builds the values the SMWA application derives. It makes a key base from exact integer cube
 * roots and the per-seed key set. It makes the 14-character identification text with its two
 * checks, the 8-byte block that packs them, and the card secrets, each made by XORing the block
 * into a key before DES or triple DES. ForgetCard and PrepareKeys reset the card part of the
 * single SmwaApplication that Smwa() returns, and every export shares that object between calls.
 */
#include "cards/apps/smwa_application.h"

#include <cstring>

#include "cards/caldrenix.h"

namespace caldrenix {
namespace {

// floor(cbrt(prime) * 2^32) mod 2^32, that is floor(cbrt(prime * 2^96)) mod 2^32, by bisection on
// exact integers.
constexpr uint32_t CubeRootFraction(uint64_t prime) {
  using Wide = unsigned __int128;
  // Shifting by 96 scales the root by 2^32, since (2^32)^3 = 2^96. For primes up to 53 the target
  // stays below 2^102, well inside 128 bits.
  const Wide target = static_cast<Wide>(prime) << 96;
  uint64_t low = 0;
  uint64_t high = uint64_t{1} << 36;  // cbrt(53) < 4, so the root stays below 2^34
  // Invariant: low^3 <= target < high^3 (2^108 exceeds the target at the start). The loop stops
  // when the two are adjacent, leaving low as the floor of the root.
  while (high - low > 1) {
    const uint64_t middle = low + (high - low) / 2;
    if (static_cast<Wide>(middle) * middle * middle <= target) {
      low = middle;
    } else {
      high = middle;
    }
  }
  // The cast keeps only the fraction bits. For prime 2 the root is about 1.26 * 2^32, and its
  // integer part 1 sits in bit 32, which is dropped.
  return static_cast<uint32_t>(low);
}

constexpr std::array<uint8_t, 64> MakeKeyBase() {
  constexpr uint64_t kPrimes[16] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53};
  std::array<uint8_t, 64> base{};
  for (int i = 0; i < 16; ++i) {
    const uint32_t word = CubeRootFraction(kPrimes[i]);
    // Byte b of word i lands at index 4i+b, most significant byte first, so the table reads as the
    // 16 words in big-endian order.
    for (int b = 0; b < 4; ++b) base[static_cast<size_t>(4 * i + b)] = static_cast<uint8_t>(word >> (24 - 8 * b));
  }
  return base;
}

// Writes exactly `count` digits from right to left, padding with leading zeros and dropping higher
// digits: 42 with count 6 gives 000042. No terminator is written.
void Digits(uint32_t value, int count, char* out) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// CRC-16 over the characters with initial value 0xFFFF. Callers keep only its last three or four
// decimal digits.
int Checksum(const char* text, int length) {
  return CRC_16ByteWise(reinterpret_cast<const uint8_t*>(text), length, 0xFFFF);
}

}  // namespace

const std::array<uint8_t, 64> kSmwaKeyBase = MakeKeyBase();

SmwaKeys MakeSmwaKeys(int seed, int applicationCode) {
  // For seed 3, byte 2 of the seed key (factor 2, base offset 16) is base[18] + 12, modulo 256.
  // The seven keys take consecutive slices that together cover all 64 base bytes.
  const unsigned s = static_cast<unsigned>(seed) & 0xFF;
  auto make = [&](uint8_t* key, int length, int base, unsigned factor) {
    for (int i = 0; i < length; ++i) key[i] = static_cast<uint8_t>(kSmwaKeyBase[static_cast<size_t>(base + i)] + factor * s * static_cast<unsigned>(i));
  };
  SmwaKeys keys{};
  make(keys.tripleDes, 16, 0, 1);
  make(keys.seed, 8, 16, 2);
  make(keys.checkValue, 8, 24, 3);
  make(keys.write[0], 8, 32, 4);
  make(keys.read[0], 8, 40, 5);
  make(keys.write[1], 8, 48, 6);
  make(keys.read[1], 8, 56, 7);
  keys.applicationCode = static_cast<uint8_t>(applicationCode);
  return keys;
}

bool MakeIdentificationText(int cardNumber, uint8_t issue, IdentificationText* out) {
  // The range check runs before anything is written, so a rejected number leaves `out` untouched.
  if (cardNumber < kFirstCardNumber || cardNumber > kLastCardNumber) return false;
  char* text = out->text;
  Digits(static_cast<uint32_t>(cardNumber), 6, text);
  // Check A depends on the six digits alone. Check B covers the digits, check A and the issue
  // character, so changing the issue changes only check B.
  out->checkA = Checksum(text, 6) % 1000;
  Digits(static_cast<uint32_t>(out->checkA), 3, text + 6);
  text[9] = static_cast<char>(issue);
  out->checkB = Checksum(text, 10) % 10000;
  Digits(static_cast<uint32_t>(out->checkB), 4, text + 10);
  text[14] = '\0';
  return true;
}

IdentificationBlock MakeIdentificationBlock(int cardNumber, uint8_t issue, const IdentificationText& text) {
  IdentificationBlock block{};
  WriteLittleEndian32(static_cast<uint32_t>(cardNumber), block.data());
  // Check A is below 1000 and fits bits 0-9. Check B is below 10000 and fits the 14 bits from 18,
  // so the three fields never overlap.
  const uint32_t word = static_cast<uint32_t>(text.checkA) | (static_cast<uint32_t>(issue) << 10) |
                        (static_cast<uint32_t>(text.checkB) << 18);
  WriteLittleEndian32(word, block.data() + 4);
  return block;
}

IdentificationFields ReadIdentificationBlock(const uint8_t block[8]) {
  const uint32_t word = ReadLittleEndian32(block + 4);
  return {ReadLittleEndian32(block), static_cast<int>(word & 0x3FF), static_cast<uint8_t>(word >> 10),
          static_cast<int>(word >> 18)};
}

SmwaCardSecrets DeriveCardSecrets(const SmwaKeys& keys, const uint8_t block[8]) {
  SmwaCardSecrets secrets{};
  auto mixed = [&](const uint8_t* key, uint8_t* out) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(block[i] ^ key[i]);
  };
  uint8_t x[8];
  mixed(keys.checkValue, x);
  DesKey(x, 0, secrets.checkValueSchedule);
  uint32_t tripleDes[96];
  Des2Key(keys.tripleDes, 0, tripleDes);
  mixed(keys.seed, x);
  Des3(x, secrets.seed, tripleDes);
  const uint8_t* passwordKeys[4] = {keys.write[0], keys.write[1], keys.read[0], keys.read[1]};
  for (int index = 0; index < 4; ++index) {
    mixed(passwordKeys[index], x);
    // Each password byte i is x[i] XOR x[i+3] for i = 0..2, so only bytes 0-5 of the mix enter it.
    for (int i = 0; i < 3; ++i) secrets.passwords[index][i] = static_cast<uint8_t>(x[i] ^ x[i + 3]);
  }
  return secrets;
}

uint32_t SmwaCheckValue(const uint32_t schedule[32], const uint8_t* data, int length) {
  if (length < 8) return 0;
  uint8_t block[8];
  // Only the last eight bytes pass through DES. For the 12 bytes most callers pass, those are
  // bytes 4-11.
  Des(data + length - 8, block, schedule);
  for (int i = 0; i < 4; ++i) block[i] ^= block[i + 4];
  return ReadLittleEndian32(block);
}

uint16_t UserRecordCheckWord(uint32_t cardNumber, uint8_t version) {
  // The product wraps modulo 2^32 before the complement, and the cast keeps the low 16 bits.
  return static_cast<uint16_t>(~(cardNumber * (version + 12345u)));
}

void SmwaApplication::ForgetCard() {
  // The fill turns every cached byte, including the derived secrets and both records, into the
  // 0xAA pattern until the card is read again.
  std::memset(&card, 0xAA, sizeof card);
  PrepareKeys();  // the flags are flags, never 0xAA
}

void SmwaApplication::PrepareKeys() {
  card.writeGranted[0] = card.writeGranted[1] = false;
  card.readGranted[0] = card.readGranted[1] = false;
}

SmwaApplication& Smwa() {
  // A function-local static, built on first use. Keys set by SMWA_OpenKeys therefore persist for
  // every later SmwaCard.
  static SmwaApplication application;
  return application;
}

}  // namespace caldrenix
