// The purse application: a stored value and a holder identification on two-wire and three-wire
// memory cards (three records, each kept twice and closed by the record checksum), with the
// secure-memory cards served through the SMWA application; and the one-call VMCC functions over
// it. The application keeps nothing between calls: everything lives on the card.
#include <climits>
#include <cstring>

#include "cards/apps/duplicated_record.h"
#include "cards/apps/smwa_application.h"
#include "cards/caldrenix.h"
#include "cards/core/result_codes.h"
#include "cards/memory/card_type_routing.h"

namespace caldrenix {
namespace {

constexpr int kHeaderAddress = 32;
constexpr int kBackupDistance = 80;
constexpr int kHeaderLength = 16;
constexpr int kIdentificationAddress = 48;
constexpr int kIdentificationLength = 48;
constexpr int kValueAddress = 96;
constexpr int kValueLength = 16;
constexpr int kNameLength = 18;
constexpr int kTextLength = 28;
constexpr int kFirstApplication = 53;
constexpr int kSecondApplication = 23;
constexpr uint8_t kValueTag = 0x64;
constexpr uint8_t kValueKind = 0x08;
constexpr int kPurseRecordCode = 10;

constexpr uint8_t kTransportCode[3] = {0x5C, 0x5C, 0x5C};
constexpr uint8_t kTwoWireApplicationCode[3] = {'w', 'z', 'k'};
constexpr uint8_t kThreeWireApplicationCode[2] = {'w', 'z'};
constexpr int kTwoWireCodeAddress = 1;  // in the security memory
constexpr int kThreeWireCodeAddress = 1022;

constexpr int kNoHeader = CALDRENIX_E_PURSE_NO_HEADER;
constexpr int kNoGoodRecord = CALDRENIX_E_PURSE_NO_RECORD;
constexpr int kDebitTooLarge = CALDRENIX_E_PURSE_DEBIT_TOO_LARGE;
constexpr int kOpenFailed = CALDRENIX_E_PURSE_OPEN_FAILED;
constexpr int kNoCard = CALDRENIX_E_PURSE_NO_CARD;
constexpr int kReadFailed = CALDRENIX_E_PURSE_READ_FAILED;
constexpr int kAmountRefused = CALDRENIX_E_PURSE_AMOUNT;
constexpr int kWriteFailed = CALDRENIX_E_PURSE_WRITE_FAILED;
constexpr int kSmwaDone = CALDRENIX_SMWA_DONE;
constexpr int kSmwaReadRefused = CALDRENIX_SMWA_READ_REFUSED;

// Closes a record: the checksum of all but its last two bytes goes into them.
void Seal(uint8_t* record, int length) {
  WriteLittleEndian16(static_cast<uint16_t>(CRC_EBTA(record, length - 2)), record + length - 2);
}
bool Sealed(const uint8_t* record, int length) {
  return ReadLittleEndian16(record + length - 2) == static_cast<uint16_t>(CRC_EBTA(record, length - 2));
}

// Copies `source` into a field of `width` bytes up to its zero byte; the rest stays as it is
// (zero in a fresh record). A null source is an empty field.
void CopyField(const char* source, uint8_t* field, int width) {
  if (source == nullptr) return;
  for (int i = 0; i < width && source[i] != '\0'; ++i) field[i] = static_cast<uint8_t>(source[i]);
}

// A sign byte with its top bit set makes the amount a debit. False when the amount or the new
// total leaves 32 bits of hundredths.
bool AddAmount(int32_t stored, int32_t units, int16_t hundredths, uint8_t sign, int64_t* total) {
  int64_t amount = static_cast<int64_t>(units) * 100 + hundredths;
  if (sign & 0x80) amount = -amount;
  if (amount < INT32_MIN || amount > INT32_MAX) return false;
  *total = stored + amount;
  return true;
}

// One purse operation on a card in the reader of `channel`.
class PurseCard {
 public:
  PurseCard(int channel, int timeoutMs) : channel_(channel), timeout_(timeoutMs) {}

  // Finds the card type: 0, or the detection's failure.
  int Detect() {
    const int type = DetectCardType(channel_, timeout_);
    if (type < 0) return type;
    type_ = type;
    return 0;
  }
  bool SecureMemory() const { return type_ == kSecureMemoryCard; }

  int ReadHeader();
  int Validate();
  int Format(const char* name, const char* text, int changeCode);
  int AddValue(int code, int32_t units, int16_t hundredths, uint8_t sign);
  int GetValue(int32_t* units, int16_t* hundredths);
  int GetIdentification(char* name, char* text);
  int SetIdentification(const char* name, const char* text);

 private:
  // Reads `length` bytes at `address` into `record`: 0, or -17. The buffer is cleared first, so
  // bytes a short read did not deliver cannot pass for a sealed record.
  int Read(int address, int length, uint8_t* record) {
    std::memset(record, 0, static_cast<size_t>(length) + 2);
    const int r = ReadByCardType(channel_, type_, address, length, record, timeout_);
    if (r < 0) return kReadFailed;
    if (type_ == kThreeWireCard && r < length) return kReadFailed;
    return 0;
  }
  int WriteVerified(int address, int length, const uint8_t* record) {
    return WriteVerifyByCardType(channel_, type_, address, length, record, timeout_) == 0 ? 0 : kWriteFailed;
  }
  int Reset() {
    uint8_t atr[CALDRENIX_ANSWER_SIZE];
    const int r = ICC_ATR_Syncronous(channel_, atr, timeout_);
    return r < 0 ? r : 0;
  }
  int Present(const uint8_t* code) {
    return type_ == kThreeWireCard ? API_3W_AccessInit(channel_, code, timeout_)
                                   : API_2W_AccessInit(channel_, code, timeout_);
  }
  bool HeaderValid(const uint8_t* header) const {
    return Sealed(header, kHeaderLength) && header[0] == type_ &&
           ReadLittleEndian16(header + 7) == kFirstApplication && ReadLittleEndian16(header + 9) == kSecondApplication;
  }
  RecordAccess Access() {
    return RecordAccess{
        .read = [this](int address, int length, uint8_t* record) { return Read(address, length, record); },
        .write = [this](int address, int length,
                        const uint8_t* record) { return WriteVerified(address, length, record); },
        .valid = [](const uint8_t* record, int length) { return Sealed(record, length); },
    };
  }
  // The record of `length` bytes at `address` (header's address) and its backup: 0, -11, -17, -19.
  int ReadRecord(int address, int length, uint8_t* record) {
    const RecordCopies copies{length, address, address + kBackupDistance};
    const RecordRead read = ReadDuplicatedRecord(copies, Access(), RecordRepair::kPrimary, record);
    switch (read.outcome) {
      case RecordRead::kServed:
        return 0;
      case RecordRead::kReadFailed:
        return kReadFailed;
      case RecordRead::kRepairFailed:
        return kWriteFailed;
      default:
        return kNoGoodRecord;
    }
  }
  int WriteRecord(int address, int length, uint8_t* record) {
    Seal(record, length);
    const RecordCopies copies{length, address, address + kBackupDistance};
    return WriteDuplicatedRecord(copies, Access(), record) == 0 ? 0 : kWriteFailed;
  }
  int ReadValue(uint8_t* record) {
    if (int r = ReadRecord(valueAddress_, kValueLength, record); r < 0) return r;
    if (record[0] != kValueTag || record[1] != kValueKind) return kNoGoodRecord;
    return 0;
  }

  const int channel_;
  const int timeout_;
  int type_ = 0;
  uint8_t header_[kMaxRecordLength + 2] = {};
  bool headerFromBackup_ = false;
  int identificationAddress_ = kIdentificationAddress;
  int valueAddress_ = kValueAddress;
};

// The addresses in the header (not the fixed layout) lead to the other records. A secure-memory
// card has no header: its operations go to the SMWA application.
int PurseCard::ReadHeader() {
  if (SecureMemory()) return 0;
  if (int r = Read(kHeaderAddress, kHeaderLength, header_); r < 0) return r;
  headerFromBackup_ = false;
  if (!HeaderValid(header_)) {
    if (int r = Read(kHeaderAddress + kBackupDistance, kHeaderLength, header_); r < 0) return r;
    if (!HeaderValid(header_)) return kNoHeader;
    headerFromBackup_ = true;
  }
  identificationAddress_ = ReadLittleEndian16(header_ + 1);
  valueAddress_ = ReadLittleEndian16(header_ + 3);
  return 0;
}

int PurseCard::Validate() {
  if (int r = Detect(); r < 0) return r;
  if (SecureMemory()) return SMWA_VerifyCard(channel_);
  if (int r = ReadHeader(); r < 0) return r;
  if (int r = Reset(); r < 0) return r;
  const int r = Present(type_ == kThreeWireCard ? kThreeWireApplicationCode : kTwoWireApplicationCode);
  if (r != 0) return r;
  // The primary header can be repaired only now: the card takes writes once the code is accepted.
  if (headerFromBackup_) return WriteVerified(kHeaderAddress, kHeaderLength, header_);
  return 0;
}

int PurseCard::Format(const char* name, const char* text, int changeCode) {
  if (int r = Detect(); r < 0) return r;
  if (int r = Reset(); r < 0) return r;
  if (!SecureMemory()) {
    int r = Present(kTransportCode);
    // A refusal spent one of the card's few attempts: only a presentation that failed for another
    // reason (the card or reader did not answer) is tried again.
    if (r != 0 && r != kPscRefused) r = Present(kTransportCode);
    if (r != 0) return r;
    if (changeCode != 0) {
      // The application code goes where the card keeps its access code; every later operation
      // presents it.
      const int w = type_ == kThreeWireCard
                        ? ICC_3W_WriteWithoutProtectBit(channel_, kThreeWireCodeAddress, 2, kThreeWireApplicationCode,
                                                        timeout_)
                        : ICC_2W_UpdateSecurityMemory(channel_, kTwoWireCodeAddress, 3, kTwoWireApplicationCode,
                                                      timeout_);
      if (w < 0) return kWriteFailed;
    }
  }

  uint8_t header[kHeaderLength] = {};
  header[0] = static_cast<uint8_t>(type_);
  WriteLittleEndian16(kIdentificationAddress, header + 1);
  WriteLittleEndian16(kValueAddress, header + 3);
  WriteLittleEndian16(kFirstApplication, header + 7);
  WriteLittleEndian16(kSecondApplication, header + 9);
  if (int r = WriteRecord(kHeaderAddress, kHeaderLength, header); r < 0) return r;

  uint8_t identification[kIdentificationLength] = {};
  CopyField(name, identification, kNameLength);
  CopyField(text, identification + kNameLength, kTextLength);
  if (int r = WriteRecord(kIdentificationAddress, kIdentificationLength, identification); r < 0) return r;

  uint8_t value[kValueLength] = {kValueTag, kValueKind};
  return WriteRecord(kValueAddress, kValueLength, value);
}

int PurseCard::AddValue(int code, int32_t units, int16_t hundredths, uint8_t sign) {
  if (SecureMemory()) {
    int64_t amount = 0;
    if (!AddAmount(0, units, hundredths, sign, &amount)) return kAmountRefused;
    const int r = SMWA_AddDataValue(channel_, static_cast<int32_t>(amount), code, nullptr, nullptr);
    if (r == kSmwaReadRefused) return kPscRefused;
    return r == kSmwaDone ? 0 : r;
  }
  uint8_t record[kMaxRecordLength + 2];
  if (int r = ReadValue(record); r < 0) return r;
  const int64_t stored = static_cast<int64_t>(static_cast<int32_t>(ReadLittleEndian32(record + 4))) * 100 +
                         static_cast<int16_t>(ReadLittleEndian16(record + 8));
  if (stored < INT32_MIN || stored > INT32_MAX) return kAmountRefused;
  int64_t total = 0;
  if (!AddAmount(static_cast<int32_t>(stored), units, hundredths, sign, &total)) return kAmountRefused;
  if (total < 0) return kDebitTooLarge;
  if (total > INT32_MAX) return kAmountRefused;
  WriteLittleEndian16(static_cast<uint16_t>(code), record + 2);
  WriteLittleEndian32(static_cast<uint32_t>(total / 100), record + 4);
  WriteLittleEndian16(static_cast<uint16_t>(total % 100), record + 8);
  return WriteRecord(valueAddress_, kValueLength, record);
}

int PurseCard::GetValue(int32_t* units, int16_t* hundredths) {
  int32_t whole = 0;
  int16_t part = 0;
  if (SecureMemory()) {
    int32_t total = 0;
    const int r = SMWA_GetDataValue(channel_, &total, nullptr, nullptr, nullptr);
    // A refused read password reads nothing: a failure, not a balance of 0.
    if (r == kSmwaReadRefused) return kPscRefused;
    if (r != kSmwaDone) return r;
    whole = total / 100;
    part = static_cast<int16_t>(total % 100);
  } else {
    uint8_t record[kMaxRecordLength + 2];
    if (int r = ReadValue(record); r < 0) return r;
    whole = static_cast<int32_t>(ReadLittleEndian32(record + 4));
    part = static_cast<int16_t>(ReadLittleEndian16(record + 8));
  }
  if (units != nullptr) *units = whole;
  if (hundredths != nullptr) *hundredths = part;
  return 0;
}

int PurseCard::GetIdentification(char* name, char* text) {
  if (name == nullptr || text == nullptr) return kNullBuffer;
  if (SecureMemory()) {
    const int r = SMWA_GetUserID(channel_, text, name);
    if (r == kSmwaReadRefused) return kPscRefused;
    return r == kSmwaDone ? 0 : r;
  }
  uint8_t record[kMaxRecordLength + 2];
  if (int r = ReadRecord(identificationAddress_, kIdentificationLength, record); r < 0) return r;
  std::memcpy(name, record, kNameLength);
  name[kNameLength] = '\0';
  std::memcpy(text, record + kNameLength, kTextLength);
  text[kTextLength] = '\0';
  return 0;
}

int PurseCard::SetIdentification(const char* name, const char* text) {
  if (name == nullptr || text == nullptr) return kNullBuffer;
  // A secure-memory card's holder name is written when it is personalised.
  if (SecureMemory()) return kUnknownCardType;
  uint8_t record[kMaxRecordLength + 2];
  if (int r = ReadRecord(identificationAddress_, kIdentificationLength, record); r < 0) return r;
  std::memcpy(record, name, kNameLength);
  std::memcpy(record + kNameLength, text, kTextLength);
  return WriteRecord(identificationAddress_, kIdentificationLength, record);
}

// Detects the card and reads its header: the start of every operation after validation.
int Start(PurseCard& card) {
  if (int r = card.Detect(); r < 0) return r;
  return card.ReadHeader();
}

// The one-call frame: open the reader, need a card, validate it, do `work`, close the reader.
template <typename Work>
int OneCall(int channel, int timeoutMs, Work work) {
  if (CCD_Open(channel, timeoutMs) != 0) return kOpenFailed;
  if (CCD_Status(channel, timeoutMs) != 1) return kNoCard;
  PurseCard card(channel, timeoutMs);
  int r = card.Validate();
  if (r >= 0) r = work(card);
  CCD_Close(channel, timeoutMs);
  return r;
}

bool Base36(char position) { return position == 'A' || position == 'a'; }

}  // namespace
}  // namespace caldrenix

using caldrenix::PurseCard;

extern "C" {

int ICC_PURSE_FormatCard(int channel, const char* name, const char* text, int changeCode, int timeoutMs) {
  return PurseCard(channel, timeoutMs).Format(name, text, changeCode);
}

int ICC_PURSE_Validate(int channel, int timeoutMs) { return PurseCard(channel, timeoutMs).Validate(); }

int ICC_PURSE_AddValue(int channel, int32_t, int32_t units, int16_t hundredths, uint8_t sign, int timeoutMs) {
  PurseCard card(channel, timeoutMs);
  if (int r = caldrenix::Start(card); r < 0) return r;
  return card.AddValue(caldrenix::kPurseRecordCode, units, hundredths, sign);
}

int ICC_PURSE_GetValue(int channel, int32_t, int32_t* units, int16_t* hundredths, int timeoutMs) {
  PurseCard card(channel, timeoutMs);
  if (int r = caldrenix::Start(card); r < 0) return r;
  return card.GetValue(units, hundredths);
}

int ICC_PURSE_GetIdentName(int channel, char* name, char* text, int timeoutMs) {
  PurseCard card(channel, timeoutMs);
  if (int r = caldrenix::Start(card); r < 0) return r;
  return card.GetIdentification(name, text);
}

int ICC_PURSE_SetIdentName(int channel, const char* name, const char* text, int timeoutMs) {
  PurseCard card(channel, timeoutMs);
  if (int r = caldrenix::Start(card); r < 0) return r;
  return card.SetIdentification(name, text);
}

int ICC_PURSE_SetKeys(int32_t) { return 1; }

int AddValueVMCC(int channel, int32_t, int32_t, uint16_t code, int32_t units, int16_t hundredths, uint8_t sign,
                 int timeoutMs) {
  return caldrenix::OneCall(channel, timeoutMs,
                            [&](PurseCard& card) { return card.AddValue(code, units, hundredths, sign); });
}

int GetValueVMCC(int channel, int32_t, int32_t, int32_t, int32_t* units, int16_t* hundredths, int timeoutMs) {
  return caldrenix::OneCall(channel, timeoutMs, [&](PurseCard& card) { return card.GetValue(units, hundredths); });
}

int GetAppHdrVMCC(int channel, int32_t, int32_t, char* name, char* text, int timeoutMs) {
  return caldrenix::OneCall(channel, timeoutMs,
                            [&](PurseCard& card) { return card.GetIdentification(name, text); });
}

// Unsigned arithmetic: an identifier longer than 32 bits wraps instead of overflowing.
int32_t IdSTrTOLong(const char* format, const char* text) {
  if (format == nullptr || text == nullptr) return 0;
  uint32_t total = 0;
  uint32_t weight = 1;
  for (int i = 0; format[i] != '\0'; ++i) {
    if (text[i] == '\0' || text[i] == ' ') break;
    int c = static_cast<unsigned char>(text[i]);
    if (c > 'Z') c -= 32;
    const int value = c - '0' <= 9 ? c - '0' : c - 55;
    total += weight * static_cast<uint32_t>(value);
    weight *= caldrenix::Base36(format[i]) ? 36 : 10;
  }
  return static_cast<int32_t>(total);
}

int LongIdToStr(const char* format, char* out, int32_t number) {
  if (format == nullptr || out == nullptr || format[0] == '\0') return 0;
  uint32_t rest = static_cast<uint32_t>(number);
  int count = 0;
  while (format[count] != '\0') {
    const uint32_t base = caldrenix::Base36(format[count]) ? 36 : 10;
    const int digit = static_cast<int>(rest % base);
    out[count++] = static_cast<char>(digit <= 9 ? '0' + digit : 55 + digit);
    rest /= base;
    if (rest == 0) break;
  }
  out[count] = '\0';
  return count;
}

}  // extern "C"
