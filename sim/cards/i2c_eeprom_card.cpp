/*
 * Models an I2C EEPROM card as a byte vector with a current address, taking the bus records that
 * ParseBusCommand decodes into a direction, a device command, a byte count and data.
 * ExecuteSynchronous takes the start address from the device command according to the card's
 * addressing mode, then reads through the whole memory or writes within one page. One mutex guards
 * the memory and the current address.
 */
#include "sim/cards/i2c_eeprom_card.h"

#include <algorithm>

#include "sim/cards/synchronous_command.h"

namespace sim {
namespace {

constexpr char kImageTag[8] = {'C', 'C', 'D', 'I', '2', 'C', '0', '1'};
constexpr uint8_t kDeviceCode = 0xA0;
constexpr uint8_t kReadOn = 0xA1;
constexpr size_t kMaxWrite = 100;

}  // namespace

// 128 bytes per kbit, so 16 kbit is 2048 bytes; the addressing follows the kbit asked for, before
// clamping.
I2CEepromCard::I2CEepromCard(int kbit, int pageSize)
    : memory_(static_cast<size_t>(std::clamp(kbit, 1, 512)) * 128, 0xFF),
      pageSize_(std::max(pageSize, 1)),
      twoByteAddressing_(kbit > 16) {}

std::optional<std::vector<uint8_t>> I2CEepromCard::Reset(ResetKind kind) {
  if (kind != ResetKind::kSynchronous) return std::nullopt;
  return std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF};
}

std::optional<std::vector<uint8_t>> I2CEepromCard::ExecuteSynchronous(std::span<const uint8_t> record) {
  std::lock_guard lock(mutex_);
  const std::optional<BusCommand> parsed = ParseBusCommand(record);
  if (!parsed || parsed->command.empty()) return SynchronousRefusal(kRefusedCommand);
  const std::vector<uint8_t>& command = parsed->command;
  const int size = static_cast<int>(memory_.size());
  int address = current_;
  if (!parsed->write && command.size() == 1 && command[0] == kReadOn) {
    // Reads on from the current address.
  } else if (!twoByteAddressing_ && command.size() == 2 && (command[0] & 0xF1) == kDeviceCode) {
    // The 0xF1 mask lets bits 1-3 of the device code vary: A6 34 gives 3 << 8 | 0x34, address 820.
    address = ((command[0] & 0x0E) << 7) | command[1];
  } else if (twoByteAddressing_ && command.size() == 3 && command[0] == kDeviceCode) {
    address = (command[1] << 8) | command[2];
  } else {
    return SynchronousRefusal(kRefusedCommand);
  }
  if (address >= size) return SynchronousRefusal(kRefusedCommand);

  if (!parsed->write) {
    std::vector<uint8_t> answer{kSynchronousRecord, parsed->count};
    // A read wraps at the memory's end, and its count comes from the record without being checked
    // against the size.
    for (int i = 0; i < parsed->count; ++i) answer.push_back(memory_[static_cast<size_t>((address + i) % size)]);
    current_ = (address + parsed->count) % size;
    return answer;
  }
  // An oversized write is refused before any byte is changed.
  if (parsed->data.size() > kMaxWrite) return SynchronousRefusal(kRefusedCommand);
  // With 16-byte pages, four bytes from 0x1E land at 0x1E, 0x1F, 0x10 and 0x11, and the current
  // address becomes 0x12.
  const int page = address - address % pageSize_;
  int offset = address - page;
  for (uint8_t byte : parsed->data) {
    memory_[static_cast<size_t>(page + offset)] = byte;
    offset = (offset + 1) % pageSize_;
  }
  current_ = (page + offset) % size;
  return SynchronousDone();
}

bool I2CEepromCard::LoadImage(const std::string& path) {
  std::lock_guard lock(mutex_);
  const std::optional<std::vector<uint8_t>> image = ReadImageFile(path, kImageTag, 2 + memory_.size());
  if (!image) return false;
  const int kbit = ((*image)[0] << 8) | (*image)[1];
  // The stored size must equal this card's, so an image of another size is refused and the memory
  // stays as it was.
  if (static_cast<size_t>(kbit) * 128 != memory_.size()) return false;
  std::copy(image->begin() + 2, image->end(), memory_.begin());
  current_ = 0;
  return true;
}

bool I2CEepromCard::SaveImage(const std::string& path) const {
  std::vector<uint8_t> body;
  {
    std::lock_guard lock(mutex_);
    const size_t kbit = memory_.size() / 128;
    body = {static_cast<uint8_t>(kbit >> 8), static_cast<uint8_t>(kbit)};
    body.insert(body.end(), memory_.begin(), memory_.end());
  }
  return WriteImageFile(path, kImageTag, body);
}

std::vector<uint8_t> I2CEepromCard::Memory() const {
  std::lock_guard lock(mutex_);
  return memory_;
}

void I2CEepromCard::SetMemory(int address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < bytes.size(); ++i) memory_[(static_cast<size_t>(address) + i) % memory_.size()] = bytes[i];
}

}  // namespace sim
