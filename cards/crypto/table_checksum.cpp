// The 16-bit and 32-bit table checksums that close the records the card applications write.
// Neither is a catalogued CRC: each table is an ordinary most-significant-bit-first CRC table
// rearranged as T[j] = N[reverse(j)] ^ (j << 8), and the update indexes it directly. The values
// are the card format of every card already written, so they must never change.
#include <array>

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

}  // namespace

extern "C" {

// The register moves towards its upper end while the table is indexed by its low byte, so only the
// low byte of the register carries from one data byte to the next: that is the format as written
// on cards, kept exactly.
CALDRENIX_API int CRC_16ByteWise(const uint8_t* data, int length, int startValue) {
  if (length < 0 || (length > 0 && !data)) return CALDRENIX_E_ARGUMENT;
  uint32_t c = static_cast<uint32_t>(startValue) & 0xFFFFu;
  for (int i = 0; i < length; ++i) c = ((c << 8) ^ kTable16[(c ^ data[i]) & 0xFFu]) & 0xFFFFu;
  return static_cast<int>(c);
}

CALDRENIX_API int CRC_32ByteWise(const uint8_t* data, int length, uint32_t startValue) {
  // Every 32-bit value is a checksum, so there is no room for an error code: a negative length or
  // a missing buffer reads nothing and hands the start value back, as an empty input does.
  if (length < 0 || !data) return static_cast<int>(startValue);
  uint32_t c = startValue;
  for (int i = 0; i < length; ++i) c = (c >> 8) ^ kTable32[(c ^ data[i]) & 0xFFu];
  return static_cast<int>(c);
}

CALDRENIX_API int CRC_EBTA(const uint8_t* data, int length) {
  return CRC_16ByteWise(data, length, 0xFFFF);
}

}  // extern "C"
