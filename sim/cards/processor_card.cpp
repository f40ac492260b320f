/*
 * Emulates a T=0 processor card behind ExchangeApdu: each command is logged, then either answered
 * from the test's script or parsed into a Command and dispatched through the virtual Execute.
 * Files live in files_, keyed by dedicated and elementary identifier, and the selection state
 * (currentDedicatedFile_, currentFile_) decides which file READ BINARY and UPDATE BINARY touch.
 * Response data that is not returned directly is parked in pending_ by Hold and handed out by GET
 * RESPONSE; every other command drops it. An asynchronous Reset must come before any exchange, and
 * both Reset and PowerOff clear the selection and any held data through EndPower.
 */
#include "sim/cards/processor_card.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {

// Instruction bytes of the five commands that Execute and ExchangeApdu recognise.
constexpr uint8_t kSelect = 0xA4, kReadBinary = 0xB0, kUpdateBinary = 0xD6, kGetChallenge = 0x84,
                  kGetResponse = 0xC0;
// Once the log holds this many commands, each new command pushes out the oldest.
constexpr size_t kLogLimit = 4096;

// SW2 of 61xx and 6Cxx: a count of 1..256, 256 written as 00.
uint8_t CountByte(size_t count) { return static_cast<uint8_t>(count & 0xFF); }

}  // namespace

// A four-byte command is case 1 and a five-byte command carries Le. A longer one must be five
// bytes plus Lc data bytes, optionally followed by Le; any other length marks the command
// malformed. Example: 00 D6 00 00 02 AA BB has seven bytes = 5 + 2, so the data is AA BB and there
// is no Le.
ProcessorCard::Command::Command(std::span<const uint8_t> apdu) {
  if (apdu.size() < 4) {
    wellFormed = false;
    return;
  }
  cla = apdu[0], ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
  if (apdu.size() == 4) return;
  const size_t p3 = apdu[4];
  if (apdu.size() == 5) {
    // A P3 of 00 stands for 256 bytes, so 00 B0 00 00 00 asks for 256.
    le = p3 == 0 ? 256 : p3;
    return;
  }
  // An Lc of zero cannot announce data, so a longer command with P3 = 00 is malformed. So is one
  // whose length matches neither 5 + Lc nor 6 + Lc.
  if (p3 == 0 || (apdu.size() != 5 + p3 && apdu.size() != 6 + p3)) {
    wellFormed = false;
    return;
  }
  data.assign(apdu.begin() + 5, apdu.begin() + 5 + static_cast<std::ptrdiff_t>(p3));
  if (apdu.size() == 6 + p3) le = apdu[5 + p3] == 0 ? 256 : apdu[5 + p3];
}

// High byte first: 0x6A82 gives 6A 82.
std::vector<uint8_t> ProcessorCard::Status(uint16_t sw) {
  return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)};
}

std::vector<uint8_t> ProcessorCard::Success(std::vector<uint8_t> data) {
  data.push_back(0x90);
  data.push_back(0x00);
  return data;
}

ProcessorCard::ProcessorCard() : atr_(std::begin(kDefaultAtr), std::end(kDefaultAtr)) {}

std::optional<std::vector<uint8_t>> ProcessorCard::Reset(ResetKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A synchronous reset leaves power, selection and counters untouched.
  if (kind != ResetKind::kAsynchronous) return std::nullopt;
  // A reset of a powered card also clears the selection and held data before answering, and the
  // ATR returned is a copy of atr_.
  EndPower();
  powered_ = true;
  ++resets_;
  return atr_;
}

void ProcessorCard::PowerOff() {
  std::lock_guard<std::mutex> lock(mutex_);
  EndPower();
  powered_ = false;
}

// Makes the master file current with no elementary file selected. The derived hook runs last,
// still with mutex_ held.
void ProcessorCard::EndPower() {
  currentDedicatedFile_ = kMasterFile;
  currentFile_.reset();
  pending_.clear();
  EndPoweredState();
}

std::optional<std::vector<uint8_t>> ProcessorCard::ExchangeApdu(std::span<const uint8_t> apdu) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!powered_) return std::nullopt;
  // Commands are logged before any other handling, so scripted, malformed and refused commands all
  // appear in Commands().
  if (log_.size() == kLogLimit) log_.pop_front();
  log_.emplace_back(apdu.begin(), apdu.end());
  // A scripted answer skips parsing and replaces pending_; an entry with nothing to hold clears
  // it.
  if (!script_.empty()) {
    Scripted next = std::move(script_.front());
    script_.pop_front();
    pending_ = std::move(next.pending);
    return next.answer;
  }
  Command command(apdu);
  // A response held for GET RESPONSE lives until the next command.
  std::vector<uint8_t> held;
  // pending_ is emptied before the command is judged, so even a malformed or class FF command
  // drops a held response.
  held.swap(pending_);
  if (!command.wellFormed) return Status(0x6700);
  if (command.cla == 0xFF) return Status(0x6E00);
  if (command.ins == kGetResponse) {
    // Only GET RESPONSE puts the held data back before using it.
    pending_.swap(held);
    return GetResponse(command);
  }
  return Execute(command);
}

// Derived cards override this; here, unknown instruction bytes get 6D00.
std::vector<uint8_t> ProcessorCard::Execute(const Command& command) {
  switch (command.ins) {
    case kSelect:
      return Select(command);
    case kReadBinary:
      return ReadBinary(command);
    case kUpdateBinary:
      return UpdateBinary(command);
    case kGetChallenge:
      return GetChallenge(command);
    default:
      return Status(0x6D00);
  }
}

// Null when no elementary file is selected or when its path is absent from files_.
std::vector<uint8_t>* ProcessorCard::CurrentFile() {
  if (!currentFile_) return nullptr;
  auto it = files_.find({currentDedicatedFile_, *currentFile_});
  return it == files_.end() ? nullptr : &it->second;
}

// A dedicated file other than the master file exists only while at least one file is stored under
// it. lower_bound finds the first path with that dedicated identifier.
bool ProcessorCard::SelectDedicatedFile(uint16_t id) {
  if (id != kMasterFile) {
    auto it = files_.lower_bound({id, 0});
    if (it == files_.end() || it->first.first != id) return false;
  }
  currentDedicatedFile_ = id;
  currentFile_.reset();
  return true;
}

bool ProcessorCard::SelectElementaryFile(uint16_t id) {
  // Only files of the current dedicated file are found, so selecting an elementary file never
  // changes the dedicated file.
  if (!files_.contains({currentDedicatedFile_, id})) return false;
  currentFile_ = id;
  return true;
}

std::vector<uint8_t> ProcessorCard::SelectByKind(const Command& command, uint8_t qualifier) {
  if (command.p2 != qualifier || (command.p1 != 0x01 && command.p1 != 0x02)) return Status(0x6A86);
  if (command.data.size() != 2) return Status(0x6700);
  // The identifier is big-endian: data 2F 01 gives 0x2F01.
  const uint16_t id = static_cast<uint16_t>(command.data[0] << 8 | command.data[1]);
  const bool found = command.p1 == 0x01 ? SelectDedicatedFile(id) : SelectElementaryFile(id);
  return Status(found ? 0x9000 : 0x6A82);
}

std::vector<uint8_t> ProcessorCard::Hold(std::vector<uint8_t> data) {
  // The count is taken before the move empties `data`; 256 held bytes show as 61 00.
  uint8_t count = CountByte(data.size());
  pending_ = std::move(data);
  return {0x61, count};
}

std::vector<uint8_t> ProcessorCard::Select(const Command& command) {
  // SELECT treats any identifier other than 3F00 as an elementary file of the current dedicated
  // file. Other dedicated files can be reached only through SelectByKind.
  if (command.p1 != 0x00) return Status(0x6A86);  // only selection by file identifier
  if (command.p2 != 0x00 && command.p2 != 0x0C) return Status(0x6A86);
  if (command.data.size() != 2) return Status(0x6700);
  const uint16_t id = static_cast<uint16_t>(command.data[0] << 8 | command.data[1]);
  std::vector<uint8_t> fci;
  if (id == kMasterFile) {
    SelectDedicatedFile(kMasterFile);
    // Builds an FCI template (tag 62) with tag 82 and the identifier under tag 83. The
    // elementary-file form adds the file size under tag 80, big-endian.
    fci = {0x62, 0x07, 0x82, 0x01, 0x38, 0x83, 0x02, command.data[0], command.data[1]};
  } else {
    if (!SelectElementaryFile(id)) return Status(0x6A82);
    const size_t size = CurrentFile()->size();
    fci = {0x62, 0x0B, 0x82, 0x01, 0x01, 0x83, 0x02, command.data[0], command.data[1],
           0x80, 0x02, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  }
  // With P2 0C the selection has already happened; only the FCI is skipped.
  if (command.p2 == 0x0C) return Status(0x9000);  // no FCI asked for
  return Hold(std::move(fci));
}

std::vector<uint8_t> ProcessorCard::ReadBinary(const Command& command) {
  // Offset() uses the low 15 bits of P1 and P2: P1 01 P2 20 gives offset 0x120 = 288.
  if (command.p1 & 0x80) return Status(0x6A81);  // short file identifiers are not supported
  return ReadAt(command.Offset(), command.Expected());
}

std::vector<uint8_t> ProcessorCard::UpdateBinary(const Command& command) {
  if (command.p1 & 0x80) return Status(0x6A81);
  if (command.data.empty()) return Status(0x6700);
  return WriteAt(command.Offset(), command.data);
}

// Example: a 10-byte file read at offset 4 with Le 8 has 6 bytes available, so the answer is 6C 06
// and the reader can repeat with Le 6.
std::vector<uint8_t> ProcessorCard::ReadAt(size_t offset, size_t count) {
  std::vector<uint8_t>* file = CurrentFile();
  if (!file) return Status(0x6986);
  // An offset exactly at the end is accepted and leads to 6282 below.
  if (offset > file->size()) return Status(0x6B00);
  // The cap at 256 keeps the 6Cxx count within one byte, where 256 shows as 00.
  const size_t available = std::min<size_t>(file->size() - offset, 256);
  if (available == 0) return Status(0x6282);
  if (count > available) return {0x6C, CountByte(available)};
  auto begin = file->begin() + static_cast<std::ptrdiff_t>(offset);
  return Success(std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(count)));
}

std::vector<uint8_t> ProcessorCard::WriteAt(size_t offset, std::span<const uint8_t> data) {
  std::vector<uint8_t>* file = CurrentFile();
  if (!file) return Status(0x6986);
  if (offset > file->size()) return Status(0x6B00);
  // The data must fit entirely; on 6A84 nothing is written, and this path never grows a file.
  if (data.size() > file->size() - offset) return Status(0x6A84);
  std::copy(data.begin(), data.end(), file->begin() + static_cast<std::ptrdiff_t>(offset));
  return Status(0x9000);
}

// xorshift64 with shifts 13, 7 and 17; each output byte is bits 24..31 of the new state.
// challengeState_ is not reset by EndPower, so the sequence continues across resets.
std::vector<uint8_t> ProcessorCard::RandomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) {  // xorshift
    challengeState_ ^= challengeState_ << 13;
    challengeState_ ^= challengeState_ >> 7;
    challengeState_ ^= challengeState_ << 17;
    byte = static_cast<uint8_t>(challengeState_ >> 24);
  }
  return bytes;
}

std::vector<uint8_t> ProcessorCard::GetChallenge(const Command& command) {
  if (command.p1 != 0 || command.p2 != 0) return Status(0x6A86);
  if (!command.data.empty()) return Status(0x6700);
  // A four-byte GET CHALLENGE has no Le and receives 256 bytes.
  return Success(RandomBytes(command.Expected()));
}

// Runs with the held data already restored by ExchangeApdu. Example: with 20 bytes held, Le 8
// returns 8 bytes and 61 0C, leaving 12 held. Le 30 instead returns 6C 14 and keeps all 20.
std::vector<uint8_t> ProcessorCard::GetResponse(const Command& command) {
  if (command.p1 != 0 || command.p2 != 0) return Status(0x6A86);
  if (pending_.empty()) return Status(0x6985);
  const size_t wanted = command.Expected();
  if (wanted > pending_.size()) return {0x6C, CountByte(pending_.size())};
  std::vector<uint8_t> data(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(wanted));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(wanted));
  if (!pending_.empty()) {  // more to come: the rest stays held
    data.push_back(0x61);
    data.push_back(CountByte(pending_.size()));
    return data;
  }
  return Success(std::move(data));
}

bool ProcessorCard::SetAtr(std::vector<uint8_t> atr) {
  // The size is checked before the lock; a rejected ATR leaves the previous one in place.
  if (atr.empty() || atr.size() > kMaxAtr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  atr_ = std::move(atr);
  return true;
}

bool ProcessorCard::PutFile(uint16_t fileId, std::vector<uint8_t> contents) {
  return PutFile(kMasterFile, fileId, std::move(contents));
}

std::optional<std::vector<uint8_t>> ProcessorCard::File(uint16_t fileId) const { return File(kMasterFile, fileId); }

bool ProcessorCard::PutFile(uint16_t dedicatedFile, uint16_t fileId, std::vector<uint8_t> contents) {
  // Replaces any file already at that path, and a new dedicated identifier becomes selectable with
  // its first file.
  if (fileId == kMasterFile || contents.size() > kMaxFileSize) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  files_[{dedicatedFile, fileId}] = std::move(contents);
  return true;
}

std::optional<std::vector<uint8_t>> ProcessorCard::File(uint16_t dedicatedFile, uint16_t fileId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find({dedicatedFile, fileId});
  if (it == files_.end()) return std::nullopt;
  // Returns a copy, so changing it does not change the card.
  return it->second;
}

void ProcessorCard::ScriptAnswer(std::vector<uint8_t> answer) {
  // Shorter answers are dropped silently and no script entry is added.
  if (answer.size() < 2) return;
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back({std::move(answer), {}});
}

void ProcessorCard::ScriptPendingResponse(std::vector<uint8_t> data) {
  // Data outside 1..256 bytes is dropped silently.
  if (data.empty() || data.size() > 256) return;
  std::lock_guard<std::mutex> lock(mutex_);
  uint8_t count = CountByte(data.size());
  script_.push_back({{0x61, count}, std::move(data)});
}

std::vector<std::vector<uint8_t>> ProcessorCard::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {log_.begin(), log_.end()};
}

int ProcessorCard::Resets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resets_;
}

void ProcessorCard::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
  // The reset count restarts at zero along with the log.
  resets_ = 0;
}

bool ProcessorCard::Powered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return powered_;
}

}  // namespace sim
