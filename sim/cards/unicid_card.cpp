/*
 * Emulates a card whose updates carry a single-DES chained code seeded by a one-shot challenge.
 * Execute takes the pending challenge out of challenge_ before anything else. So GET CHALLENGE
 * stores a fresh one, and only the very next command can use it. SecuredUpdate checks the repeated
 * header, the lengths and the code, then writes and records the tag.
 */
#include "sim/cards/unicid_card.h"

#include <algorithm>
#include <utility>

namespace sim {
namespace {

constexpr uint8_t kClass = 0xA0;
constexpr uint8_t kSelect = 0xA4, kRead = 0xB0, kChallenge = 0x84, kUpdate = 0xD6;
constexpr uint8_t kUpdateMarker = 0xCC;
constexpr size_t kHeader = 8, kCode = 8;

}  // namespace

void UnicidCard::SetKey(const std::array<uint8_t, 8>& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  key_ = key;
}

int UnicidCard::RefusedCodes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusedCodes_;
}

std::optional<uint16_t> UnicidCard::LastTag() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastTag_;
}

std::vector<uint8_t> UnicidCard::Execute(const Command& command) {
  // A challenge serves the one command that follows it, whatever that is.
  const std::optional<DesBlock> challenge = std::exchange(challenge_, std::nullopt);
  // The challenge is already used up even when the class is refused here.
  if (command.cla != kClass) return Status(0x6E00);
  switch (command.ins) {
    case kSelect:
      return SelectByKind(command, 0xF1);
    case kRead:
      if (command.p1 & 0x80) return Status(0x6A81);
      return ReadAt(command.Offset(), command.Expected());
    case kChallenge: {
      if (command.p1 != 0 || command.p2 != 0) return Status(0x6A86);
      if (!command.data.empty() || command.Expected() != 8) return Status(0x6700);
      std::vector<uint8_t> bytes = RandomBytes(8);
      challenge_.emplace();
      std::copy(bytes.begin(), bytes.end(), challenge_->begin());
      return Success(std::move(bytes));
    }
    case kUpdate:
      return SecuredUpdate(command, challenge);
    default:
      return Status(0x6D00);
  }
}


std::vector<uint8_t> UnicidCard::SecuredUpdate(const Command& command, const std::optional<DesBlock>& challenge) {
  if (!challenge) return Status(0x6985);
  const std::vector<uint8_t>& data = command.data;
  if (data.size() < kHeader + kCode || data.size() % 8 != 0) return Status(0x6700);
  if (data[0] != kClass || data[1] != kUpdate || data[2] != command.p1 || data[3] != command.p2 ||
      data[5] != kUpdateMarker)
    return Status(0x6A80);
  const size_t length = data[4];
  // The size must be the 8-byte header, plus L rounded up to a multiple of 8, plus the 8-byte
  // code: L = 5 needs 8 + 8 + 8 = 24.
  if (data.size() != kHeader + (length + 7) / 8 * 8 + kCode) return Status(0x6700);

  DesBlock value = *challenge;
  // The chain covers every block before the trailing code, header included; for 24 bytes it
  // encrypts the blocks at 0 and 8.
  for (size_t at = 0; at + kCode < data.size(); at += 8) {
    DesBlock block;
    for (size_t i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(data[at + i] ^ value[i]);
    value = DesEncrypt(key_.data(), block);
  }
  if (!std::equal(value.begin(), value.end(), data.end() - kCode)) {
    ++refusedCodes_;
    return Status(0x6982);
  }
  // This test comes after the code check, so a correct code with P1 bit 7 set is still refused,
  // and the challenge is spent.
  if (command.p1 & 0x80) return Status(0x6A81);
  std::vector<uint8_t> answer = WriteAt(command.Offset(), std::span<const uint8_t>(data.data() + kHeader, length));
  // The tag, bytes 6 and 7 high byte first, is kept only when the write answers exactly 90 00.
  if (answer == Status(0x9000)) lastTag_ = static_cast<uint16_t>(data[6] << 8 | data[7]);
  return answer;
}

}  // namespace sim
