/*
 * Runs the command payloads that reach one reader. Packet mode walks the records, looks up each
 * code in RecordCommands() and concatenates the answers within one packet. DLE mode checks the
 * length of one command, then runs it from DleCommands(). In both modes a scripted answer queued
 * in the peripherals is used first, and then nothing is parsed. The contact slot's insert and
 * status logic also lives here.
 */
#include "sim/reader.h"

#include <algorithm>
#include <utility>

#include "sim/reader_commands.h"
#include "sim/wire_bytes.h"

namespace sim {

std::vector<uint8_t> ErrorRecord(uint8_t code, ReaderError error) {
  // An error record is three bytes: [kErrorRecord][failing code][error].
  return {kErrorRecord, code, static_cast<uint8_t>(error)};
}

namespace {

// An answer that only acknowledges its record: [00], or an empty record of the command's type.
bool IsAcknowledgement(uint8_t code, const std::vector<uint8_t>& answer) {
  // An acknowledgement is either the single byte [00] or the two bytes [code][00].
  if (answer.size() == 1) return answer[0] == 0x00;
  return answer.size() == 2 && answer[0] == code && answer[1] == 0x00;
}

}  // namespace

void Reader::InsertCard(std::shared_ptr<Card> card) {
  // The outgoing card is powered off only if it was powered. The new card always starts unpowered.
  if (contact_.card && contact_.powered) contact_.card->PowerOff();
  contact_.card = std::move(card);
  contact_.powered = false;
}

uint8_t Reader::StatusByte() const {
  // For example, a powered card gives 0x06 and an empty slot gives 0. 0x04 never appears without
  // 0x02.
  uint8_t status = 0;
  if (contact_.card) status |= 0x02;
  if (contact_.card && contact_.powered) status |= 0x04;
  return status;
}

std::vector<uint8_t> Reader::ExecuteRecords(std::span<const uint8_t> payload) {
  // Each payload takes one scripted answer, and no record runs.
  if (!peripherals_.scriptedRecords.empty()) {
    std::vector<uint8_t> scripted = std::move(peripherals_.scriptedRecords.front());
    peripherals_.scriptedRecords.pop_front();
    return scripted;
  }
  std::vector<uint8_t> answer;
  size_t position = 0;
  int records = 0;
  bool allAcknowledged = true;
  while (position < payload.size()) {
    const uint8_t code = payload[position];
    std::span<const RecordCommand> table = RecordCommands();
    auto command = std::find_if(table.begin(), table.end(), [&](const RecordCommand& c) { return c.code == code; });
    RecordOutcome outcome;
    if (command == table.end()) {
      outcome.answer = ErrorRecord(code, ReaderError::kUnknownCommand);
    } else {
      // The handler sees the rest of the payload from its code byte on and reports how many bytes
      // it consumed.
      outcome = command->handler(*this, payload.subspan(position));
    }
    // One answer packet holds 255 bytes; a record whose answer does not fit is answered with an
    // error record instead, and nothing behind it runs (its effects could not be reported).
    if (answer.size() + outcome.answer.size() > wire::kMaxPacketPayload) {
      // For example, with 250 bytes collected, a 10-byte answer would make 260, which is over 255.
      // The 3-byte error fits (253), so it is appended. With 254 bytes collected, even the error
      // is left out.
      std::vector<uint8_t> error = ErrorRecord(code, ReaderError::kAnswerTooLong);
      if (answer.size() + error.size() <= wire::kMaxPacketPayload) {
        answer.insert(answer.end(), error.begin(), error.end());
      }
      break;
    }
    answer.insert(answer.end(), outcome.answer.begin(), outcome.answer.end());
    ++records;
    // The flag counts only records that actually ran.
    allAcknowledged = allAcknowledged && IsAcknowledgement(code, outcome.answer);
    // A zero count, or one larger than what is left, stops the walk. This keeps the loop from
    // repeating a record forever or taking a subspan past the end.
    if (outcome.consumed == 0 || outcome.consumed > payload.size() - position) break;
    position += outcome.consumed;
  }
  // The answer is empty, for example, when the payload is empty.
  if (answer.empty()) answer = ErrorRecord(0x00, ReaderError::kMalformedRecord);  // empty payload
  // Every condition must hold for the collapse. For example, payload 30 31 answers 30 00 31 00,
  // and in whole-packet mode this becomes the single [00].
  if (packetAcknowledgement_ == PacketAcknowledgement::kWholePacket && records > 1 && allAcknowledged &&
      position == payload.size()) {
    return {0x00};
  }
  return answer;
}

std::vector<uint8_t> Reader::ExecuteDleCommand(std::span<const uint8_t> payload) {
  if (!peripherals_.scriptedAnswers.empty()) {
    std::vector<uint8_t> scripted = std::move(peripherals_.scriptedAnswers.front());
    peripherals_.scriptedAnswers.pop_front();
    return scripted;
  }
  StatusAnswer result;
  // N must equal the exact number of bytes that follow, so a 3-byte payload needs payload[1] == 1.
  // A payload that is too short or a wrong N gets kStatusByteCount without any lookup.
  if (payload.size() < 2 || payload[1] != payload.size() - 2) {
    result.status = kStatusByteCount;
  } else {
    std::span<const DleCommand> table = DleCommands();
    auto command = std::find_if(table.begin(), table.end(), [&](const DleCommand& c) { return c.code == payload[0]; });
    if (command == table.end()) {
      // An unknown code gets kStatusCode.
      result.status = kStatusCode;
    } else {
      // The handler gets only the N data bytes, without the code and length.
      result = command->handler(*this, payload.subspan(2));
    }
  }
  // The length byte is one byte wide; no handler produces more, but never let it wrap.
  if (result.data.size() > 255) result.data.resize(255);
  // A status answer with no data is two bytes: [status][00].
  std::vector<uint8_t> answer{result.status, static_cast<uint8_t>(result.data.size())};
  answer.insert(answer.end(), result.data.begin(), result.data.end());
  return answer;
}

}  // namespace sim
