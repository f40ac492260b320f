// What the reader's MIFARE commands share: finding the cards in the field, the keys loaded into
// the reader, the status code of each card outcome, and the high-level session (find the card by
// its serial number, select it, authenticate).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/cards/mifare_classic_card.h"
#include "sim/reader_commands.h"

namespace sim {

class Reader;

namespace mifare_reader {

using ClassicCard = MifareClassicCard;
using Outcome = MifareClassicCard::Outcome;

inline StatusAnswer Status(uint8_t status) { return {status, {}}; }
// The failure status of an operation: a denied or malformed operation reports the operation's own
// code (`operationCode`), the others what went wrong with the card.
uint8_t StatusOf(Outcome outcome, uint8_t operationCode);
std::vector<std::shared_ptr<ClassicCard>> FieldCards(Reader& reader);
std::shared_ptr<ClassicCard> ActiveCard(Reader& reader);
uint32_t Little32(std::span<const uint8_t> bytes);
ClassicCard::KeyType KeyTypeOf(uint8_t mode);
// The sector of a block on either card size.
int SectorOfBlock(int block);
std::optional<ClassicCard::Key> StoredKey(Reader& reader, ClassicCard::KeyType type, int number);
// Authenticates; a key that was never loaded fails as a wrong one does.
uint8_t Authenticate(ClassicCard& card, ClassicCard::KeyType type, int block, std::optional<ClassicCard::Key> key);
StatusAnswer ReadBlock(ClassicCard& card, int block);
// Selects `card` (it must be ready or active): any other active card in the field drops back to
// idle, so that one card at a time answers the reader. False when `card` did not take the select.
bool SelectOnly(Reader& reader, ClassicCard& card);
// Finds the card with `serial`, selects it and authenticates for `block` with the key loaded under
// `keyNumber`. Returns the card, or none with `*status` set.
std::shared_ptr<ClassicCard> HighLevelSession(Reader& reader, uint8_t mode, int block, uint32_t serial, int keyNumber,
                                        uint8_t* status);

}  // namespace mifare_reader
}  // namespace sim
