/*
 * Simulates the two-wire card: ExecuteSynchronous parses each record under the lock and hands it
 * to Read, Compare or Write. The error counter and comparisonArmed_ tie Write and Compare
 * together: a locked security write that clears a counter bit arms the next Compare, which unlocks
 * only on a match and always disarms. Only write records reach the tear check, after which power
 * is lost and no answer goes back.
 */
#include "sim/cards/two_wire_card.h"

#include <algorithm>

#include "sim/cards/synchronous_command.h"

namespace sim {
namespace {

constexpr uint8_t kProtocol = 0x08;
constexpr uint8_t kReadMain = 0x30;
constexpr uint8_t kReadSecurity = 0x31;
constexpr uint8_t kReadProtection = 0x34;
constexpr uint8_t kUpdateMain = 0x38;
constexpr uint8_t kUpdateSecurity = 0x39;
constexpr uint8_t kWriteProtection = 0x3C;
constexpr uint8_t kCompare = 0x33;
constexpr int kProtectedBytes = 32;
constexpr int kSecuritySize = 4;  // error counter, PSC
constexpr uint8_t kCounterBits = 0x07;
constexpr char kImageTag[8] = {'C', 'C', 'D', '2', 'W', '0', '0', '1'};
// Main memory, four protection bytes, the counter and three PSC bytes: 264 bytes, 272 with the
// tag.
constexpr size_t kImageBodySize = TwoWireCard::kMainMemorySize + 4 + 1 + 3;

std::vector<uint8_t> Refusal(uint8_t reason) { return SynchronousRefusal(reason); }
std::vector<uint8_t> Done() { return SynchronousDone(); }

}  // namespace

TwoWireCard::TwoWireCard(std::array<uint8_t, 3> psc) : psc_(psc) { main_.fill(0xFF); }

std::optional<std::vector<uint8_t>> TwoWireCard::Reset(ResetKind kind) {
  if (kind != ResetKind::kSynchronous) return std::nullopt;
  return std::vector<uint8_t>(kAnswerToReset.begin(), kAnswerToReset.end());
}

void TwoWireCard::PowerOff() {
  std::lock_guard lock(mutex_);
  LosePower();
}

void TwoWireCard::LosePower() {
  unlocked_ = false;
  comparisonArmed_ = false;
}

std::optional<std::vector<uint8_t>> TwoWireCard::ExecuteSynchronous(std::span<const uint8_t> record) {
  std::lock_guard lock(mutex_);
  const std::optional<SynchronousCommand> command = ParseSynchronousCommand(record, kProtocol);
  if (!command) return Refusal(kRefusedCommand);
  const uint8_t code = command->command;
  const int address = command->address;
  if (!command->write) {
    if (code != kReadMain && code != kReadSecurity && code != kReadProtection) return Refusal(kRefusedCommand);
    return Read(code, address, command->count);
  }
  const std::vector<uint8_t>& data = command->data;
  // Compare returns before the tear check, so only update and protection writes can end torn.
  if (code == kCompare) return Compare(address, data);
  if (code != kUpdateMain && code != kUpdateSecurity && code != kWriteProtection) return Refusal(kRefusedCommand);
  std::vector<uint8_t> answer = Write(code, address, data);
  if (tear_.TakeTorn()) {
    LosePower();
    return std::nullopt;
  }
  return answer;
}

std::vector<uint8_t> TwoWireCard::Read(uint8_t code, int address, int count) const {
  std::vector<uint8_t> answer{kSynchronousRecord, static_cast<uint8_t>(count)};
  for (int i = 0; i < count; ++i) {
    int a = address + i;
    if (code == kReadMain) {
      answer.push_back(main_[a % kMainMemorySize]);
    } else if (code == kReadProtection) {
      // Protection reads are least significant byte first and wrap every four bytes: address 2
      // gives bits 16-23, address 5 bits 8-15.
      answer.push_back(static_cast<uint8_t>(protection_ >> (8 * (a % 4))));
    } else {
      // The PSC stays hidden until the card is unlocked.
      a %= kSecuritySize;
      // Security index 0 is the counter, always readable; indexes 1-3 are the PSC, read as 0x00
      // while locked.
      answer.push_back(a == 0 ? errorCounter_ : (unlocked_ ? psc_[a - 1] : 0x00));
    }
  }
  return answer;
}

std::vector<uint8_t> TwoWireCard::Write(uint8_t code, int address, std::span<const uint8_t> data) {
  const int count = static_cast<int>(data.size());
  if (code == kUpdateSecurity) {
    // Locked, only the error counter may change, and only by clearing bits.
    for (int i = 0; i < count; ++i) {
      // All bytes are checked first: locked, a write that touches any PSC byte is refused whole,
      // even one starting at the counter, such as two bytes from address 0.
      if ((address + i) % kSecuritySize != 0 && !unlocked_) return Refusal(kRefusedLocked);
    }
    const int landed = static_cast<int>(tear_.Land(data.size()));
    for (int i = 0; i < landed; ++i) {
      const int a = (address + i) % kSecuritySize;
      if (a != 0) {
        psc_[a - 1] = data[i];
      } else if (unlocked_) {
        // Unlocked, the counter is set outright but kept to three bits: writing 0xFF gives 7.
        errorCounter_ = data[i] & kCounterBits;
      } else {
        // Locked, ANDing only clears: counter 7 with data 6 gives 6 and arms a comparison; a
        // counter at 0 can never arm.
        const uint8_t spent = errorCounter_ & data[i];
        if (spent != errorCounter_) comparisonArmed_ = true;
        errorCounter_ = spent;
      }
    }
    return Done();
  }
  if (!unlocked_) return Refusal(kRefusedLocked);
  for (int i = 0; i < count; ++i) {
    const int a = (address + i) % kMainMemorySize;
    // Bytes 32 and up have no protection bit and are always writable; below that, a set bit means
    // writable.
    const bool writable = a >= kProtectedBytes || ((protection_ >> a) & 1) != 0;
    if (code == kUpdateMain && !writable) return Refusal(kRefusedProtected);
    // A protection bit is cleared by writing the very byte it protects.
    if (code == kWriteProtection && (a >= kProtectedBytes || main_[a] != data[i])) return Refusal(kRefusedProtected);
  }
  const int landed = static_cast<int>(tear_.Land(data.size()));
  for (int i = 0; i < landed; ++i) {
    const int a = (address + i) % kMainMemorySize;
    if (code == kUpdateMain) main_[a] = data[i];
    // Example: main byte 5 holds 0x42; a protection write of 0x42 at address 5 clears bit 5, and
    // no record sets it again.
    if (code == kWriteProtection) protection_ &= ~(1u << a);
  }
  return Done();
}

std::vector<uint8_t> TwoWireCard::Compare(int address, std::span<const uint8_t> data) {
  // The data must go to address 1, the PSC's first security index, and be exactly three bytes.
  const bool matches = address == 1 && data.size() == psc_.size() && std::equal(data.begin(), data.end(), psc_.begin());
  // Armed means a bit was cleared just before, so the card had an attempt left: the last attempt
  // (counter 1, written to 0) still unlocks a card that is given the right PSC.
  unlocked_ = comparisonArmed_ && matches;
  comparisonArmed_ = false;
  return Done();
}

bool TwoWireCard::LoadImage(const std::string& path) {
  const std::optional<std::vector<uint8_t>> image = ReadImageFile(path, kImageTag, kImageBodySize);
  if (!image) return false;
  std::lock_guard lock(mutex_);
  auto at = image->begin();
  std::copy_n(at, kMainMemorySize, main_.begin());
  at += kMainMemorySize;
  protection_ = 0;
  // The four protection bytes come least significant first, as SaveImage writes them.
  for (int j = 0; j < 4; ++j) protection_ |= static_cast<uint32_t>(*at++) << (8 * j);
  // Cut to three bits on load, so a stored 0xFF loads as 7.
  errorCounter_ = *at++ & kCounterBits;
  std::copy_n(at, psc_.size(), psc_.begin());
  // Loading relocks and disarms, so a counter bit cleared before the load does not carry into a
  // comparison.
  unlocked_ = false;
  comparisonArmed_ = false;
  return true;
}

bool TwoWireCard::SaveImage(const std::string& path) const {
  std::vector<uint8_t> body;
  {
    std::lock_guard lock(mutex_);
    body.assign(main_.begin(), main_.end());
    for (int j = 0; j < 4; ++j) body.push_back(static_cast<uint8_t>(protection_ >> (8 * j)));
    body.push_back(errorCounter_);
    body.insert(body.end(), psc_.begin(), psc_.end());
  }
  return WriteImageFile(path, kImageTag, body);
}

std::vector<uint8_t> TwoWireCard::MainMemory() const {
  std::lock_guard lock(mutex_);
  return {main_.begin(), main_.end()};
}

void TwoWireCard::SetMainMemory(int address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < bytes.size(); ++i) main_[(static_cast<size_t>(address) + i) % kMainMemorySize] = bytes[i];
}

uint8_t TwoWireCard::ErrorCounter() const {
  std::lock_guard lock(mutex_);
  return errorCounter_;
}

void TwoWireCard::SetErrorCounter(uint8_t counter) {
  std::lock_guard lock(mutex_);
  // Masked like every record write to the counter, but setting it here arms nothing.
  errorCounter_ = counter & kCounterBits;
}

std::array<uint8_t, 3> TwoWireCard::Psc() const {
  std::lock_guard lock(mutex_);
  return psc_;
}

uint32_t TwoWireCard::ProtectionBits() const {
  std::lock_guard lock(mutex_);
  return protection_;
}

void TwoWireCard::SetProtectionBits(uint32_t bits) {
  std::lock_guard lock(mutex_);
  protection_ = bits;
}

bool TwoWireCard::Unlocked() const {
  std::lock_guard lock(mutex_);
  return unlocked_;
}

}  // namespace sim
