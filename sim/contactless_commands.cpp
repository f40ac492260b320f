// The reader's MIFARE commands. Conventions of this reader:
// - mode bytes choose the key by their bit 0: clear key A (0x60), set key B (0x61);
// - a request with mode 0x52 (or bit 0 set) wakes halted cards too, any other mode only idle ones;
// - 0x44 authenticates with the key pair loaded under the number of the block's sector; 0x56 names
//   the key number, or carries the key itself when the key number is 0xFF;
// - the high-level commands find the card by its serial number (MIS_SERNR when no card in the
//   field has it), select it, authenticate with the key loaded under the sector's number (0x40:
//   under the key number it is given), run their operation and read the block back.
#include <algorithm>
#include <memory>

#include "sim/cards/mifare_classic_card.h"
#include "sim/contactless_commands.h"
#include "sim/mifare_reader.h"
#include "sim/reader.h"

namespace sim {

using namespace mifare_reader;

StatusAnswer MifareRequest(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  const bool wakeUp = data[0] == 0x52 || (data[0] & 1);
  uint16_t atqa = 0;
  bool answered = false;
  for (auto& card : FieldCards(reader)) {
    if (card->Request(wakeUp)) {
      atqa |= card->Atqa();  // several cards answer at once: their bits add up on the air
      answered = true;
    }
  }
  if (!answered) return Status(mis::kNoTag);
  return {mis::kOk, {static_cast<uint8_t>(atqa), static_cast<uint8_t>(atqa >> 8)}};
}

// [parameter: number of serial bits already known][4 serial bytes]: the serial of the first card
// taking part whose low bits match the known ones.
StatusAnswer MifareAnticoll(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 5) return Status(mis::kByteCount);
  const int knownBits = std::min<int>(data[0], 32);
  const uint32_t known = Little32(data.subspan(1, 4));
  const uint32_t mask = knownBits == 32 ? 0xFFFFFFFFu : ((1u << knownBits) - 1);
  for (auto& card : FieldCards(reader)) {
    if (card->Answering() && (card->Uid() & mask) == (known & mask)) {
      std::array<uint8_t, 4> uid = card->UidBytes();
      return {mis::kOk, std::vector<uint8_t>(uid.begin(), uid.end())};
    }
  }
  return Status(mis::kNoTag);
}

// Answer data: the UID size in bytes, then the card's select acknowledge (SAK).
StatusAnswer MifareSelect(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 4) return Status(mis::kByteCount);
  const uint32_t serial = Little32(data);
  for (auto& card : FieldCards(reader)) {
    if (card->Uid() == serial && SelectOnly(reader, *card)) return {mis::kOk, {4, card->Sak()}};
  }
  return Status(mis::kNoTag);
}

StatusAnswer MifareAuthentication(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 2) return Status(mis::kByteCount);
  auto card = ActiveCard(reader);
  if (!card) return Status(mis::kNoTag);
  const ClassicCard::KeyType type = KeyTypeOf(data[0]);
  const int block = data[1];
  return Status(Authenticate(*card, type, block, StoredKey(reader, type, card->SectorOf(block))));
}

// [mode][key number][block], or [mode][FF][block][six key bytes].
StatusAnswer MifareAuthenticationWithKey(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 3 && data.size() != 9) return Status(mis::kByteCount);
  auto card = ActiveCard(reader);
  if (!card) return Status(mis::kNoTag);
  const ClassicCard::KeyType type = KeyTypeOf(data[0]);
  std::optional<ClassicCard::Key> key;
  if (data.size() == 9 && data[1] == 0xFF) {
    key.emplace();
    std::copy(data.begin() + 3, data.end(), key->begin());
  } else if (data.size() == 3) {
    key = StoredKey(reader, type, data[1]);
  } else {
    return Status(mis::kCode);
  }
  return Status(Authenticate(*card, type, data[2], key));
}

StatusAnswer MifareHalt(Reader& reader, std::span<const uint8_t> data) {
  if (!data.empty()) return Status(mis::kByteCount);
  auto card = ActiveCard(reader);
  if (!card) return Status(mis::kNoTag);
  card->Halt();
  return Status(mis::kOk);
}

StatusAnswer MifareRead(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  auto card = ActiveCard(reader);
  if (!card) return Status(mis::kNoTag);
  return ReadBlock(*card, data[0]);
}

StatusAnswer MifareWrite(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 17) return Status(mis::kByteCount);
  auto card = ActiveCard(reader);
  if (!card) return Status(mis::kNoTag);
  ClassicCard::Block block{};
  std::copy(data.begin() + 1, data.end(), block.begin());
  return Status(StatusOf(card->Write(data[0], block), mis::kWrite));
}

StatusAnswer MifareIncrement(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 5) return Status(mis::kByteCount);
  auto card = ActiveCard(reader);
  if (!card) return Status(mis::kNoTag);
  return Status(StatusOf(card->Increment(data[0], static_cast<int32_t>(Little32(data.subspan(1)))), mis::kIncrement));
}

StatusAnswer MifareDecrement(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 5) return Status(mis::kByteCount);
  auto card = ActiveCard(reader);
  if (!card) return Status(mis::kNoTag);
  return Status(StatusOf(card->Decrement(data[0], static_cast<int32_t>(Little32(data.subspan(1)))), mis::kDecrement));
}

StatusAnswer MifareRestore(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  auto card = ActiveCard(reader);
  if (!card) return Status(mis::kNoTag);
  return Status(StatusOf(card->Restore(data[0]), mis::kDecrement));
}

StatusAnswer MifareTransfer(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  auto card = ActiveCard(reader);
  if (!card) return Status(mis::kNoTag);
  return Status(StatusOf(card->Transfer(data[0]), mis::kTransfer));
}

// [mode][key number][key A][key B]: both keys stored under the number (the mode is not used).
StatusAnswer MifareLoadKey(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 14) return Status(mis::kByteCount);
  const int number = data[1];
  if (number >= ContactlessInterface::kKeySlots) return Status(mis::kCode);
  ContactlessInterface& rf = reader.peripherals().contactless;
  ClassicCard::Key a{}, b{};
  std::copy(data.begin() + 2, data.begin() + 8, a.begin());
  std::copy(data.begin() + 8, data.end(), b.begin());
  rf.keysA[static_cast<size_t>(number)] = a;
  rf.keysB[static_cast<size_t>(number)] = b;
  return Status(mis::kOk);
}

// The field goes off for the given time: every card falls back to idle.
StatusAnswer MifareFieldReset(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 2) return Status(mis::kByteCount);
  for (auto& card : FieldCards(reader)) card->FieldReset();
  return Status(mis::kOk);
}

StatusAnswer MifareSetControlBit(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  if (data[0] > 7) return Status(mis::kCode);
  reader.peripherals().contactless.controlBits |= static_cast<uint8_t>(1u << data[0]);
  return Status(mis::kOk);
}

StatusAnswer MifareClearControlBit(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  if (data[0] > 7) return Status(mis::kCode);
  reader.peripherals().contactless.controlBits &= static_cast<uint8_t>(~(1u << data[0]));
  return Status(mis::kOk);
}

StatusAnswer MifareConfig(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 2) return Status(mis::kByteCount);
  reader.peripherals().contactless.config = {data[0], data[1]};
  return Status(mis::kOk);
}

StatusAnswer MifareSetPort(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  reader.peripherals().contactless.port = data[0];
  return Status(mis::kOk);
}

StatusAnswer MifareGetPort(Reader& reader, std::span<const uint8_t> data) {
  if (!data.empty()) return Status(mis::kByteCount);
  return {mis::kOk, {reader.peripherals().contactless.port}};
}

// [serial, low byte first][mode][block][16 bytes]: writes the block of the card with that serial
// after authenticating with the sector's stored key, and compares what it reads back.
StatusAnswer MifareCheckWrite(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 22) return Status(mis::kByteCount);
  const uint8_t block = data[5];
  uint8_t status = mis::kOk;
  auto card = HighLevelSession(reader, data[4], block, Little32(data), SectorOfBlock(block),
                               &status);
  if (!card) return Status(status);
  ClassicCard::Block written{};
  std::copy(data.begin() + 6, data.end(), written.begin());
  if (Outcome outcome = card->Write(block, written); outcome != Outcome::kOk) return Status(StatusOf(outcome, mis::kWrite));
  StatusAnswer back = ReadBlock(*card, block);
  if (back.status != mis::kOk) return Status(back.status);
  return Status(std::equal(written.begin(), written.end(), back.data.begin()) ? mis::kOk : mis::kHlCompare);
}

}  // namespace sim
