/*
 * Checks the 0x45 and 0x46 records against the reader's selection and card, and returns the
 * record's length with the answer bytes; a record whose length cannot be fixed comes back with 0
 * and an error record.
 */
#include "sim/apdu_commands.h"

#include <algorithm>
#include <vector>

#include "sim/reader.h"

namespace sim {
namespace {

constexpr uint8_t kSelectSam = 0x45;
constexpr uint8_t kApdu = 0x46;
constexpr size_t kApduHeader = 8;  // code, two length bytes, CLA INS P1 P2 P3
// The answer record's six header bytes and its data fit one 255-byte packet.
constexpr size_t kMaxResponse = 255 - 6;

}  // namespace

RecordOutcome SelectSamSlot(Reader& reader, std::span<const uint8_t> record) {
  if (record.size() < 2) return {0, ErrorRecord(kSelectSam, ReaderError::kMalformedRecord)};
  if (record[1] > Simulator::kSamSlotCount) return {2, ErrorRecord(kSelectSam, ReaderError::kMalformedRecord)};
  reader.SelectSam(record[1]);
  return {2, {0x00}};
}

RecordOutcome ExchangeApduRecord(Reader& reader, std::span<const uint8_t> record) {
  if (record.size() < kApduHeader) return {0, ErrorRecord(kApdu, ReaderError::kMalformedRecord)};
  // L counts P3 plus the data bytes, so the record is 8 + L - 1 bytes: L = 5 gives 12 bytes and a
  // 9-byte APDU from CLA on, while L = 0 is rejected.
  const size_t counted = static_cast<size_t>(record[1]) << 8 | record[2];
  if (counted == 0) return {0, ErrorRecord(kApdu, ReaderError::kMalformedRecord)};
  const size_t length = kApduHeader + counted - 1;
  if (length > record.size()) return {0, ErrorRecord(kApdu, ReaderError::kMalformedRecord)};

  std::shared_ptr<Card> card;
  const int sam = reader.selectedSam();
  // Selection 0 is the contact slot; SAM selection s reads sams()[s - 1].
  if (sam == 0) {
    card = reader.contactSlot().card;
  } else {
    card = reader.sams()[static_cast<size_t>(sam - 1)];
  }
  if (!card) return {length, ErrorRecord(kApdu, ReaderError::kNoCard)};

  std::span<const uint8_t> apdu = record.subspan(3, length - 3);
  std::optional<std::vector<uint8_t>> response = card->ExchangeApdu(apdu);
  if (!response) {
    // An unpowered card is mute: the reader resets it once and sends the APDU again.
    card->Reset(ResetKind::kAsynchronous);
    // Only the contact slot has a powered flag to set; the answer-to-reset itself is discarded.
    if (sam == 0) reader.contactSlot().powered = true;
    response = card->ExchangeApdu(apdu);
  }
  if (!response || response->size() < 2) return {length, ErrorRecord(kApdu, ReaderError::kCardMute)};
  // Response bytes n and n + 1 are SW1 SW2: a 9-byte response gives n = 7 and a 13-byte answer
  // record, while n above 249 would not fit the 255-byte packet.
  const size_t n = response->size() - 2;
  if (n > kMaxResponse) return {length, ErrorRecord(kApdu, ReaderError::kAnswerTooLong)};

  std::vector<uint8_t> answer = {kApdu, 0x00, (*response)[n], (*response)[n + 1], 0x00, static_cast<uint8_t>(n)};
  answer.insert(answer.end(), response->begin(), response->begin() + static_cast<std::ptrdiff_t>(n));
  return {length, std::move(answer)};
}

}  // namespace sim
