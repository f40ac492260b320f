// The SMWA exports: personalisation, verification, identification and stored value of a
// secure-memory card, over the zone-in-the-code commands with a 2000 ms time-out each. They count
// on a synchronous channel (each step needs the answer of the one before).
#include <algorithm>
#include <cstring>

#include "cards/apps/duplicated_record.h"
#include "cards/apps/smwa_application.h"
#include "cards/caldrenix.h"
#include "cards/core/result_codes.h"
#include "cards/crypto/random_bytes.h"
#include "cards/memory/card_type_routing.h"
#include "cards/memory/secure_memory.h"

namespace caldrenix {
namespace {

// Every card command here waits this long, whatever time-out the caller uses elsewhere.
constexpr int kCardTimeoutMs = 2000;
constexpr int kUserZone = 0;
constexpr int kConfigurationZone = 3;

// A set bit means that fuse is still intact. Both bits set marks a blank card, 0 a fully
// personalised one, and a fuse is blown only while its bit is set.
constexpr uint8_t kPersonalisationFuse = 0x02;
constexpr uint8_t kFinalFuse = 0x04;
constexpr uint8_t kBothFuses = kPersonalisationFuse | kFinalFuse;

// CounterAddress(1) is 56, the same slot that personalisation later fills with write password 1
// and its counter.
constexpr int kTransportIndex = 1;
constexpr uint8_t kTransportPassword[3] = {0x3C, 0x91, 0x4E};
// Offsets in configuration zone 3. The 40-byte image covers the access registers, the
// identification block, its check and the authentication cryptogram. The password slots from 48
// lie beyond it, so Counter reads them one byte at a time.
constexpr int kAccessRegisters = 12;
constexpr int kIdentification = 16;
constexpr int kIdentificationCheck = 28;
constexpr int kAuthentication = 32;
constexpr int kSeed = 40;
constexpr int kPasswords = 48;
constexpr int kAllAttempts = 0xFF;

constexpr int kNameAddress = 0;
constexpr int kNameLength = 16;
constexpr int kUserRecordAddress = 48;
constexpr int kUserRecordLength = 20;
constexpr int kValueRecordLength = 16;
// Value record copies: 16 bytes each at user-zone addresses 16 and 32, between the holder name at
// 0-15 and the user record at 48-67.
constexpr RecordCopies kValueCopies{kValueRecordLength, 16, 32};
constexpr uint8_t kUserRecordVersion = 1;

// Exports answer 1 for success and 0 for a refused read password, unlike the internal
// 0-or-negative convention. Callers therefore compare against kSmwaDone rather than testing for a
// negative.
constexpr int kSmwaDone = 1;
constexpr int kReadRefused = 0;

// The attempts counter of password `index` (0/1 write, 2/3 read password of set 0/1).
int CounterAddress(int index) { return kPasswords + 8 * (index & 1) + 4 * (index >> 1); }

// One card operation on `channel`, over the application's state.
class SmwaCard {
 public:
  // Binds to the single application state, so every SmwaCard shares the same keys, image, secrets
  // and grant flags.
  explicit SmwaCard(int channel) : channel_(channel), app_(Smwa()) {}

  int Verify();
  int Personalize(int cardNumber, int issue, const char* name, int32_t value, const int32_t* reference);
  int VerifyAndPersonalize(int cardNumber, int issue, const char* name, int32_t value, const int32_t* reference);
  int GetDataValue(int32_t* value, uint16_t* code, uint16_t* counter, int32_t* reference);
  int AddDataValue(int32_t amount, int code, const int32_t* reference, uint16_t* counter);
  int GetUserId(char* text, char* name);

 private:
  // Reads `count` bytes of `zone` into `out` (count + 2 bytes): 0 when they all arrived; a reader
  // that only acknowledged is no read (-3).
  int Read(int zone, int address, int count, uint8_t* out) {
    // The zone is folded into the command byte (zone 0 gives 0xB1, zone 3 gives 0xBD), and only
    // the low 8 bits of the address fit.
    const uint8_t command[2] = {static_cast<uint8_t>(0xB1 + 4 * zone), static_cast<uint8_t>(address)};
    int delivered = 0;
    const int r = SecureMemoryCommand(channel_, command, 2, out, count, kSecureMemoryRead, kCardTimeoutMs, &delivered);
    if (r < 0) return r;
    return delivered < count ? kNoRecord : 0;
  }
  int Write(int zone, int address, const uint8_t* data, int count) {
    const int r = ICC_SMWAWriteZone(channel_, zone, address, data, count, kCardTimeoutMs);
    return r < 0 ? r : 0;
  }
  // Writes user-zone bytes and reads them back: -1 when they differ.
  int WriteVerified(int address, const uint8_t* data, int count) {
    if (int r = Write(kUserZone, address, data, count); r < 0) return r;
    uint8_t back[kMaxRecordLength + 2];
    if (int r = Read(kUserZone, address, count, back); r < 0) return r;
    // Comparing the whole written range catches bytes that the card acknowledged but did not
    // store.
    return std::memcmp(back, data, static_cast<size_t>(count)) == 0 ? 0 : CALDRENIX_E_SMWA_READ_BACK;
  }
  // Refreshes the cached image that PasswordSet, Verify, Authenticate and GetUserId read from.
  int ReadImage() { return Read(kConfigurationZone, 0, kSmwaImageLength, app_.card.configuration); }
  int ReadFuses(uint8_t* fuses) {
    const uint8_t command = 0xBE;
    int delivered = 0;
    const int r = SecureMemoryCommand(channel_, &command, 1, fuses, 1, kSecureMemoryRead, kCardTimeoutMs, &delivered);
    if (r < 0) return r;
    return delivered < 1 ? kNoRecord : 0;
  }
  int BlowFuse(uint8_t fuse) {
    const int r = ICC_SMWAWriteFuse(channel_, &fuse, kCardTimeoutMs);
    return r < 0 ? r : 0;
  }
  int Present(int index, const uint8_t* password) {
    const int r = ICC_SMWAVerifyPWD(channel_, index, password, kCardTimeoutMs);
    return r < 0 ? r : 0;
  }
  // The attempts counter of password `index` as the card now holds it (0xFF: all attempts, the
  // last presentation matched), or a negative code.
  int Counter(int index) {
    // One counter byte plus the two extra bytes that Read may fill.
    uint8_t counter[1 + 2];
    if (int r = Read(kConfigurationZone, CounterAddress(index), 1, counter); r < 0) return r;
    return counter[0];
  }
  int PresentTransportPassword() { return Present(kTransportIndex, kTransportPassword); }
  // Bit 3 of the zone's access register picks the set. Personalisation writes 0x07 for zone 0, so
  // the user zone uses set 0.
  int PasswordSet(int zone) const { return (app_.card.configuration[kAccessRegisters + zone] >> 3) & 1; }
  int GrantRead(int zone);
  int GrantWrite(int zone);
  int Authenticate();
  int StartCard();
  RecordAccess ValueRecordAccess();
  bool ValueRecordValid(const uint8_t* record) const {
    return SmwaCheckValue(app_.card.secrets.checkValueSchedule, record, 12) == ReadLittleEndian32(record + 12);
  }

  const int channel_;
  SmwaApplication& app_;
};

// A password is presented once: the card spends an attempt on every presentation that does not
// match, so presenting a dummy password first would lock a card that has one attempt left.
int SmwaCard::GrantRead(int zone) {
  const int set = PasswordSet(zone);
  // A write grant on the same set also covers reading, so no password is presented in that case.
  if (app_.card.readGranted[set] || app_.card.writeGranted[set]) return kSmwaDone;
  // Read passwords sit at indices 2 and 3. Set 1 therefore presents index 3, whose counter is at
  // 48 + 8 + 4 = 60.
  const int index = set + 2;
  if (int r = Present(index, app_.card.secrets.passwords[index]); r < 0) return r;
  const int counter = Counter(index);
  if (counter < 0) return counter;
  // A counter below 0xFF means the presentation did not match. The 0 result lets callers tell this
  // refusal apart from negative transport errors.
  if (counter != kAllAttempts) return kReadRefused;
  app_.card.readGranted[set] = true;
  return kSmwaDone;
}

int SmwaCard::GrantWrite(int zone) {
  const int set = PasswordSet(zone);
  // The grant lasts until ForgetCard clears the flags, which happens at the next StartCard.
  if (app_.card.writeGranted[set]) return 0;
  if (int r = Present(set, app_.card.secrets.passwords[set]); r < 0) return r;
  const int counter = Counter(set);
  if (counter < 0) return counter;
  if (counter != kAllAttempts) return CALDRENIX_E_SMWA_WRITE_REFUSED;
  app_.card.writeGranted[set] = true;
  return 0;
}

// The host's half of the mutual authentication. The challenge comes from the system's random
// source: a predictable one would let a recorded answer be replayed. The card proves itself by
// holding the cryptogram the cipher expects afterwards; one that does not is not verified.
int SmwaCard::Authenticate() {
  uint8_t challenge[8];
  if (!FillRandomBytes(challenge, sizeof challenge)) return CALDRENIX_E_SMWA_NO_RANDOM;
  uint8_t answer[8];
  uint8_t expected[8];
  // The cipher turns the cached cryptogram, the card's seed and the challenge into the answer to
  // send and the cryptogram the card should hold afterwards.
  app_.cipher.Authenticate(app_.card.configuration + kAuthentication, app_.card.secrets.seed, challenge, answer,
                           expected);
  if (int r = ICC_SMWAInitializeAuthentication(channel_, challenge, kCardTimeoutMs); r < 0) return r;
  if (int r = ICC_SMWAVerifyAuthentication(channel_, answer, kCardTimeoutMs); r < 0) return r;
  uint8_t state[8 + 2];
  // Stores the rewritten cryptogram in the image, so the next authentication starts from the
  // card's current value.
  if (int r = Read(kConfigurationZone, kAuthentication, 8, state); r < 0) return r;
  std::memcpy(app_.card.configuration + kAuthentication, state, 8);
  // Byte 0 is not compared; only bytes 1-7 must match.
  return std::memcmp(state + 1, expected + 1, 7) == 0 ? 0 : CALDRENIX_E_SMWA_AUTHENTICATION;
}

// A fresh card state: keys taken into use, the configuration image read.
int SmwaCard::StartCard() {
  // Every flow that starts here drops the previous card's secrets and grants before the new image
  // is read.
  app_.ForgetCard();
  return ReadImage();
}

int SmwaCard::Verify() {
  if (int r = StartCard(); r < 0) return r;
  uint8_t fuses = 0;
  if (int r = ReadFuses(&fuses); r < 0) return r;
  // Either fuse still intact counts as not personalised here, which includes a partly personalised
  // card.
  if (fuses & kBothFuses) {
    // Not personalised: a blank card still takes its transport password.
    for (int i = 0; i < 2; ++i) {
      // Both presentations come before a single counter read, so the result reflects the last of
      // them.
      if (int r = PresentTransportPassword(); r < 0) return r;
    }
    const int counter = Counter(kTransportIndex);
    if (counter < 0) return counter;
    // Both outcomes are error codes: the first says the card took the transport password, the
    // second that it refused it.
    return counter == kAllAttempts ? CALDRENIX_E_SMWA_BLANK_OR_FAILED : CALDRENIX_E_SMWA_TRANSPORT_REFUSED;
  }
  const uint8_t* image = app_.card.configuration;
  // Secrets come from the identification block as the card holds it. Its check value, at offset
  // 28, must match before authentication is tried.
  app_.card.secrets = DeriveCardSecrets(app_.keys, image + kIdentification);
  if (SmwaCheckValue(app_.card.secrets.checkValueSchedule, image + kIdentification, 12) !=
      ReadLittleEndian32(image + kIdentificationCheck)) {
    return CALDRENIX_E_SMWA_IDENTIFICATION;
  }
  return Authenticate();
}

int SmwaCard::Personalize(int cardNumber, int issue, const char* name, int32_t value, const int32_t* reference) {
  IdentificationText text;
  const uint8_t issueCharacter = static_cast<uint8_t>(issue);
  if (!MakeIdentificationText(cardNumber, issueCharacter, &text)) return CALDRENIX_E_SMWA_CARD_NUMBER;
  const IdentificationBlock block = MakeIdentificationBlock(cardNumber, issueCharacter, text);
  if (int r = StartCard(); r < 0) return r;
  app_.card.secrets = DeriveCardSecrets(app_.keys, block.data());
  // A local copy: the configuration below is built from it, while each later Verify rebuilds
  // app_.card from what the card then holds.
  const SmwaCardSecrets secrets = app_.card.secrets;
  uint8_t fuses = 0;
  if (int r = ReadFuses(&fuses); r < 0) return r;
  // Not blank: with the final fuse intact the card is stuck midway; otherwise the outcome of
  // Verify picks between the two codes.
  if ((fuses & kBothFuses) != kBothFuses) {
    if (fuses & kFinalFuse) return CALDRENIX_E_SMWA_NOT_BLANK;
    return Verify() < 0 ? CALDRENIX_E_SMWA_BLANK_OR_FAILED : CALDRENIX_E_SMWA_PERSONALISED;
  }

  // The transport password opens the blank card; a second presentation covers a first that the
  // card did not take. Refused twice, nothing would be written.
  int counter = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (int r = PresentTransportPassword(); r < 0) return r;
    counter = Counter(kTransportIndex);
    if (counter < 0) return counter;
    if (counter == kAllAttempts) break;
  }
  if (counter != kAllAttempts) return CALDRENIX_E_SMWA_WRITE_REFUSED;

  // The configuration zone.
  uint8_t identification[12] = {};
  std::copy(block.begin(), block.end(), identification);
  // These 12 bytes match what Verify checks in the image: the block at 16-23, then closing bytes
  // 0-3 at 24-27.
  identification[8] = 0xE0;
  identification[9] = identification[10] = identification[11] = 0xAA;
  uint8_t closing[8] = {0xE0, 0xAA, 0xAA, 0xAA};
  WriteLittleEndian32(SmwaCheckValue(secrets.checkValueSchedule, identification, 12), closing + 4);
  const uint8_t kv[2] = {'K', 'V'};
  // Zone 0's register 0x07 has bit 3 clear, selecting password set 0; zones 1 and 2 get 0x0F,
  // selecting set 1.
  const uint8_t accessRegisters[3] = {0x07, 0x0F, 0x0F};
  // Written at 33-39. Byte 32 keeps whatever the card holds, matching Authenticate, which compares
  // bytes 1-7 only.
  const uint8_t cryptogram[7] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  uint8_t passwords[16];
  for (int index = 0; index < 4; ++index) {
    // Slot offsets follow CounterAddress: index 0 at 0, 1 at 8, 2 at 4 and 3 at 12. Each slot gets
    // a full 0xFF counter, then its three password bytes.
    uint8_t* slot = passwords + CounterAddress(index) - kPasswords;
    slot[0] = kAllAttempts;
    std::memcpy(slot + 1, secrets.passwords[index], 3);
  }
  struct Piece {
    int address;
    const uint8_t* bytes;
    int count;
  };
  // Written in address order. A failure returns with the zone partly written and both fuses still
  // intact.
  const Piece pieces[] = {{10, kv, 2},        {kAccessRegisters, accessRegisters, 3},
                          {kIdentification, block.data(), 8}, {24, closing, 8},
                          {kAuthentication + 1, cryptogram, 7}, {kSeed, secrets.seed, 8},
                          {kPasswords, passwords, 16}};
  for (const Piece& piece : pieces) {
    if (int r = Write(kConfigurationZone, piece.address, piece.bytes, piece.count); r < 0) return r;
  }

  // After the first fuse, the fuses are read again, so the second decision rests on the card's own
  // answer.
  if (fuses & kPersonalisationFuse) {
    if (int r = BlowFuse(kPersonalisationFuse); r < 0) return r;
  }
  if (int r = ReadFuses(&fuses); r < 0) return r;
  if (fuses & kFinalFuse) {
    if (int r = BlowFuse(kFinalFuse); r < 0) return r;
  }

  // From here on the card answers with its new contents.
  if (int r = Verify(); r < 0) return r;
  // Verify cleared the grants, so write access to the user zone is requested again with the
  // secrets derived from the card.
  if (int r = GrantWrite(kUserZone); r < 0) return r;

  uint8_t holder[kNameLength] = {};
  if (name) {
    // At most 15 characters are copied, leaving at least one zero byte in the 16-byte field.
    for (int i = 0; i < kNameLength - 1 && name[i] != '\0'; ++i) holder[i] = static_cast<uint8_t>(name[i]);
  }
  const uint32_t ref = reference ? static_cast<uint32_t>(*reference) : 0;
  uint8_t user[kUserRecordLength];
  // Bytes not set below (9 and 13-15) keep the 0xAA fill.
  std::memset(user, 0xAA, sizeof user);
  WriteLittleEndian32(ref, user);
  user[4] = kUserRecordVersion;
  // The issue character is stored twice, each copy with its complement, so GetUserId can accept
  // either pair whose XOR is 0xFF.
  user[5] = user[6] = issueCharacter;
  user[7] = user[8] = static_cast<uint8_t>(~issueCharacter);
  // The check word makes a fresh record read back as a good version-1 record.
  WriteLittleEndian16(UserRecordCheckWord(static_cast<uint32_t>(cardNumber), kUserRecordVersion), user + 10);
  user[12] = app_.keys.applicationCode;
  WriteLittleEndian32(SmwaCheckValue(app_.card.secrets.checkValueSchedule, user, 16), user + 16);
  if (int r = Write(kUserZone, kNameAddress, holder, kNameLength); r < 0) return r;
  if (int r = Write(kUserZone, kUserRecordAddress, user, kUserRecordLength); r < 0) return r;

  uint8_t record[kValueRecordLength];
  WriteLittleEndian32(static_cast<uint32_t>(value), record);
  // A new value record starts with counter 0 and code 0xFFFF; AddDataValue raises the counter on
  // every change.
  WriteLittleEndian16(0, record + 4);
  WriteLittleEndian16(0xFFFF, record + 6);
  WriteLittleEndian32(ref, record + 8);
  WriteLittleEndian32(SmwaCheckValue(app_.card.secrets.checkValueSchedule, record, 12), record + 12);
  // Each copy is written through ValueRecordAccess, which takes the write grant first and reads
  // the copy back.
  if (int r = WriteDuplicatedRecord(kValueCopies, ValueRecordAccess(), record); r < 0) return r;

  // The card as a terminal will meet it. A verification that fails here leaves the card
  // personalised all the same (SMWA_VerifyAndPersonalize reports it).
  if (Verify() < 0) return kSmwaDone;
  // Reads the value and the identification back; any answer other than kSmwaDone is returned as it
  // stands.
  if (int r = GetDataValue(nullptr, nullptr, nullptr, nullptr); r != kSmwaDone) return r;
  char textOut[16];
  char nameOut[16];
  // GetUserId fills all 16 bytes of each buffer.
  return GetUserId(textOut, nameOut);
}

int SmwaCard::VerifyAndPersonalize(int cardNumber, int issue, const char* name, int32_t value,
                                   const int32_t* reference) {
  // Detection comes first because only secure-memory cards accept the zone commands below.
  const int type = DetectCardType(channel_, kCardTimeoutMs);
  if (type < 0) return type;
  if (type != kSecureMemoryCard) return CALDRENIX_E_SMWA_NOT_SECURE_MEMORY;
  if (int r = StartCard(); r < 0) return r;
  uint8_t fuses = 0;
  if (int r = ReadFuses(&fuses); r < 0) return r;
  // Both fuses intact means blank, so the card is personalised; none intact means already
  // personalised; one intact means stuck midway, and the card is left alone.
  switch (fuses & kBothFuses) {
    case kBothFuses:
      if (cardNumber < kFirstCardNumber || cardNumber > kLastCardNumber) return CALDRENIX_E_SMWA_CARD_NUMBER;
      // Any result other than kSmwaDone is reported as NOT_BLANK; success is confirmed by a
      // further Verify.
      if (Personalize(cardNumber, issue, name, value, reference) != kSmwaDone) return CALDRENIX_E_SMWA_NOT_BLANK;
      return Verify();
    case 0:
      return Verify() < 0 ? CALDRENIX_E_SMWA_BLANK_OR_FAILED : CALDRENIX_E_SMWA_PERSONALISED;
    default:
      return CALDRENIX_E_SMWA_PARTLY_PERSONALISED;
  }
}

RecordAccess SmwaCard::ValueRecordAccess() {
  return RecordAccess{
      .read = [this](int address, int length, uint8_t* record) { return Read(kUserZone, address, length, record); },
      .write =
          [this](int address, int length, const uint8_t* record) {
            if (int r = GrantWrite(kUserZone); r < 0) return r;
            return WriteVerified(address, record, length);
          },
      .valid = [this](const uint8_t* record, int) { return ValueRecordValid(record); },
  };
}

int SmwaCard::GetDataValue(int32_t* value, uint16_t* code, uint16_t* counter, int32_t* reference) {
  // A refusal (0) or an error ends the call before any record is read.
  if (int r = GrantRead(kUserZone); r != kSmwaDone) return r;
  uint8_t record[kMaxRecordLength + 2];
  // Any repair write goes through ValueRecordAccess's write path, which first takes the write
  // grant.
  const RecordRead read = ReadDuplicatedRecord(kValueCopies, ValueRecordAccess(), RecordRepair::kBothCopies, record);
  if (read.outcome == RecordRead::kNoValidCopy) return CALDRENIX_E_SMWA_NO_VALUE;
  if (read.outcome != RecordRead::kServed) return read.code;
  // Cached only after a copy passed its check value.
  std::memcpy(app_.card.valueRecord, record, kValueRecordLength);
  if (value) *value = static_cast<int32_t>(ReadLittleEndian32(record));
  if (counter) *counter = ReadLittleEndian16(record + 4);
  if (code) *code = ReadLittleEndian16(record + 6);
  if (reference) *reference = static_cast<int32_t>(ReadLittleEndian32(record + 8));
  return kSmwaDone;
}

int SmwaCard::AddDataValue(int32_t amount, int code, const int32_t* reference, uint16_t* counter) {
  int32_t value = 0;
  uint16_t storedCode = 0;
  uint16_t storedCounter = 0;
  int32_t storedReference = 0;
  // Reading first validates the stored record and supplies the counter and reference that the new
  // record carries on.
  if (int r = GetDataValue(&value, &storedCode, &storedCounter, &storedReference); r != kSmwaDone) return r;
  if (int r = GrantWrite(kUserZone); r < 0) return r;
  // In 64 bits: neither the debit test nor the sum may overflow.
  const int64_t sum = int64_t{value} + amount;
  // Only a zero or debit amount that leaves the sum below zero is refused: a value of 100 with
  // amount -150 gives -50 and DEBIT_TOO_LARGE.
  if (amount <= 0 && sum < 0) return CALDRENIX_E_SMWA_DEBIT_TOO_LARGE;
  // A value of 2147483600 plus 100 gives 2147483700, above INT32_MAX, so the call fails before
  // anything is written.
  if (sum > INT32_MAX || sum < INT32_MIN) return CALDRENIX_E_SMWA_VALUE_OVERFLOW;
  uint8_t record[kValueRecordLength];
  WriteLittleEndian32(static_cast<uint32_t>(static_cast<int32_t>(sum)), record);
  // The counter wraps from 65535 to 0.
  const uint16_t newCounter = static_cast<uint16_t>(storedCounter + 1);
  WriteLittleEndian16(newCounter, record + 4);
  WriteLittleEndian16(static_cast<uint16_t>(code), record + 6);
  // A null reference keeps the stored one.
  WriteLittleEndian32(static_cast<uint32_t>(reference ? *reference : storedReference), record + 8);
  WriteLittleEndian32(SmwaCheckValue(app_.card.secrets.checkValueSchedule, record, 12), record + 12);
  if (int r = WriteDuplicatedRecord(kValueCopies, ValueRecordAccess(), record); r < 0) return r;
  std::memcpy(app_.card.valueRecord, record, kValueRecordLength);
  if (counter) *counter = newCounter;
  return kSmwaDone;
}

int SmwaCard::GetUserId(char* text, char* name) {
  if (int r = GrantRead(kUserZone); r != kSmwaDone) return r;
  uint8_t holder[kNameLength + 2];
  uint8_t* user = app_.card.userRecord;
  uint8_t userRead[kUserRecordLength + 2];
  if (int r = Read(kUserZone, kNameAddress, kNameLength, holder); r < 0) return r;
  if (int r = Read(kUserZone, kUserRecordAddress, kUserRecordLength, userRead); r < 0) return r;
  std::memcpy(user, userRead, kUserRecordLength);

  // The identification comes from the image cached at the last StartCard, not from the user zone.
  const IdentificationFields id = ReadIdentificationBlock(app_.card.configuration + kIdentification);
  uint8_t status = 0;
  uint8_t issue = 0;
  const uint8_t version = user[4];
  // Version 0 never passes. The check word ties the record to the card number, and the check value
  // ties it to the card's secrets.
  const bool recordGood = version != 0 &&
                          ReadLittleEndian16(user + 10) == UserRecordCheckWord(id.cardNumber, version) &&
                          SmwaCheckValue(app_.card.secrets.checkValueSchedule, user, 16) == ReadLittleEndian32(user + 16);
  // Status stays 0 only for a good record of version above 8 with one issue pair verifying, and
  // the first pair wins. For version 8 or below the status is the issue with bit 7 set: 0x41 gives
  // 0xC1.
  if (user[5] == 0) {
    status = 0xFE;
  } else if (!recordGood) {
    status = 0xFD;
  } else if ((user[5] ^ user[7]) == 0xFF) {
    if (version > 8) issue = user[5]; else status = static_cast<uint8_t>(user[5] | 0x80);
  } else if ((user[6] ^ user[8]) == 0xFF) {
    if (version > 8) issue = user[6]; else status = static_cast<uint8_t>(user[6] | 0x80);
  } else {
    status = 0xFC;
  }

  // The text comes from the card's identification block, whose checks must hold. A card number
  // beyond six digits cannot be one the application issued.
  IdentificationText made;
  // Comparing as unsigned first keeps numbers above INT32_MAX from turning negative in the cast;
  // MakeIdentificationText also rejects 0.
  if (id.cardNumber > static_cast<uint32_t>(kLastCardNumber) ||
      !MakeIdentificationText(static_cast<int>(id.cardNumber), id.issue, &made) || made.checkA != id.checkA ||
      made.checkB != id.checkB) {
    return CALDRENIX_E_SMWA_IDENTIFICATION;
  }
  // An issue taken from a good record rebuilds the text with that character, which changes check B
  // but not check A.
  if (issue != 0) MakeIdentificationText(static_cast<int>(id.cardNumber), issue, &made);
  if (text) {
    std::memcpy(text, made.text, 14);
    // Byte 14 carries the status, so a status of 0 also ends the string there.
    text[14] = static_cast<char>(status);
    text[15] = '\0';
  }
  if (name) {
    // The name buffer needs 16 bytes: at most 15 characters are copied, and the zeroed rest
    // terminates them.
    std::memset(name, 0, kNameLength);
    for (int i = 0; i < kNameLength - 1 && holder[i] != 0; ++i) name[i] = static_cast<char>(holder[i]);
  }
  // Checked after the outputs are filled. An application code of 0 from SMWA_OpenKeys accepts any
  // card.
  if (app_.keys.applicationCode != 0 && app_.keys.applicationCode != user[12]) return CALDRENIX_E_SMWA_APPLICATION_CODE;
  return kSmwaDone;
}

}  // namespace
}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int SMWA_OpenKeys(int seed, int applicationCode) {
  // Only the keys change; the secrets and grants from an earlier card stay until the next
  // StartCard.
  Smwa().keys = MakeSmwaKeys(seed, applicationCode);
  return 0;
}

int SMWA_PersonalizeCard(int channel, int cardNumber, int issue, const char* name, int32_t value,
                         const int32_t* reference) {
  return SmwaCard(channel).Personalize(cardNumber, issue, name, value, reference);
}

int SMWA_VerifyAndPersonalize(int channel, int cardNumber, int issue, const char* name, int32_t value,
                              const int32_t* reference) {
  return SmwaCard(channel).VerifyAndPersonalize(cardNumber, issue, name, value, reference);
}

int SMWA_VerifyCard(int channel) { return SmwaCard(channel).Verify(); }

// No StartCard here: the image, secrets and grants left by the last Verify or Personalize are
// used, so one of those must come first.
int SMWA_GetUserID(int channel, char* text, char* name) { return SmwaCard(channel).GetUserId(text, name); }

int SMWA_GetDataValue(int channel, int32_t* value, uint16_t* code, uint16_t* counter, int32_t* reference) {
  return SmwaCard(channel).GetDataValue(value, code, counter, reference);
}

int SMWA_AddDataValue(int channel, int32_t amount, int code, const int32_t* reference, uint16_t* counter) {
  return SmwaCard(channel).AddDataValue(amount, code, reference, counter);
}

}  // extern "C"
