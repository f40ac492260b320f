// UNICID: a processor identification card with class A0, dedicated and elementary files, plain
// reads, and updates that carry a single-DES chained code over the command, started from a
// challenge of the card.
#include "cards/apps/unicid.h"

#include <cstring>

#include "cards/apps/file_card_exchange.h"
#include "cards/caldrenix.h"

namespace caldrenix {

UnicidApplication& Unicid() {
  static constinit UnicidApplication application;
  return application;
}

namespace {

constexpr uint8_t kClass = 0xA0;
constexpr uint8_t kSelectDedicated = 0x01, kSelectElementary = 0x02, kSelectQualifier = 0xF1;
constexpr uint8_t kGetChallenge = 0x84, kUpdate = 0xD6;
constexpr uint8_t kUpdateMarker = 0xCC;
constexpr int kHeaderBytes = 8;  // A0 D6 P1 P2 L CC tag-high tag-low
constexpr int kCodeBytes = 8;

int PaddedLength(int length) { return (length + 7) / 8 * 8; }

// The reader's status: 0 when no card is in the slot (or the reader did not report it).
bool CardInSlot(int channel, int timeoutMs) {
  CCD_Open(channel, timeoutMs);  // a session already open is no failure: the status decides
  return CCD_Status(channel, timeoutMs) > 0;
}

}  // namespace
}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int UNICID_CardOpen(int channel, int timeoutMs) {
  if (!CardInSlot(channel, timeoutMs)) return CALDRENIX_E_NO_CARD;
  uint8_t atr[CALDRENIX_ANSWER_SIZE];
  if (ICC_ATR_Assyncronous(channel, atr, timeoutMs) <= 0) return CALDRENIX_E_NO_ANSWER_TO_RESET;
  return CALDRENIX_OK;
}

int UNICID_CardClose(int channel, int timeoutMs) { return CCD_Close(channel, timeoutMs); }

int UNICID_CardPresent(int channel, int timeoutMs) {
  return CardInSlot(channel, timeoutMs) ? CALDRENIX_OK : CALDRENIX_E_NO_CARD;
}

int UNICID_KeyLoad(int unused, const uint8_t* key, int index, int unused2) {
  (void)unused, (void)unused2;
  if (index < 0 || index >= UnicidApplication::kKeyCount) return CALDRENIX_E_KEY_INDEX;
  if (!key) return CALDRENIX_E_NULL_BUFFER;
  std::memcpy(Unicid().keys[static_cast<size_t>(index)].data(), key, 8);
  return CALDRENIX_OK;
}

int UNICID_KeyActive(int unused, int index, int unused2) {
  (void)unused, (void)unused2;
  if (index < 0 || index >= UnicidApplication::kKeyCount) return CALDRENIX_E_KEY_INDEX;
  Unicid().active = index;
  return CALDRENIX_OK;
}

int UNICID_DF_SelectFile(int channel, uint16_t fileId, int unused) {
  (void)unused;
  return SelectFileById(channel, kClass, kSelectDedicated, kSelectQualifier, fileId);
}

int UNICID_EF_SelectFile(int channel, uint16_t fileId, int unused) {
  (void)unused;
  return SelectFileById(channel, kClass, kSelectElementary, kSelectQualifier, fileId);
}

int UNICID_EF_ReadFile(int channel, uint16_t offset, int length, int unused, uint8_t* out, int unused2) {
  (void)unused, (void)unused2;
  if (!out) return CALDRENIX_E_NULL_BUFFER;
  // Length 0 would ask a T=0 card for 256 bytes, more than the caller asked for.
  const int count = length & 0xFF;
  if (count == 0) return CALDRENIX_E_CARD_REFUSED;
  return ReadExactly(channel, kClass, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset), count, out);
}

int UNICID_EF_UpdateFile(int channel, uint16_t offset, int length, uint16_t tag, const uint8_t* data, int unused) {
  (void)unused;
  const int count = length & 0xFF;
  if (count > 0 && !data) return CALDRENIX_E_NULL_BUFFER;
  const int padded = PaddedLength(count);
  const int total = kHeaderBytes + padded + kCodeBytes;
  // Refused before the challenge is spent: the command must fit one APDU on this channel.
  if (total > MaxCommandData(channel)) return CALDRENIX_E_CARD_REFUSED;

  const CardAnswer challenge = SendCardCommand(channel, {kClass, kGetChallenge, 0x00, 0x00, 8}, nullptr, 0);
  if (!challenge.Accepted() || challenge.Count() != 8) return CALDRENIX_E_CARD_REFUSED;

  const uint8_t p1 = static_cast<uint8_t>(offset >> 8), p2 = static_cast<uint8_t>(offset);
  uint8_t command[255] = {kClass,
                          kUpdate,
                          p1,
                          p2,
                          static_cast<uint8_t>(count),
                          kUpdateMarker,
                          static_cast<uint8_t>(tag >> 8),
                          static_cast<uint8_t>(tag)};
  if (count > 0) std::memcpy(command + kHeaderBytes, data, static_cast<size_t>(count));  // zeros pad the rest

  uint32_t schedule[32];
  DesKey(Unicid().keys[static_cast<size_t>(Unicid().active)].data(), 0, schedule);
  ChainedCode(Des, schedule, challenge.response, command, static_cast<size_t>((kHeaderBytes + padded) / 8),
              command + kHeaderBytes + padded);

  const CardAnswer update =
      SendCardCommand(channel, {kClass, kUpdate, p1, p2, static_cast<uint8_t>(total)}, command, total);
  return update.Accepted() ? CALDRENIX_OK : CALDRENIX_E_CARD_REFUSED;
}

}  // extern "C"
