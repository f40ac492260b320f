/*
 * Emulates a paged serial flash with two page-sized buffers, driven by records that either toggle
 * chip select or carry one command transfer. A transfer is only accepted right after a select
 * record, and only one per select. Transfer validates the opcode against kOpcodes and answers
 * reads and buffer writes at once; for page operations and program-through writes it also records
 * a pending operation. The next select record calls Deselect, which applies that pending operation
 * to memory. The mutex guards memory, buffers, select state, the pending operation and the
 * comparison flag shared by the bus path and the inspection methods.
 */
#include "sim/cards/spi_flash_card.h"

#include <algorithm>

#include "sim/cards/synchronous_command.h"

namespace sim {
namespace {

constexpr uint8_t kProtocol = 0x01;
constexpr uint8_t kWriteTransfer = 0xF1;
constexpr uint8_t kReadTransfer = 0xF0;
// Header bytes: record[0..2] identify the record, then the transfer type, a direction byte, the
// command length and the byte count.
constexpr size_t kHeader = 7;
constexpr char kImageTag[8] = {'C', 'C', 'D', 'S', 'F', '0', '0', '1'};

// The kind decides whether a transfer answers data at once, fills a buffer, or waits for deselect.
enum class Kind {
  kPageRead,       // 0x52
  kBufferRead,     // 0x54, 0x56
  kStatusRead,     // 0x57
  kBufferWrite,    // 0x84, 0x87
  kProgramThrough, // 0x82, 0x85: into the buffer now, to the page at deselect
  kPageOperation,  // runs at deselect
};

struct Opcode {
  uint8_t code;
  Kind kind;
  uint8_t length;  // command bytes, opcode included
};

// Each entry's length must equal the record's command length exactly, or the transfer is refused.
constexpr std::array<Opcode, 18> kOpcodes = {{
    {0x52, Kind::kPageRead, 8},       {0x54, Kind::kBufferRead, 5},      {0x56, Kind::kBufferRead, 5},
    {0x57, Kind::kStatusRead, 1},     {0x84, Kind::kBufferWrite, 4},     {0x87, Kind::kBufferWrite, 4},
    {0x82, Kind::kProgramThrough, 4}, {0x85, Kind::kProgramThrough, 4},  {0x53, Kind::kPageOperation, 4},
    {0x55, Kind::kPageOperation, 4},  {0x60, Kind::kPageOperation, 4},   {0x61, Kind::kPageOperation, 4},
    {0x58, Kind::kPageOperation, 4},  {0x59, Kind::kPageOperation, 4},   {0x83, Kind::kPageOperation, 4},
    {0x86, Kind::kPageOperation, 4},  {0x88, Kind::kPageOperation, 4},   {0x89, Kind::kPageOperation, 4},
}};

// Linear search; an unknown opcode gives nullptr and a refusal.
const Opcode* FindOpcode(uint8_t code) {
  for (const Opcode& opcode : kOpcodes) {
    if (opcode.code == code) return &opcode;
  }
  return nullptr;
}

// A transfer's direction must agree with this, so a page operation cannot be sent as a read.
bool IsRead(Kind kind) { return kind == Kind::kPageRead || kind == Kind::kBufferRead || kind == Kind::kStatusRead; }

// The buffer of an opcode: the second of each pair names buffer 2.
int BufferIndex(uint8_t opcode) {
  switch (opcode) {
    case 0x56: case 0x87: case 0x85: case 0x55: case 0x61: case 0x59: case 0x86: case 0x89:
      return 1;
    default:
      return 0;
  }
}

std::vector<uint8_t> Refusal(uint8_t reason) { return SynchronousRefusal(reason); }

}  // namespace

SpiFlashCard::SpiFlashCard(int pages)
    : pages_(std::max(1, pages)), memory_(static_cast<size_t>(pages_) * kPageSize, 0xFF) {}

// Drops a select in progress and any pending operation, and answers nothing to any reset kind.
std::optional<std::vector<uint8_t>> SpiFlashCard::Reset(ResetKind) {
  std::lock_guard lock(mutex_);
  select_ = Select::kIdle;
  pending_.reset();
  return std::nullopt;
}

// Also zeroes both buffers and the comparison flag, while memory is kept.
void SpiFlashCard::PowerOff() {
  std::lock_guard lock(mutex_);
  select_ = Select::kIdle;
  pending_.reset();
  comparisonDiffered_ = false;
  for (auto& buffer : buffers_) buffer.fill(0x00);
}

std::optional<std::vector<uint8_t>> SpiFlashCard::ExecuteSynchronous(std::span<const uint8_t> record) {
  std::lock_guard lock(mutex_);
  if (record.size() < kHeader || record[0] != kSynchronousRecord || record[1] != 0x05 || record[2] != kProtocol) {
    return Refusal(kRefusedCommand);
  }
  // A zero transfer type with no command and no count is a chip-select toggle.
  if (record[3] == 0x00 && record[5] == 0 && record[6] == 0) {
    // Chip select: taken at the first record, let go at the second (which runs a page operation).
    if (select_ == Select::kIdle) {
      select_ = Select::kSelected;
      return SynchronousDone();
    }
    return Deselect();
  }
  return Transfer(record);
}

std::vector<uint8_t> SpiFlashCard::Deselect() {
  const bool commandDone = select_ == Select::kCommandDone;
  select_ = Select::kIdle;
  // A select with no transfer in between, or with a transfer that left nothing pending, just
  // releases the line.
  if (!commandDone || !pending_) return SynchronousDone();
  const PendingOperation operation = *pending_;
  pending_.reset();
  uint8_t* page = PageAt(operation.page);
  std::array<uint8_t, kPageSize>& buffer = BufferFor(operation.opcode);
  switch (operation.opcode) {
    case 0x53: case 0x55:
      std::copy_n(page, kPageSize, buffer.begin());
      break;
    case 0x60: case 0x61:
      // Sets the status flag when buffer and page differ; neither is changed.
      comparisonDiffered_ = !std::equal(buffer.begin(), buffer.end(), page);
      break;
    case 0x58: case 0x59:
      // The page goes through the buffer and back, erased and programmed again.
      std::copy_n(page, kPageSize, buffer.begin());
      std::copy(buffer.begin(), buffer.end(), page);
      break;
    case 0x83: case 0x86: case 0x82: case 0x85:
      std::copy(buffer.begin(), buffer.end(), page);
      break;
    case 0x88: case 0x89:
      // Programming without erase: AND can only clear bits, so a page byte 0xF0 with buffer byte
      // 0x3C becomes 0x30.
      for (int i = 0; i < kPageSize; ++i) page[i] &= buffer[static_cast<size_t>(i)];
      break;
    default:
      return Refusal(kRefusedCommand);
  }
  return SynchronousDone();
}

std::vector<uint8_t> SpiFlashCard::Transfer(std::span<const uint8_t> record) {
  const bool write = record[3] == kWriteTransfer && record[4] == 0x63;
  const bool read = record[3] == kReadTransfer && record[4] == 0x23;
  const size_t commandLength = record[5];
  const int count = record[6];
  // The record must hold header, command and, for a write, count data bytes: a write with command
  // length 4 and count 10 needs at least 21 bytes.
  if ((!write && !read) || commandLength == 0 || record.size() < kHeader + commandLength + (write ? count : 0)) {
    return Refusal(kRefusedCommand);
  }
  std::span<const uint8_t> command = record.subspan(kHeader, commandLength);
  const Opcode* opcode = FindOpcode(command[0]);
  if (!opcode || opcode->length != commandLength || IsRead(opcode->kind) != read) return Refusal(kRefusedCommand);
  // Setting kCommandDone here makes a second transfer under the same select fail this check.
  if (select_ != Select::kSelected) return Refusal(kRefusedNotSelected);
  select_ = Select::kCommandDone;

  // Page from command[1] and the top seven bits of command[2]; its low bit is the top bit of the
  // byte address. Command bytes 01 03 10 give page 129 and page byte 0x110, reduced modulo the
  // page size.
  const int page = commandLength >= 3 ? (command[1] << 7) | (command[2] >> 1) : 0;
  const int pageByte = commandLength >= 4 ? (((command[2] & 1) << 8) | command[3]) % kPageSize : 0;
  // The buffer address uses all 16 bits of command[2..3] before reduction.
  const int bufferByte = commandLength >= 4 ? ((command[2] << 8) | command[3]) % kPageSize : 0;
  std::array<uint8_t, kPageSize>& buffer = BufferFor(opcode->code);
  std::span<const uint8_t> data = record.subspan(kHeader + commandLength, write ? static_cast<size_t>(count) : 0);
  switch (opcode->kind) {
    case Kind::kPageRead:
    case Kind::kBufferRead:
    case Kind::kStatusRead: {
      std::vector<uint8_t> answer{kSynchronousRecord, static_cast<uint8_t>(count)};
      const uint8_t* from = opcode->kind == Kind::kPageRead ? PageAt(page) : buffer.data();
      const int start = opcode->kind == Kind::kPageRead ? pageByte : bufferByte;
      // A status read repeats the same status byte count times; the other reads wrap within their
      // page or buffer.
      const uint8_t status = StatusLocked();
      for (int i = 0; i < count; ++i) {
        answer.push_back(opcode->kind == Kind::kStatusRead ? status : from[(start + i) % kPageSize]);
      }
      return answer;
    }
    case Kind::kBufferWrite:
    case Kind::kProgramThrough: {
      // Program-through writes at the page address's byte offset within the buffer, then schedules
      // the buffer-to-page copy for deselect.
      const int start = opcode->kind == Kind::kBufferWrite ? bufferByte : pageByte;
      for (size_t i = 0; i < data.size(); ++i) buffer[(static_cast<size_t>(start) + i) % kPageSize] = data[i];
      if (opcode->kind == Kind::kProgramThrough) pending_ = PendingOperation{opcode->code, page};
      return SynchronousDone();
    }
    case Kind::kPageOperation:
      pending_ = PendingOperation{opcode->code, page};
      return SynchronousDone();
  }
  return Refusal(kRefusedCommand);
}

size_t SpiFlashCard::PageOffset(int page) const {
  // Page numbers wrap both ways: with 4 pages, page 5 maps to 1 and page -1 maps to 3.
  return static_cast<size_t>(((page % pages_) + pages_) % pages_) * kPageSize;
}

uint8_t* SpiFlashCard::PageAt(int page) { return memory_.data() + PageOffset(page); }

// Caller must hold the mutex; Status() is the locking form.
uint8_t SpiFlashCard::StatusLocked() const {
  return static_cast<uint8_t>(kReady | kDensity | (comparisonDiffered_ ? kComparisonDiffered : 0));
}

std::array<uint8_t, SpiFlashCard::kPageSize>& SpiFlashCard::BufferFor(uint8_t opcode) {
  return buffers_[static_cast<size_t>(BufferIndex(opcode))];
}

bool SpiFlashCard::LoadImage(const std::string& path) {
  // The image must hold exactly the current memory size, so it must match this card's page count;
  // the buffers are kept.
  const std::optional<std::vector<uint8_t>> image = ReadImageFile(path, kImageTag, memory_.size());
  if (!image) return false;
  std::lock_guard lock(mutex_);
  memory_ = *image;
  select_ = Select::kIdle;
  pending_.reset();
  return true;
}

bool SpiFlashCard::SaveImage(const std::string& path) const {
  std::vector<uint8_t> body;
  {
    std::lock_guard lock(mutex_);
    body = memory_;
  }
  return WriteImageFile(path, kImageTag, body);
}

std::vector<uint8_t> SpiFlashCard::Page(int page) const {
  std::lock_guard lock(mutex_);
  const auto from = memory_.begin() + static_cast<std::ptrdiff_t>(PageOffset(page));
  return {from, from + kPageSize};
}

void SpiFlashCard::SetPage(int page, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  uint8_t* to = PageAt(page);
  // At most one page is copied; a shorter span leaves the rest of the page as it was.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), kPageSize), to);
}

std::vector<uint8_t> SpiFlashCard::Buffer(int buffer) const {
  std::lock_guard lock(mutex_);
  // Buffer 1 is index 0, and any other number gives index 1 (buffer 2), matching BufferIndex.
  const auto& b = buffers_[buffer == 1 ? 0 : 1];
  return {b.begin(), b.end()};
}

uint8_t SpiFlashCard::Status() const {
  std::lock_guard lock(mutex_);
  return StatusLocked();
}

}  // namespace sim
