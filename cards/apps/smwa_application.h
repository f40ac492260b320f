// The SMWA stored-value application inside the library: its keys, the state of the card it serves,
// and the pure computations over them (identification block and text, card-specific secrets,
// check values). The card flows are in smwa_exports.cpp.
//
// Everything the application keeps between calls lives in the one SmwaApplication object: the
// keys SMWA_OpenKeys made, and the state of the card last verified or personalised. One card and
// one thread at a time.
#pragma once
#include <array>
#include <cstdint>

#include "cards/crypto/secure_memory_cipher.h"

namespace caldrenix {

// Numbers inside the application's card records are little-endian.
inline uint32_t ReadLittleEndian32(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
inline uint16_t ReadLittleEndian16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
inline void WriteLittleEndian32(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void WriteLittleEndian16(uint16_t value, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

// The 64 bytes the application keys are made from: the first 32 bits of the fractional parts of
// the cube roots of the first 16 primes, high byte first (numbers anyone can recompute, so the
// table hides nothing). Computed when the library is compiled.
extern const std::array<uint8_t, 64> kSmwaKeyBase;

struct SmwaKeys {
  uint8_t tripleDes[16];  // two-key triple DES making the authentication seed
  uint8_t seed[8];        // XORed with the identification block before the seed encryption
  uint8_t checkValue[8];  // XORed with the identification block: the key of every check value
  uint8_t write[2][8];    // make the write passwords of sets 0 and 1
  uint8_t read[2][8];     // make the read passwords of sets 0 and 1
  uint8_t applicationCode;
};

// The keys of `seed` (its low 8 bits count): key byte i of key k (k = 1 for the triple-DES key up
// to 7 for read key 1) is base byte + k * seed * i, modulo 256.
SmwaKeys MakeSmwaKeys(int seed, int applicationCode);

// Card numbers the identification text holds in its six digits.
constexpr int kFirstCardNumber = 1;
constexpr int kLastCardNumber = 999999;

// The 14-character identification text: the card number in 6 digits, check A in 3, the issue
// character, check B in 4. False (nothing written) for a number outside 1..999999.
struct IdentificationText {
  char text[15];  // 14 characters and a zero byte
  int checkA;
  int checkB;
};
bool MakeIdentificationText(int cardNumber, uint8_t issue, IdentificationText* out);

// The 8-byte identification block: the card number (little-endian), then a little-endian word of
// check A (bits 0-9), the issue character (bits 10-17) and check B (bits 18-31).
using IdentificationBlock = std::array<uint8_t, 8>;
IdentificationBlock MakeIdentificationBlock(int cardNumber, uint8_t issue, const IdentificationText& text);

struct IdentificationFields {
  uint32_t cardNumber;
  int checkA;
  uint8_t issue;
  int checkB;
};
IdentificationFields ReadIdentificationBlock(const uint8_t block[8]);

// What a card's identification block and the keys make: the DES schedule of its check values, its
// authentication seed and its four passwords (index 0/1 write password of set 0/1, 2/3 read
// password of set 0/1).
struct SmwaCardSecrets {
  uint32_t checkValueSchedule[32];
  uint8_t seed[8];
  uint8_t passwords[4][3];
};
SmwaCardSecrets DeriveCardSecrets(const SmwaKeys& keys, const uint8_t block[8]);

// The check value of `length` bytes: DES of the last eight with the check-value schedule, its
// bytes 4-7 XORed into bytes 0-3, read little-endian. 0 for fewer than 8 bytes.
uint32_t SmwaCheckValue(const uint32_t schedule[32], const uint8_t* data, int length);

// The user record's check word for `cardNumber` and record `version`: the low 16 bits of the
// complement of cardNumber * (version + 12345).
uint16_t UserRecordCheckWord(uint32_t cardNumber, uint8_t version);

constexpr int kSmwaImageLength = 40;  // configuration bytes 0-39 as last read

struct SmwaCardState {
  uint8_t configuration[kSmwaImageLength + 2];
  SmwaCardSecrets secrets;
  bool writeGranted[2];  // per password set: the card accepted the password this session
  bool readGranted[2];
  uint8_t valueRecord[16];
  uint8_t userRecord[20];
};

class SmwaApplication {
 public:
  SmwaKeys keys{};  // zero until SMWA_OpenKeys
  SmwaCardState card{};
  SecureMemoryCipher cipher;

  // Forgets the card: the whole state reads 0xAA until it is rebuilt.
  void ForgetCard();
  // Takes the keys into use for a new card: no access granted yet.
  void PrepareKeys();
};

// The application's one state object.
SmwaApplication& Smwa();

}  // namespace caldrenix
