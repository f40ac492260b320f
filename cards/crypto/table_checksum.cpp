// The 16-bit and 32-bit table checksums that close the records the card applications write.
// Neither is a catalogued CRC: each table is an ordinary most-significant-bit-first CRC table
// rearranged as T[j] = N[reverse(j)] ^ (j << 8), and the update indexes it directly. The values
// are the card format of every card already written, so they must never change.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "cards/caldrenix.h"

namespace {

constexpr uint32_t ReverseByte(uint32_t j) {
  uint32_t r = 0;
  for (int bit = 0; bit < 8; ++bit) r |= ((j >> bit) & 1u) << (7 - bit);
  return r;
}

// Ordinary table entry of a `width`-bit polynomial: i in the top byte, eight shifts left, the
// polynomial XORed in whenever a one leaves the top.
template <typename Word>
constexpr Word OrdinaryEntry(uint32_t i, Word polynomial, int width) {
  Word top = Word{1} << (width - 1);
  Word c = static_cast<Word>(i << (width - 8));
  for (int shift = 0; shift < 8; ++shift) c = (c & top) ? static_cast<Word>((c << 1) ^ polynomial)
                                                        : static_cast<Word>(c << 1);
  return c;
}

template <typename Word>
constexpr std::array<Word, 256> RearrangedTable(Word polynomial, int width) {
  std::array<Word, 256> table{};
  for (uint32_t j = 0; j < 256; ++j)
    table[j] = static_cast<Word>(OrdinaryEntry<Word>(ReverseByte(j), polynomial, width) ^ (j << 8));
  return table;
}

constexpr auto kTable16 = RearrangedTable<uint16_t>(0x8005, 16);
constexpr auto kTable32 = RearrangedTable<uint32_t>(0x04C11DB7u, 32);

// Sample entries every copy of these checksums agrees on.
static_assert(kTable16[1] == 0x8203 && kTable16[2] == 0x8383 && kTable16[128] == 0x0005 &&
              kTable16[255] == 0xFD02);
static_assert(kTable32[1] == 0x690CE1EEu && kTable32[2] == 0x34867277u &&
              kTable32[128] == 0x04C19DB7u && kTable32[255] == 0xB1F7BFB4u);

// Both updates are linear over GF(2) when the tables are: T[a ^ b] = T[a] ^ T[b]. (They are: an
// ordinary CRC table is linear in its index, and so are the bit reversal and j << 8.) Linearity is
// what lets the slicing below fold several bytes into one step, so it is checked, not assumed.
template <typename Word>
constexpr bool IsLinear(const std::array<Word, 256>& table) {
  for (uint32_t j = 0; j < 256; ++j) {
    Word sum = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (j & (1u << bit)) sum ^= table[1u << bit];
    if (table[j] != sum) return false;
  }
  return true;
}
static_assert(IsLinear(kTable16) && IsLinear(kTable32));

constexpr int kSlices = 16;

// Slicing tables of the 32-bit checksum: kSliced32[k][x] is what byte x does to a zero register
// when k zero bytes follow it. Sixteen data bytes, the first four XORed with the register, then
// take one step of sixteen independent lookups instead of sixteen dependent ones. (zlib's crc32
// cannot stand in: its table is the bit-reflected one, entry 1 = 0x77073096, not this one.)
constexpr auto kSliced32 = [] {
  std::array<std::array<uint32_t, 256>, kSlices> table{};
  table[0] = kTable32;
  for (int k = 1; k < kSlices; ++k) {
    for (int x = 0; x < 256; ++x)
      table[k][x] = (table[k - 1][x] >> 8) ^ kTable32[table[k - 1][x] & 0xFFu];
  }
  return table;
}();

// The 16-bit register drops its upper byte at every step, so between data bytes the whole state
// is the low byte s, and s' = L(s ^ b) with L(x) the low byte of T16[x]. kCarried16[k][x] is
// L applied k + 1 times to x: over n bytes s' = L^n(s ^ b0) ^ L^(n-1)(b1) ^ ... ^ L(b(n-1)). The
// upper byte of the result only comes from the last byte's step, which is therefore done in full.
constexpr auto kCarried16 = [] {
  std::array<std::array<uint8_t, 256>, kSlices> table{};
  for (int x = 0; x < 256; ++x) table[0][x] = static_cast<uint8_t>(kTable16[x]);
  for (int k = 1; k < kSlices; ++k) {
    for (int x = 0; x < 256; ++x) table[k][x] = table[0][table[k - 1][x]];
  }
  return table;
}();

// Data bytes as one word, the first byte in the low bits.
template <typename Word>
inline Word LoadLittleEndian(const uint8_t* p) {
  Word v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof v == 8)
      v = __builtin_bswap64(v);
    else
      v = __builtin_bswap32(v);
  }
  return v;
}

// XOR of the slicing-table entries of four bytes of `w` (from byte `first` on), the byte at
// `first` looked up in table `top`, the next in `top - 1`, and so on.
template <typename Table>
[[gnu::always_inline]] inline uint32_t FourBytes(const Table& t, int top, uint64_t w, int first) {
  uint32_t a = t[top][(w >> (8 * first)) & 0xFFu];
  uint32_t b = t[top - 1][(w >> (8 * first + 8)) & 0xFFu];
  uint32_t c = t[top - 2][(w >> (8 * first + 16)) & 0xFFu];
  uint32_t d = t[top - 3][(w >> (8 * first + 24)) & 0xFFu];
  return (a ^ b) ^ (c ^ d);
}

// Hands `sum` on as an opaque value. The compiler would otherwise fold the lookups that do not
// depend on the register into one chain with those that do, putting all sixteen XORs of a step
// on the loop's critical path; fenced, that path is one XOR, one lookup and a few XORs. The empty
// asm emits no instruction.
[[gnu::always_inline]] inline uint32_t Settled(uint32_t sum) {
  asm("" : "+r"(sum));
  return sum;
}

// Sixteen bytes per step, then one step of eight and one of four (the first slices of the same
// tables) for what is left, then byte by byte: a 46-byte record takes 2 + 1 + 1 + 2 steps.
uint32_t Checksum16(const uint8_t* data, size_t length, uint32_t start) {
  if (length == 0) return start & 0xFFFFu;
  const auto& t = kCarried16;
  uint32_t s = start & 0xFFu;
  // All but the last byte go through the carried low byte alone.
  size_t carried = length - 1;
  for (; carried >= kSlices; data += kSlices, carried -= kSlices) {
    uint64_t low = LoadLittleEndian<uint64_t>(data), high = LoadLittleEndian<uint64_t>(data + 8);
    uint32_t rest = (t[14][(low >> 8) & 0xFFu] ^ t[13][(low >> 16) & 0xFFu]) ^
                    (t[12][(low >> 24) & 0xFFu] ^ FourBytes(t, 11, low, 4)) ^
                    (FourBytes(t, 7, high, 0) ^ FourBytes(t, 3, high, 4));
    s = t[15][(s ^ low) & 0xFFu] ^ Settled(rest);
  }
  if (carried >= 8) {
    uint64_t w = LoadLittleEndian<uint64_t>(data) ^ s;
    s = FourBytes(t, 7, w, 0) ^ FourBytes(t, 3, w, 4);
    data += 8;
    carried -= 8;
  }
  if (carried >= 4) {
    s = FourBytes(t, 3, LoadLittleEndian<uint32_t>(data) ^ s, 0);
    data += 4;
    carried -= 4;
  }
  for (; carried > 0; ++data, --carried) s = t[0][s ^ *data];
  return ((s << 8) ^ kTable16[s ^ *data]) & 0xFFFFu;
}

uint32_t Checksum32(const uint8_t* data, size_t length, uint32_t c) {
  const auto& t = kSliced32;
  for (; length >= kSlices; data += kSlices, length -= kSlices) {
    uint64_t low = LoadLittleEndian<uint64_t>(data), high = LoadLittleEndian<uint64_t>(data + 8);
    uint32_t rest = FourBytes(t, 11, low, 4) ^ (FourBytes(t, 7, high, 0) ^ FourBytes(t, 3, high, 4));
    c = FourBytes(t, 15, static_cast<uint32_t>(low) ^ c, 0) ^ Settled(rest);
  }
  // Four bytes or more push the whole register out, so these steps keep nothing of c but what
  // its XOR with the data selects.
  if (length >= 8) {
    uint64_t w = LoadLittleEndian<uint64_t>(data);
    c = FourBytes(t, 7, static_cast<uint32_t>(w) ^ c, 0) ^ FourBytes(t, 3, w, 4);
    data += 8;
    length -= 8;
  }
  if (length >= 4) {
    c = FourBytes(t, 3, LoadLittleEndian<uint32_t>(data) ^ c, 0);
    data += 4;
    length -= 4;
  }
  for (; length > 0; ++data, --length) c = (c >> 8) ^ t[0][(c ^ *data) & 0xFFu];
  return c;
}

}  // namespace

extern "C" {

// The register moves towards its upper end while the table is indexed by its low byte, so only the
// low byte of the register carries from one data byte to the next: that is the format as written
// on cards, kept exactly.
CALDRENIX_API int CRC_16ByteWise(const uint8_t* data, int length, int startValue) {
  if (length < 0 || (length > 0 && !data)) return CALDRENIX_E_ARGUMENT;
  return static_cast<int>(
      Checksum16(data, static_cast<size_t>(length), static_cast<uint32_t>(startValue)));
}

CALDRENIX_API int CRC_32ByteWise(const uint8_t* data, int length, uint32_t startValue) {
  // Every 32-bit value is a checksum, so there is no room for an error code: a negative length or
  // a missing buffer reads nothing and hands the start value back, as an empty input does.
  if (length < 0 || !data) return static_cast<int>(startValue);
  return static_cast<int>(Checksum32(data, static_cast<size_t>(length), startValue));
}

// Not a call of CRC_16ByteWise: an exported function is reached through the PLT, which costs more
// than the whole checksum of a short record.
CALDRENIX_API int CRC_EBTA(const uint8_t* data, int length) {
  if (length < 0 || (length > 0 && !data)) return CALDRENIX_E_ARGUMENT;
  return static_cast<int>(Checksum16(data, static_cast<size_t>(length), 0xFFFF));
}

}  // extern "C"
