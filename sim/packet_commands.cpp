// Reader-level command records of packet mode, and the table every record code is looked up in.
#include <algorithm>
#include <array>
#include <string_view>

#include "sim/apdu_commands.h"
#include "sim/contactless_commands.h"
#include "sim/reader.h"
#include "sim/reader_commands.h"

namespace sim {
namespace {

constexpr std::string_view kInformation = "CCDSIM 1.0";

// A record [type][L][L bytes].
std::vector<uint8_t> LengthRecord(uint8_t type, std::span<const uint8_t> data) {
  std::vector<uint8_t> record(2 + data.size());
  record[0] = type;
  record[1] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), record.begin() + 2);
  return record;
}

// [04] -> [04][s] then the full status [0B][06][s][address][SAM bits][selected SAM][cards in the
// field][session open]. Bit 1 of s tells a card in the contact slot.
RecordOutcome Status(Reader& reader, std::span<const uint8_t>) {
  uint8_t samBits = 0;
  for (size_t slot = 0; slot < reader.sams().size(); ++slot) {
    if (reader.sams()[slot]) samBits |= static_cast<uint8_t>(1u << slot);
  }
  size_t inField = reader.field().size();
  const uint8_t full[] = {reader.StatusByte(),
                          static_cast<uint8_t>(reader.address()),
                          samBits,
                          static_cast<uint8_t>(reader.selectedSam()),
                          static_cast<uint8_t>(inField > 255 ? 255 : inField),
                          static_cast<uint8_t>(reader.sessionOpen() ? 1 : 0)};
  RecordOutcome outcome{1, {0x04, reader.StatusByte()}};
  std::vector<uint8_t> fullRecord = LengthRecord(kFullStatusRecord, full);
  outcome.answer.insert(outcome.answer.end(), fullRecord.begin(), fullRecord.end());
  return outcome;
}

// [06] -> [06][L][reader identification text].
RecordOutcome Information(Reader&, std::span<const uint8_t>) {
  std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(kInformation.data()), kInformation.size());
  return {1, LengthRecord(0x06, text)};
}

// [30] -> [30][00]: an answer record of the command's own type with no data, which the host's
// parser takes as an acknowledgement.
RecordOutcome Open(Reader& reader, std::span<const uint8_t>) {
  reader.SetSessionOpen(true);
  return {1, {0x30, 0x00}};
}

// [31] -> [31][00]; closing the session also powers the contact card off.
RecordOutcome Close(Reader& reader, std::span<const uint8_t>) {
  reader.SetSessionOpen(false);
  ContactSlot& slot = reader.contactSlot();
  if (slot.card && slot.powered) slot.card->PowerOff();
  slot.powered = false;
  return {1, {0x31, 0x00}};
}

RecordOutcome AnswerToReset(Reader& reader, uint8_t code, ResetKind kind) {
  ContactSlot& slot = reader.contactSlot();
  if (!slot.card) return {1, ErrorRecord(code, ReaderError::kNoCard)};
  std::optional<std::vector<uint8_t>> atr = slot.card->Reset(kind);
  slot.powered = true;
  // An answer-to-reset that would not fit one record of one packet counts as no answer.
  if (!atr || atr->size() > 253) return {1, ErrorRecord(code, ReaderError::kCardMute)};
  return {1, LengthRecord(code, *atr)};
}

// [37] -> [37][L][answer-to-reset of the synchronous (memory) card in the contact slot].
RecordOutcome SynchronousAnswerToReset(Reader& reader, std::span<const uint8_t>) {
  return AnswerToReset(reader, 0x37, ResetKind::kSynchronous);
}

// [38] -> [38][L][answer-to-reset of the processor card in the contact slot].
RecordOutcome AsynchronousAnswerToReset(Reader& reader, std::span<const uint8_t>) {
  return AnswerToReset(reader, 0x38, ResetKind::kAsynchronous);
}

// The card in the contact slot, powered up (reset) first when it is not; null when the slot is empty.
Card* PoweredCard(Reader& reader) {
  ContactSlot& slot = reader.contactSlot();
  if (!slot.card) return nullptr;
  if (!slot.powered) {
    slot.card->Reset(ResetKind::kSynchronous);
    slot.powered = true;
  }
  return slot.card.get();
}

// [40][05][p0][p1][p2][command length c][count n][c command bytes][n data bytes when bit 0 of p1
// marks a write]. The reader delimits the record and hands it whole to the card in the slot,
// powering the card first when needed.
RecordOutcome SynchronousCardCommand(Reader& reader, std::span<const uint8_t> record) {
  constexpr size_t kHeader = 7;
  if (record.size() < kHeader || record[1] != 0x05) {
    return {0, ErrorRecord(0x40, ReaderError::kMalformedRecord)};
  }
  const bool write = (record[3] & 0x01) != 0;
  const size_t length = kHeader + record[5] + (write ? record[6] : 0);
  if (length > record.size()) return {0, ErrorRecord(0x40, ReaderError::kMalformedRecord)};
  Card* card = PoweredCard(reader);
  if (!card) return {length, ErrorRecord(0x40, ReaderError::kNoCard)};
  std::optional<std::vector<uint8_t>> answer = card->ExecuteSynchronous(record.first(length));
  if (!answer) return {length, ErrorRecord(0x40, ReaderError::kCardMute)};
  return {length, std::move(*answer)};
}

// [25][L][p1..p5][L - 5 data bytes]: one step of a card driven bit by bit (reset, clock pulses,
// bits read or written). The reader delimits the step and carries it out on the card in the slot,
// powering the card first when needed; each step gets one answer record.
RecordOutcome BitStepCardCommand(Reader& reader, std::span<const uint8_t> record) {
  constexpr size_t kParameters = 5;
  if (record.size() < 2 || record[1] < kParameters || record.size() < 2u + record[1]) {
    return {0, ErrorRecord(0x25, ReaderError::kMalformedRecord)};
  }
  const size_t length = 2u + record[1];
  Card* card = PoweredCard(reader);
  if (!card) return {length, ErrorRecord(0x25, ReaderError::kNoCard)};
  std::optional<std::vector<uint8_t>> answer = card->ExecuteBitStep(record.first(length));
  if (!answer) return {length, ErrorRecord(0x25, ReaderError::kCardMute)};
  return {length, std::move(*answer)};
}

// [7E][L][n][L-1 filler bytes] -> [7E][n][n pattern bytes 00 01 02 ...]: the reader's line test,
// an answer of any length for a command of any length (used to measure the line).
RecordOutcome TestPattern(Reader&, std::span<const uint8_t> record) {
  if (record.size() < 3 || record[1] == 0 || record.size() < 2u + record[1]) {
    return {0, ErrorRecord(kTestPatternCode, ReaderError::kMalformedRecord)};
  }
  size_t n = std::min<size_t>(record[2], 253);
  std::vector<uint8_t> answer(2 + n);
  answer[0] = kTestPatternCode;
  answer[1] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) answer[2 + i] = static_cast<uint8_t>(i);
  return {2u + record[1], std::move(answer)};
}

constexpr std::array kRecordCommands = {
    RecordCommand{0x04, Status},
    RecordCommand{0x06, Information},
    RecordCommand{0x0C, KeyboardOpen},
    RecordCommand{0x0D, KeyboardClose},
    RecordCommand{0x0F, DisplayOpen},
    RecordCommand{0x10, DisplayClose},
    RecordCommand{0x11, DisplayCommand},
    RecordCommand{0x13, DisplayWrite},
    RecordCommand{0x25, BitStepCardCommand},
    RecordCommand{0x30, Open},
    RecordCommand{0x31, Close},
    RecordCommand{0x37, SynchronousAnswerToReset},
    RecordCommand{0x38, AsynchronousAnswerToReset},
    RecordCommand{0x40, SynchronousCardCommand},
    RecordCommand{0x45, SelectSamSlot},
    RecordCommand{0x46, ExchangeApduRecord},
    RecordCommand{kTestPatternCode, TestPattern},
};

}  // namespace

std::span<const RecordCommand> RecordCommands() { return kRecordCommands; }

}  // namespace sim
