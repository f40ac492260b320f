// The processor-card slot driven by contactless-style records: open (reset the card), close
// (power off), eject, status, answer to reset, and APDUs. The reader runs the card protocol; the
// answer data of an APDU command is the card's response followed by SW1 SW2.
#include <algorithm>

#include "sim/contactless_commands.h"
#include "sim/reader.h"

namespace sim {
namespace {

StatusAnswer Status(uint8_t status) { return {status, {}}; }

// Powers the card up (asynchronous reset) when it is not; none when the slot is empty or the card
// stays mute.
std::optional<std::vector<uint8_t>> PowerUp(Reader& reader) {
  ContactSlot& slot = reader.contactSlot();
  if (!slot.card) return std::nullopt;
  std::optional<std::vector<uint8_t>> atr = slot.card->Reset(ResetKind::kAsynchronous);
  if (!atr) return std::nullopt;
  slot.powered = true;
  return atr;
}

// The APDU `header` (5 bytes) and `body` go to the powered card.
StatusAnswer Exchange(Reader& reader, std::span<const uint8_t> header, std::span<const uint8_t> body) {
  ContactSlot& slot = reader.contactSlot();
  if (!slot.card) return Status(mis::kNoTag);
  if (!slot.powered && !PowerUp(reader)) return Status(mis::kNoTag);
  std::vector<uint8_t> apdu(header.begin(), header.end());
  apdu.insert(apdu.end(), body.begin(), body.end());
  std::optional<std::vector<uint8_t>> response = slot.card->ExchangeApdu(apdu);
  if (!response) return Status(mis::kQuit);
  return {mis::kOk, std::move(*response)};
}

}  // namespace

StatusAnswer SlotOpen(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  return Status(PowerUp(reader) ? mis::kOk : mis::kNoTag);
}

StatusAnswer SlotClose(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  ContactSlot& slot = reader.contactSlot();
  if (slot.card && slot.powered) slot.card->PowerOff();
  slot.powered = false;
  return Status(mis::kOk);
}

StatusAnswer SlotEject(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  if (!reader.contactSlot().card) return Status(mis::kNoTag);
  reader.RemoveCard();
  return Status(mis::kOk);
}

// Answer data: the reader status byte (bit 1 a card in the slot, bit 2 powered).
StatusAnswer SlotStatus(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  return {mis::kOk, {reader.StatusByte()}};
}

StatusAnswer SlotAnswerToReset(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 1) return Status(mis::kByteCount);
  std::optional<std::vector<uint8_t>> atr = PowerUp(reader);
  if (!atr) return Status(mis::kNoTag);
  return {mis::kOk, std::move(*atr)};
}

// [b1..b5][Lc][Lc bytes].
StatusAnswer SlotApduIn(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() < 6 || data.size() != 6u + data[5]) return Status(mis::kByteCount);
  return Exchange(reader, data.first(5), data.subspan(6));
}

// [b1..b5][Le].
StatusAnswer SlotApduOut(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 6) return Status(mis::kByteCount);
  return Exchange(reader, data.first(5), {});
}

// [b1..b5][Lc][bytes]: as many data bytes as came, Lc at most.
StatusAnswer SlotApduExchange(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() < 6) return Status(mis::kByteCount);
  std::span<const uint8_t> body = data.subspan(6);
  return Exchange(reader, data.first(5), body.first(std::min<size_t>(body.size(), data[5])));
}

}  // namespace sim
