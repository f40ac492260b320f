// UNICAMP: a processor card whose files are read in plain and updated under secure messaging. The
// host and the card authenticate with two-key triple DES and a session key derived from a card
// random; each update piece carries a 3-byte code made with that session key. Keys 8-15 are
// presentation codes instead.
#include "cards/apps/unicamp.h"

#include <cstring>

#include "cards/apps/file_card_exchange.h"
#include "cards/caldrenix.h"

namespace caldrenix {

UnicampApplication& Unicamp() {
  static constinit UnicampApplication application;
  return application;
}

namespace {

constexpr uint8_t kClass = 0x00, kProprietaryClass = 0x80, kSecureMessagingClass = 0x04;
constexpr uint8_t kSelectDedicated = 0x01, kSelectElementary = 0x02;
constexpr uint8_t kAuthenticate = 0x28, kGetResponse = 0xC0, kPresentCode = 0x20, kUpdate = 0xD6;
constexpr int kCodeKeys = 8;  // keys 8-15 are presentation codes
constexpr int kPiece = 32;    // bytes per read or update command
constexpr int kUpdateCodeBytes = 3;
constexpr int kAuthenticationAnswer = 12;  // 4 bytes of cryptogram, 8 of card random
// The card addresses its files in 4-byte words with a 16-bit word address.
constexpr int kWordBytes = 4;
constexpr int kFileReach = 65536 * kWordBytes;

UnicampKeyEntry& Entry(int index) { return Unicamp().entries[static_cast<size_t>(index)]; }
UnicampKeyEntry& Session(int key) { return Entry(UnicampApplication::kKeyCount + key); }

void MakeReady(UnicampKeyEntry& entry, const uint8_t* key) {
  std::memcpy(entry.key.data(), key, entry.key.size());
  Des2Key(entry.key.data(), 0, entry.encryption.data());
  entry.state = UnicampKeyEntry::kReady;
}

// A card reset or power-off ends every session and every presented code on the card: activated
// keys go back to loaded, so their next activation talks to the card again.
void ForgetCardSessions() {
  for (int k = 0; k < UnicampApplication::kKeyCount; ++k) {
    if (Entry(k).state == UnicampKeyEntry::kReady) Entry(k).state = UnicampKeyEntry::kLoaded;
    Session(k) = UnicampKeyEntry{};
  }
}

// Word address of byte `offset` as P1 P2.
uint8_t WordHigh(int offset) { return static_cast<uint8_t>(offset >> 10); }
uint8_t WordLow(int offset) { return static_cast<uint8_t>(offset >> 2); }

// The card reaches whole words only, up to its 16-bit word address: an offset off a word boundary
// would read or write the bytes before it.
int CheckFileRange(int offset, int length) {
  if (offset < 0 || length < 0 || offset % kWordBytes != 0) return CALDRENIX_E_CARD_REFUSED;
  if (offset > kFileReach || length > kFileReach - offset) return CALDRENIX_E_CARD_REFUSED;
  return CALDRENIX_OK;
}

int PresentCode(int channel, int index) {
  UnicampKeyEntry& entry = Entry(index);
  const CardAnswer answer =
      SendCardCommand(channel, {kClass, kPresentCode, 0x00, static_cast<uint8_t>(index & 7), 8}, entry.key.data(), 8);
  if (!answer.Completed()) return CALDRENIX_E_CARD_REFUSED;
  // A code has no session: the key of the secured updates stays the one that was active.
  entry.state = UnicampKeyEntry::kReady;
  return CALDRENIX_OK;
}

int Authenticate(int channel, int index) {
  UnicampApplication& app = Unicamp();
  UnicampKeyEntry& entry = Entry(index);
  Des2Key(entry.key.data(), 0, entry.encryption.data());
  uint8_t hostRandom[8];
  for (uint8_t& byte : hostRandom) byte = app.challengeCounter++;
  // From here the card replaces its session whatever it answers: the old one is gone, and a new
  // one is kept only once the card has proved it.
  Session(index) = UnicampKeyEntry{};

  const uint8_t p2 = static_cast<uint8_t>((2 * (index & 7) + 2) | 0x20);
  const CardAnswer challenge = SendCardCommand(channel, {kProprietaryClass, kAuthenticate, 0x00, p2, sizeof hostRandom},
                                               hostRandom, sizeof hostRandom);
  if (challenge.result <= 0 || challenge.sw1 != 0x61 || challenge.sw2 != kAuthenticationAnswer)
    return CALDRENIX_E_CARD_REFUSED;
  const CardAnswer fetched =
      SendCardCommand(channel, {kClass, kGetResponse, 0x00, 0x00, kAuthenticationAnswer}, nullptr, 0);
  if (fetched.result > 0 && fetched.Count() != kAuthenticationAnswer) return CALDRENIX_E_AUTH_ANSWER;
  if (!fetched.Completed()) return CALDRENIX_E_CARD_REFUSED;
  const uint8_t* cryptogram = fetched.response;
  const uint8_t* cardRandom = fetched.response + 4;

  // Session key: the card random under (K1, K2), then under (K2, K1).
  uint8_t sessionKey[16];
  Des3(cardRandom, sessionKey, entry.encryption.data());
  uint8_t swapped[16];
  std::memcpy(swapped, entry.key.data() + 8, 8);
  std::memcpy(swapped + 8, entry.key.data(), 8);
  uint32_t swappedSchedule[96];
  Des2Key(swapped, 0, swappedSchedule);
  Des3(cardRandom, sessionKey + 8, swappedSchedule);

  UnicampKeyEntry candidate;
  MakeReady(candidate, sessionKey);
  uint8_t expected[8];
  Des3(hostRandom, expected, candidate.encryption.data());
  if (std::memcmp(expected + 4, cryptogram, 4) != 0) return CALDRENIX_E_CRYPTOGRAM;

  Session(index) = candidate;
  entry.state = UnicampKeyEntry::kReady;
  app.active = index;
  return CALDRENIX_OK;
}

// One secured update of `count` (1..32) bytes at byte `offset`.
int UpdatePiece(int channel, int offset, const uint8_t* data, int count, const UnicampKeyEntry& session) {
  const uint8_t p1 = WordHigh(offset), p2 = WordLow(offset), p3 = static_cast<uint8_t>(count + kUpdateCodeBytes);
  // The code covers the command header and the data, zero-padded to whole blocks.
  uint8_t covered[8 + kPiece + 8] = {kSecureMessagingClass, kUpdate, p1, p2, p3};
  std::memcpy(covered + 5, data, static_cast<size_t>(count));
  const uint8_t zeros[8] = {};
  uint8_t code[8];
  ChainedCode(Des3, session.encryption.data(), zeros, covered, static_cast<size_t>((count + 5 + 7) / 8), code);

  uint8_t command[kPiece + kUpdateCodeBytes];
  std::memcpy(command, data, static_cast<size_t>(count));
  std::memcpy(command + count, code + 5, kUpdateCodeBytes);
  const CardAnswer answer =
      SendCardCommand(channel, {kSecureMessagingClass, kUpdate, p1, p2, p3}, command, count + kUpdateCodeBytes);
  return answer.Accepted() ? CALDRENIX_OK : CALDRENIX_E_CARD_REFUSED;
}

}  // namespace
}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int UNICAMP_CardOpen(int channel, int timeoutMs) {
  ForgetCardSessions();
  if (CCD_Open(channel, timeoutMs) != 0) return CALDRENIX_E_OPEN_FAILED;
  uint8_t atr[CALDRENIX_ANSWER_SIZE];
  if (ICC_ATR_Assyncronous(channel, atr, timeoutMs) <= 0) return CALDRENIX_E_NO_ANSWER_TO_RESET;
  return CALDRENIX_OK;
}

int UNICAMP_CardClose(int channel, int timeoutMs) {
  ForgetCardSessions();
  return CCD_Close(channel, timeoutMs);
}

int UNICAMP_CardPresent(int unused, int unused2) {
  (void)unused, (void)unused2;
  return CALDRENIX_OK;
}

int UNICAMP_KeyLoad(int unused, const uint8_t* key, int index, int unused2) {
  (void)unused, (void)unused2;
  if (index < 0 || index >= UnicampApplication::kKeyCount) return CALDRENIX_E_KEY_INDEX;
  if (!key) return CALDRENIX_E_NULL_BUFFER;
  UnicampKeyEntry& entry = Entry(index);
  std::memcpy(entry.key.data(), key, entry.key.size());
  entry.state = UnicampKeyEntry::kLoaded;
  return CALDRENIX_OK;
}

int UNICAMP_KeyActive(int channel, int index, int unused) {
  (void)unused;
  if (index < 0 || index >= UnicampApplication::kKeyCount) return CALDRENIX_E_KEY_INDEX;
  switch (Entry(index).state) {
    case UnicampKeyEntry::kReady:
      return CALDRENIX_OK;
    case UnicampKeyEntry::kEmpty:
      return CALDRENIX_E_KEY_NOT_LOADED;
    case UnicampKeyEntry::kLoaded:
      break;
  }
  return index >= kCodeKeys ? PresentCode(channel, index) : Authenticate(channel, index);
}

int UNICAMP_DF_SelectFile(int channel, uint16_t fileId, int unused) {
  (void)unused;
  return SelectFileById(channel, kClass, kSelectDedicated, 0x00, fileId);
}

int UNICAMP_EF_SelectFile(int channel, uint16_t fileId, int unused) {
  (void)unused;
  return SelectFileById(channel, kClass, kSelectElementary, 0x00, fileId);
}

int UNICAMP_EF_ReadFile(int channel, int offset, int length, int unused, uint8_t* out, int unused2) {
  (void)unused, (void)unused2;
  if (int refused = CheckFileRange(offset, length); refused != CALDRENIX_OK) return refused;
  if (length > 0 && !out) return CALDRENIX_E_NULL_BUFFER;
  for (int done = 0; done < length;) {
    const int count = length - done < kPiece ? length - done : kPiece;
    const int at = offset + done;
    if (int r = ReadExactly(channel, kClass, WordHigh(at), WordLow(at), count, out + done); r != CALDRENIX_OK) return r;
    done += count;
  }
  return CALDRENIX_OK;
}

int UNICAMP_EF_UpdateFile(int channel, int offset, int length, int unused, const uint8_t* data, int unused2) {
  (void)unused, (void)unused2;
  if (int refused = CheckFileRange(offset, length); refused != CALDRENIX_OK) return refused;
  if (length > 0 && !data) return CALDRENIX_E_NULL_BUFFER;
  if (length == 0) return CALDRENIX_OK;
  const UnicampKeyEntry& session = Session(Unicamp().active);
  // Only a session the card has proved may sign: anything else would be refused by the card, or
  // worse, be a key nobody authenticated.
  if (session.state != UnicampKeyEntry::kReady) return CALDRENIX_E_KEY_NOT_LOADED;
  for (int done = 0; done < length;) {
    const int count = length - done < kPiece ? length - done : kPiece;
    if (int r = UpdatePiece(channel, offset + done, data + done, count, session); r != CALDRENIX_OK) return r;
    done += count;
  }
  return CALDRENIX_OK;
}

}  // extern "C"
