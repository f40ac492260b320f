/*
 * Simulates the three-wire card behind the synchronous record. ExecuteSynchronous parses each
 * record under the lock, and Execute splits out the opcode and ten-bit address for Read, Write,
 * WriteErrorCounter or Verify. Unlocking is a handshake carried by comparisonArmed_: a locked
 * write that clears a counter bit arms it, and the next Verify uses it up. The public setters skip
 * these rules but take the same mutex.
 */
#include "sim/cards/three_wire_card.h"

#include <algorithm>

#include "sim/cards/synchronous_command.h"

namespace sim {
namespace {

constexpr uint8_t kProtocol = 0x09;
constexpr uint8_t kRead = 0x0E;
constexpr uint8_t kReadWithProtectBits = 0x0C;
constexpr uint8_t kWrite = 0x33;
constexpr uint8_t kWriteAndProtect = 0x31;
constexpr uint8_t kProtectIfEqual = 0x30;
constexpr uint8_t kWriteErrorCounter = 0xF2;
constexpr uint8_t kVerifyPsc = 0xCD;
constexpr char kImageTag[8] = {'C', 'C', 'D', '3', 'W', '0', '0', '1'};
// Eight protect bits per byte: 1024 + 128 = 1152 body bytes.
constexpr size_t kImageBodySize = ThreeWireCard::kMemorySize + ThreeWireCard::kMemorySize / 8;

std::vector<uint8_t> Refusal(uint8_t reason) { return SynchronousRefusal(reason); }
std::vector<uint8_t> Done() { return SynchronousDone(); }

}  // namespace

ThreeWireCard::ThreeWireCard(std::array<uint8_t, 2> psc) {
  memory_.fill(0xFF);
  memory_[kPscAddress] = psc[0];
  memory_[kPscAddress + 1] = psc[1];
}

std::optional<std::vector<uint8_t>> ThreeWireCard::Reset(ResetKind kind) {
  // Only the synchronous kind is answered, and no reset touches unlocked_.
  if (kind != ResetKind::kSynchronous) return std::nullopt;
  return std::vector<uint8_t>(kAnswerToReset.begin(), kAnswerToReset.end());
}

void ThreeWireCard::PowerOff() {
  std::lock_guard lock(mutex_);
  LosePower();
}

void ThreeWireCard::LosePower() {
  unlocked_ = false;
  comparisonArmed_ = false;
}

std::optional<std::vector<uint8_t>> ThreeWireCard::ExecuteSynchronous(std::span<const uint8_t> record) {
  std::lock_guard lock(mutex_);
  const std::optional<SynchronousCommand> parsed = ParseSynchronousCommand(record, kProtocol);
  if (!parsed) return Refusal(kRefusedCommand);
  std::vector<uint8_t> answer = Execute(*parsed);
  // Checked after the command ran: when a tear is reported, the card acts as if power went,
  // relocking and giving no answer, even though part of a write may have landed.
  if (tear_.TakeTorn()) {
    LosePower();
    return std::nullopt;
  }
  return answer;
}

std::vector<uint8_t> ThreeWireCard::Execute(const SynchronousCommand& parsed) {
  // The two high address bits ride in the command byte's top bits.
  const uint8_t command = parsed.command;
  // Example: command 0xCE gives code 0x0E (read) and address 0x300 plus the address byte; 0xF2 and
  // 0xCD keep all eight bits.
  const uint8_t code = command == kWriteErrorCounter || command == kVerifyPsc ? command : command & 0x3F;
  const int address = ((command >> 6) << 8) | parsed.address;
  if (!parsed.write) {
    if (code != kRead && code != kReadWithProtectBits) return Refusal(kRefusedCommand);
    return Read(address, parsed.count, code == kReadWithProtectBits);
  }
  const std::vector<uint8_t>& data = parsed.data;
  switch (code) {
    case kWriteErrorCounter:
      // One byte: a torn counter write lands nothing.
      if (tear_.Land(1) == 0) return Done();
      return WriteErrorCounter(data[0]);
    case kVerifyPsc:
      return Verify(parsed.address, data);
    case kWrite:
    case kWriteAndProtect:
    case kProtectIfEqual:
      return Write(code, address, data);
    default:
      return Refusal(kRefusedCommand);
  }
}

uint8_t ThreeWireCard::Visible(int address) const {
  // The PSC stays hidden until the card is unlocked.
  if (address >= kPscAddress && !unlocked_) return 0x00;
  return memory_[address];
}

std::vector<uint8_t> ThreeWireCard::Read(int address, int count, bool withProtectBits) const {
  std::vector<uint8_t> answer{kSynchronousRecord, static_cast<uint8_t>(count)};
  if (!withProtectBits) {
    for (int i = 0; i < count; ++i) answer.push_back(Visible((address + i) % kMemorySize));
    return answer;
  }
  std::vector<uint8_t> stream(static_cast<size_t>(count), 0);
  const int bits = 8 * count;
  // Each step packs one nine-bit group, the byte in bits 0-7 and its protect bit in bit 8, until 8
  // * count bits are filled. Example count 2: 16 bits, group 0 fills bits 0-8, group 1 only the
  // seven low bits of the next byte.
  for (int i = 0; 9 * i < bits; ++i) {
    const int a = (address + i) % kMemorySize;
    const int group = Visible(a) | (protected_[a] ? 0x100 : 0);
    for (int j = 0; j < 9 && 9 * i + j < bits; ++j) {
      const int bit = 9 * i + j;
      if ((group >> j) & 1) stream[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
    }
  }
  answer.insert(answer.end(), stream.begin(), stream.end());
  return answer;
}

std::vector<uint8_t> ThreeWireCard::Write(uint8_t command, int address, std::span<const uint8_t> data) {
  const int count = static_cast<int>(data.size());
  // Locked, only the error counter may change (through a plain write), and only by clearing bits.
  for (int i = 0; i < count; ++i) {
    const int a = (address + i) % kMemorySize;
    const bool spendsAttempt = command == kWrite && a == kErrorCounterAddress;
    if (!unlocked_ && !spendsAttempt) return Refusal(kRefusedLocked);
    if (command != kProtectIfEqual && protected_[a]) return Refusal(kRefusedProtected);
    if (command == kProtectIfEqual && memory_[a] != data[i]) return Refusal(kRefusedProtected);
  }
  // Only as many leading bytes as Land gives back are applied, so a torn write leaves a prefix.
  const int landed = static_cast<int>(tear_.Land(data.size()));
  for (int i = 0; i < landed; ++i) {
    const int a = (address + i) % kMemorySize;
    // Locked, only a plain write reaches this address, and its value is ANDed in, not stored.
    if (a == kErrorCounterAddress && !unlocked_) {
      WriteErrorCounter(data[i]);
      continue;
    }
    if (command != kProtectIfEqual) memory_[a] = data[i];
    if (command != kWrite) protected_[a] = true;
  }
  return Done();
}

std::vector<uint8_t> ThreeWireCard::WriteErrorCounter(uint8_t value) {
  uint8_t& counter = memory_[kErrorCounterAddress];
  if (unlocked_) {
    counter = value;
  } else {
    // ANDing only clears bits: counter 0xFF with value 0xFE gives 0xFE and arms; value 0xFF arms
    // nothing, nor can a counter at 0.
    const uint8_t spent = counter & value;
    if (spent != counter) comparisonArmed_ = true;
    counter = spent;
  }
  return Done();
}

std::vector<uint8_t> ThreeWireCard::Verify(int addressByte, std::span<const uint8_t> data) {
  // The address byte is the PSC's address minus 2: 0xFE for the PSC at 1022.
  const bool matches = ((addressByte + 2) & 0xFF) == 0 && data.size() == 2 && data[0] == memory_[kPscAddress] &&
                       data[1] == memory_[kPscAddress + 1];
  // Armed means a bit was cleared just before, so the card had an attempt left.
  unlocked_ = comparisonArmed_ && matches;
  // Disarmed after every verification, right or wrong, so each try needs another counter bit
  // cleared first.
  comparisonArmed_ = false;
  return Done();
}

bool ThreeWireCard::LoadImage(const std::string& path) {
  // The file is read before taking the lock.
  const std::optional<std::vector<uint8_t>> image = ReadImageFile(path, kImageTag, kImageBodySize);
  if (!image) return false;
  std::lock_guard lock(mutex_);
  auto at = image->begin();
  std::copy_n(at, kMemorySize, memory_.begin());
  at += kMemorySize;
  // Bit a % 8 of byte a / 8: address 10 comes from bit 2 of the second protect byte.
  for (int a = 0; a < kMemorySize; ++a) protected_[a] = ((at[a / 8] >> (a % 8)) & 1) != 0;
  unlocked_ = false;
  comparisonArmed_ = false;
  return true;
}

bool ThreeWireCard::SaveImage(const std::string& path) const {
  std::vector<uint8_t> body;
  {
    std::lock_guard lock(mutex_);
    body.assign(memory_.begin(), memory_.end());
    std::vector<uint8_t> bits(kMemorySize / 8, 0);
    for (int a = 0; a < kMemorySize; ++a) {
      if (protected_[a]) bits[a / 8] |= static_cast<uint8_t>(1 << (a % 8));
    }
    body.insert(body.end(), bits.begin(), bits.end());
  }
  return WriteImageFile(path, kImageTag, body);
}

std::vector<uint8_t> ThreeWireCard::Memory() const {
  std::lock_guard lock(mutex_);
  return {memory_.begin(), memory_.end()};
}

void ThreeWireCard::SetMemory(int address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // Addresses wrap at 1024, and no lock or protect rule applies, so the PSC and counter can be set
  // here.
  for (size_t i = 0; i < bytes.size(); ++i) memory_[(static_cast<size_t>(address) + i) % kMemorySize] = bytes[i];
}

bool ThreeWireCard::Protected(int address) const {
  std::lock_guard lock(mutex_);
  return protected_[static_cast<size_t>(address) % kMemorySize];
}

void ThreeWireCard::SetProtected(int address, bool isProtected) {
  std::lock_guard lock(mutex_);
  protected_[static_cast<size_t>(address) % kMemorySize] = isProtected;
}

uint8_t ThreeWireCard::ErrorCounter() const {
  std::lock_guard lock(mutex_);
  return memory_[kErrorCounterAddress];
}

void ThreeWireCard::SetErrorCounter(uint8_t counter) {
  std::lock_guard lock(mutex_);
  memory_[kErrorCounterAddress] = counter;
}

bool ThreeWireCard::Unlocked() const {
  std::lock_guard lock(mutex_);
  return unlocked_;
}

}  // namespace sim
