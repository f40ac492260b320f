// The reader's high-level MIFARE commands: each runs its whole sequence (find the card by its
// serial number, select, authenticate, operate, read back) and answers with what it read back.
// Value commands answer the block's new value (4 bytes), block commands its 16 bytes. A value
// block that is not well formed gives MIS_HL_STRUCTERR; a write that does not read back as written
// gives MIS_HL_COMPERR.
#include <algorithm>

#include "sim/contactless_commands.h"
#include "sim/mifare_reader.h"
#include "sim/reader.h"

namespace sim {

using namespace mifare_reader;

namespace {

// The value block `block` holds now, as its four bytes.
StatusAnswer ValueAnswer(ClassicCard& card, int block) {
  StatusAnswer read = ReadBlock(card, block);
  if (read.status != mis::kOk) return read;
  ClassicCard::Block data{};
  std::copy(read.data.begin(), read.data.end(), data.begin());
  if (!ClassicCard::ParseValueBlock(data)) return Status(mis::kHlStructure);
  return {mis::kOk, std::vector<uint8_t>(data.begin(), data.begin() + 4)};
}

// [mode][block][serial 4][value 4, low byte first]: the operation, then transfer into the same block.
StatusAnswer HighLevelValue(Reader& reader, std::span<const uint8_t> data, bool increment) {
  if (data.size() != 10) return Status(mis::kByteCount);
  const uint8_t block = data[1];
  uint8_t status = mis::kOk;
  auto card = HighLevelSession(reader, data[0], block, Little32(data.subspan(2, 4)), SectorOfBlock(block), &status);
  if (!card) return Status(status);
  const auto amount = static_cast<int32_t>(Little32(data.subspan(6, 4)));
  const uint8_t failure = increment ? mis::kIncrement : mis::kDecrement;
  Outcome outcome = increment ? card->Increment(block, amount) : card->Decrement(block, amount);
  if (outcome == Outcome::kValueFormat) return Status(mis::kHlStructure);
  if (outcome != Outcome::kOk) return Status(StatusOf(outcome, failure));
  outcome = card->Transfer(block);
  if (outcome != Outcome::kOk) return Status(StatusOf(outcome, mis::kTransfer));
  return ValueAnswer(*card, block);
}

}  // namespace

StatusAnswer MifareHlDecrement(Reader& reader, std::span<const uint8_t> data) {
  return HighLevelValue(reader, data, false);
}

StatusAnswer MifareHlIncrement(Reader& reader, std::span<const uint8_t> data) {
  return HighLevelValue(reader, data, true);
}

// [mode][block][serial 4][16 bytes].
StatusAnswer MifareHlWrite(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 22) return Status(mis::kByteCount);
  const uint8_t block = data[1];
  uint8_t status = mis::kOk;
  auto card = HighLevelSession(reader, data[0], block, Little32(data.subspan(2, 4)), SectorOfBlock(block), &status);
  if (!card) return Status(status);
  ClassicCard::Block written{};
  std::copy(data.begin() + 6, data.end(), written.begin());
  if (Outcome outcome = card->Write(block, written); outcome != Outcome::kOk) {
    return Status(StatusOf(outcome, mis::kWrite));
  }
  StatusAnswer back = ReadBlock(*card, block);
  if (back.status == mis::kOk && !std::equal(written.begin(), written.end(), back.data.begin())) {
    back.status = mis::kHlCompare;
  }
  return back;
}

// [mode][block][serial 4].
StatusAnswer MifareHlRead(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 6) return Status(mis::kByteCount);
  const uint8_t block = data[1];
  uint8_t status = mis::kOk;
  auto card = HighLevelSession(reader, data[0], block, Little32(data.subspan(2, 4)), SectorOfBlock(block), &status);
  if (!card) return Status(status);
  return ReadBlock(*card, block);
}

// [mode][block][serial, low byte first][value 4]: formats the block as a value block.
StatusAnswer MifareHlInitValue(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 10) return Status(mis::kByteCount);
  const uint8_t block = data[1];
  uint8_t status = mis::kOk;
  auto card = HighLevelSession(reader, data[0], block, Little32(data.subspan(2, 4)), SectorOfBlock(block), &status);
  if (!card) return Status(status);
  const auto value = static_cast<int32_t>(Little32(data.subspan(6, 4)));
  if (Outcome outcome = card->Write(block, ClassicCard::ValueBlock(value, block)); outcome != Outcome::kOk) {
    return Status(StatusOf(outcome, mis::kWrite));
  }
  return ValueAnswer(*card, block);
}

// [mode][block][serial, low byte first][key number]: the session alone; answers the card's serial.
StatusAnswer MifareHlAuthentication(Reader& reader, std::span<const uint8_t> data) {
  if (data.size() != 7) return Status(mis::kByteCount);
  uint8_t status = mis::kOk;
  auto card = HighLevelSession(reader, data[0], data[1], Little32(data.subspan(2, 4)), data[6], &status);
  if (!card) return Status(status);
  const std::array<uint8_t, 4> uid = card->UidBytes();
  return {mis::kOk, std::vector<uint8_t>(uid.begin(), uid.end())};
}

}  // namespace sim
