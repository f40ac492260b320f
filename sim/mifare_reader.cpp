/*
 * Helpers shared by the reader's MIFARE Classic commands. FieldCards filters the reader's field
 * down to MifareClassicCard objects, and ActiveCard, SelectOnly and HighLevelSession all work on
 * that filtered list. StatusOf turns each card Outcome into the status byte a command reports, and
 * Authenticate and ReadBlock both rely on it. HighLevelSession chains the steps in a fixed order:
 * look up the card by UID, select it if it is not active, fetch the stored key, then authenticate.
 */
#include "sim/mifare_reader.h"

#include <algorithm>

#include "sim/contactless_commands.h"
#include "sim/reader.h"

namespace sim::mifare_reader {

// For example, ReadBlock passes mis::kRead, so kDenied, kValueFormat and kOverflow on a read all
// come back as mis::kRead.
uint8_t StatusOf(Outcome outcome, uint8_t operationCode) {
  switch (outcome) {
    case Outcome::kOk: return mis::kOk;
    case Outcome::kNoCard: return mis::kNoTag;
    case Outcome::kAuthFailed: return mis::kAuth;
    case Outcome::kNotAuthenticated: return mis::kNotAuthenticated;
    case Outcome::kNoValue: return mis::kTransfer;
    case Outcome::kDenied:
    case Outcome::kValueFormat:
    case Outcome::kOverflow: return operationCode;
  }
  // Reached only for a value outside the listed enumerators.
  return operationCode;
}

// Cards in the field that are not MifareClassicCard are skipped. The rest keep their field order.
std::vector<std::shared_ptr<ClassicCard>> FieldCards(Reader& reader) {
  std::vector<std::shared_ptr<ClassicCard>> cards;
  for (const std::shared_ptr<Card>& card : reader.field()) {
    if (auto mifare = std::dynamic_pointer_cast<ClassicCard>(card)) cards.push_back(std::move(mifare));
  }
  return cards;
}

// Returns the first active card in field order, or null when none is active.
std::shared_ptr<ClassicCard> ActiveCard(Reader& reader) {
  for (auto& card : FieldCards(reader)) {
    if (card->Active()) return card;
  }
  return nullptr;
}

// Reads little-endian, so bytes 01 02 03 04 give 0x04030201. It needs at least four bytes, because
// span indexing is unchecked.
uint32_t Little32(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Blocks 0..127 form sectors of 4 blocks (sectors 0..31), and blocks from 128 up form sectors of
// 16 blocks starting at 32. For example, block 7 gives 1, block 143 gives 32 + 15/16 = 32, and
// block 144 gives 33.
int SectorOfBlock(int block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }

// Only bit 0 of `mode` counts: an odd mode selects key B.
ClassicCard::KeyType KeyTypeOf(uint8_t mode) { return (mode & 1) ? ClassicCard::KeyType::kB : ClassicCard::KeyType::kA; }

std::optional<ClassicCard::Key> StoredKey(Reader& reader, ClassicCard::KeyType type, int number) {
  ContactlessInterface& rf = reader.peripherals().contactless;
  // A slot number outside the table, negative included, gives no key. Authenticate then reports it
  // as mis::kAuth.
  if (number < 0 || number >= ContactlessInterface::kKeySlots) return std::nullopt;
  return type == ClassicCard::KeyType::kA ? rf.keysA[static_cast<size_t>(number)] : rf.keysB[static_cast<size_t>(number)];
}

uint8_t Authenticate(ClassicCard& card, ClassicCard::KeyType type, int block, std::optional<ClassicCard::Key> key) {
  // The card is not asked at all when there is no key.
  if (!key) return mis::kAuth;
  return StatusOf(card.Authenticate(type, block, *key), mis::kAuth);
}

StatusAnswer ReadBlock(ClassicCard& card, int block) {
  // The block is zero-initialised, and only the status goes back when the read fails.
  ClassicCard::Block data{};
  const Outcome outcome = card.Read(block, &data);
  if (outcome != Outcome::kOk) return Status(StatusOf(outcome, mis::kRead));
  return {mis::kOk, std::vector<uint8_t>(data.begin(), data.end())};
}

bool SelectOnly(Reader& reader, ClassicCard& card) {
  // The other active cards are reset only after this select succeeds. On failure they are left as
  // they were.
  if (!card.Select(card.Uid())) return false;
  for (auto& other : FieldCards(reader)) {
    if (other.get() != &card && other->Active()) other->FieldReset();
  }
  return true;
}

std::shared_ptr<ClassicCard> HighLevelSession(Reader& reader, uint8_t mode, int block, uint32_t serial, int keyNumber,
                                        uint8_t* status) {
  std::vector<std::shared_ptr<ClassicCard>> cards = FieldCards(reader);
  if (cards.empty()) {
    *status = mis::kNoTag;
    return nullptr;
  }
  // With duplicate UIDs in the field, the first match in field order is used.
  auto found = std::find_if(cards.begin(), cards.end(), [&](const auto& card) { return card->Uid() == serial; });
  if (found == cards.end()) {
    *status = mis::kSerialNumber;
    return nullptr;
  }
  std::shared_ptr<ClassicCard> card = *found;
  // An already active card is used as it is: there is no new request or select, and other active
  // cards are not reset.
  if (!card->Active()) {
    card->Request(true);
    if (!SelectOnly(reader, *card)) {
      *status = mis::kNoTag;
      return nullptr;
    }
  }
  const ClassicCard::KeyType type = KeyTypeOf(mode);
  *status = Authenticate(*card, type, block, StoredKey(reader, type, keyNumber));
  // The card is returned only on mis::kOk. Otherwise `*status` holds the failure from
  // Authenticate.
  return *status == mis::kOk ? card : nullptr;
}

}  // namespace sim::mifare_reader
