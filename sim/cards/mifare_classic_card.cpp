/*
 * Simulates a MIFARE Classic card's memory and command state machine, keeping every block in
 * blocks_ and deciding each read, write and value command from the access bits stored in the
 * sector's trailer. Request, Select, Halt and FieldReset move state_ between idle, ready, active
 * and halted. Authenticate then opens one sector with one key, and later commands are checked
 * against that sector and key alone. Increment, Decrement and Restore compute into valueRegister_
 * without touching memory, and Transfer writes the register into a block. Every public method
 * takes mutex_, and the private helpers Check, ValueOperation and WriteTrailer rely on the caller
 * already holding it.
 */
#include "sim/cards/mifare_classic_card.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sim {
namespace {

// Who may do what under a group's condition.
enum Permit : uint8_t { kNever = 0, kKeyAOrB = 1, kKeyBOnly = 2, kKeyAOnly = 3 };

// Maps a table entry and the key used for authentication to yes or no: kKeyAOrB ignores the key
// and kNever refuses both.
bool Allows(Permit permit, MifareClassicCard::KeyType key) {
  switch (permit) {
    case kNever: return false;
    case kKeyAOrB: return true;
    case kKeyBOnly: return key == MifareClassicCard::KeyType::kB;
    case kKeyAOnly: return key == MifareClassicCard::KeyType::kA;
  }
  // Reached only for a value outside the four enumerators, which is refused.
  return false;
}

// Data blocks, by condition c1c2c3: read, write, increment, decrement/transfer/restore.
constexpr Permit kDataPermits[8][4] = {
    {kKeyAOrB, kKeyAOrB, kKeyAOrB, kKeyAOrB},  // 000 transport
    {kKeyAOrB, kNever, kNever, kKeyAOrB},      // 001 value block, debit only
    {kKeyAOrB, kNever, kNever, kNever},        // 010 read only
    {kKeyBOnly, kKeyBOnly, kNever, kNever},    // 011
    {kKeyAOrB, kKeyBOnly, kNever, kNever},     // 100
    {kKeyBOnly, kNever, kNever, kNever},       // 101
    {kKeyAOrB, kKeyBOnly, kKeyBOnly, kKeyAOrB},  // 110 value block, credit with key B
    {kNever, kNever, kNever, kNever},          // 111 locked
};

// Trailers, by condition: write key A, write access bits, read key B, write key B. The access
// bits are readable under every condition.
constexpr Permit kTrailerPermits[8][4] = {
    {kKeyAOnly, kNever, kKeyAOnly, kKeyAOnly},     // 000
    {kKeyAOnly, kKeyAOnly, kKeyAOnly, kKeyAOnly},  // 001 transport
    {kNever, kNever, kKeyAOnly, kNever},           // 010
    {kKeyBOnly, kKeyBOnly, kNever, kKeyBOnly},     // 011
    {kKeyBOnly, kNever, kNever, kKeyBOnly},        // 100
    {kNever, kKeyBOnly, kNever, kNever},           // 101
    {kNever, kNever, kNever, kNever},              // 110
    {kNever, kNever, kNever, kNever},              // 111
};

}  // namespace

// Blocks are zero-filled first, then every trailer gets key A in bytes 0..5, the access bytes in
// 6..9 and key B in 10..15.
MifareClassicCard::MifareClassicCard(Size size, uint32_t uid) : size_(size), uid_(uid) {
  blocks_.assign(static_cast<size_t>(BlockCount()), Block{});
  // The sector count comes from the last block's sector: 63/4 + 1 = 16 for 1K, and 32 + (255 -
  // 128)/16 + 1 = 40 for 4K.
  for (int sector = 0; sector < SectorOf(BlockCount() - 1) + 1; ++sector) {
    // A trailer is always the last block of its sector, e.g. block 3 for sector 0 or block 143 for
    // sector 32.
    Block& trailer = blocks_[static_cast<size_t>(FirstBlock(sector) + BlocksIn(sector) - 1)];
    std::copy(kTransportKey.begin(), kTransportKey.end(), trailer.begin());
    std::copy(kTransportAccess.begin(), kTransportAccess.end(), trailer.begin() + 6);
    std::copy(kTransportKey.begin(), kTransportKey.end(), trailer.begin() + 10);
  }
  Block& manufacturer = blocks_[0];
  const std::array<uint8_t, 4> u = UidBytes();
  std::copy(u.begin(), u.end(), manufacturer.begin());
  // The check byte is the XOR of the four UID bytes, so UID 0x04030201 gives 01^02^03^04 = 04.
  manufacturer[4] = static_cast<uint8_t>(u[0] ^ u[1] ^ u[2] ^ u[3]);
  manufacturer[5] = Sak();
  // ATQA is stored low byte first, so a 1K card holds 04 00 in bytes 6 and 7.
  manufacturer[6] = static_cast<uint8_t>(Atqa());
  manufacturer[7] = static_cast<uint8_t>(Atqa() >> 8);
}

// Least significant byte first: uid 0x11223344 gives 44 33 22 11.
std::array<uint8_t, 4> MifareClassicCard::UidBytes() const {
  return {static_cast<uint8_t>(uid_), static_cast<uint8_t>(uid_ >> 8), static_cast<uint8_t>(uid_ >> 16),
          static_cast<uint8_t>(uid_ >> 24)};
}

// The first 32 sectors hold 4 blocks each (blocks 0..127) and every later sector holds 16, so
// block 130 falls in sector 32 and block 255 in sector 39. None of the three helpers checks its
// argument's range.
int MifareClassicCard::SectorOf(int block) const { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
int MifareClassicCard::FirstBlock(int sector) const { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }
int MifareClassicCard::BlocksIn(int sector) const { return sector < 32 ? 4 : 16; }

// True for the last block of its sector: 3, 7, ... 127, then 143, 159, ... 255.
bool MifareClassicCard::IsTrailer(int block) const {
  const int sector = SectorOf(block);
  return block == FirstBlock(sector) + BlocksIn(sector) - 1;
}

// Finds the block's group and collects its three bits from trailer bytes 7 and 8: C1 from the high
// nibble of byte 7, C2 from the low nibble of byte 8 and C3 from the high nibble of byte 8, each
// at bit position `group`.
int MifareClassicCard::Condition(int block) const {
  const int sector = SectorOf(block);
  const int index = block - FirstBlock(sector);
  // In a 4-block sector each data block is its own group. In a 16-block sector blocks 0..4 share
  // group 0, 5..9 group 1 and 10..14 group 2. The trailer is always group 3.
  const int group = IsTrailer(block) ? 3 : (BlocksIn(sector) == 4 ? index : index / 5);
  const Block& trailer = blocks_[static_cast<size_t>(FirstBlock(sector) + BlocksIn(sector) - 1)];
  const int c1 = (trailer[7] >> (4 + group)) & 1;
  const int c2 = (trailer[8] >> group) & 1;
  const int c3 = (trailer[8] >> (4 + group)) & 1;
  // With the transport bytes FF 07 80, byte 8 is 0x80, so only group 3 has C3 set: data blocks get
  // condition 000 and the trailer gets 001.
  return c1 << 2 | c2 << 1 | c3;
}

// A key B that can be read serves no access: the card treats it as data.
bool MifareClassicCard::KeyBReadable(int sector) const {
  // Under the transport condition 001 this column is kKeyAOnly, so a card fresh from the
  // constructor refuses every data command authenticated with key B.
  return kTrailerPermits[Condition(FirstBlock(sector) + BlocksIn(sector) - 1)][2] != kNever;
}

// Places each group's 3-bit condition into bit `group` of the nibbles c1, c2 and c3, then packs
// them with their inverted copies. Example: conditions {0,0,0,1} give c1 = 0, c2 = 0, c3 = 8,
// hence bytes FF 07 80 followed by `general`.
std::array<uint8_t, 4> MifareClassicCard::AccessBytes(const std::array<uint8_t, 4>& conditions, uint8_t general) {
  uint8_t c1 = 0, c2 = 0, c3 = 0;
  for (int group = 0; group < 4; ++group) {
    c1 |= static_cast<uint8_t>(((conditions[group] >> 2) & 1) << group);
    c2 |= static_cast<uint8_t>(((conditions[group] >> 1) & 1) << group);
    c3 |= static_cast<uint8_t>((conditions[group] & 1) << group);
  }
  // Byte 6 holds inverted C2 in the high nibble and inverted C1 in the low nibble. Byte 7 holds C1
  // high and inverted C3 low, and byte 8 holds C3 high and C2 low. This is the layout that
  // Condition and AccessBytesValid read back.
  return {static_cast<uint8_t>(((~c2 & 0x0F) << 4) | (~c1 & 0x0F)), static_cast<uint8_t>((c1 << 4) | (~c3 & 0x0F)),
          static_cast<uint8_t>((c3 << 4) | c2), general};
}

// `bytes` points at the trailer's byte 6, and at least three bytes must be readable. The check
// passes only when every inverted nibble matches its plain copy; byte 9 is never examined.
bool MifareClassicCard::AccessBytesValid(const uint8_t* bytes) {
  const uint8_t c1 = bytes[1] >> 4, c2 = bytes[2] & 0x0F, c3 = bytes[2] >> 4;
  // The inversions happen after promotion to int, so the 0x0F masks keep only the nibble being
  // compared.
  return (~bytes[0] & 0x0F) == c1 && ((~bytes[0] >> 4) & 0x0F) == c2 && (~bytes[1] & 0x0F) == c3;
}

// A card that is already selected stays silent, and a halted one answers only a wake-up. Any card
// that answers loses its open sector and its held value.
bool MifareClassicCard::Request(bool wakeUp) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::kHalted && !wakeUp) return false;
  if (state_ == State::kActive) return false;  // a selected card answers no request
  state_ = State::kReady;
  authenticatedSector_.reset();
  valueRegister_.reset();
  return true;
}

// Fails for a different UID or for an idle or halted card, so a request must come first. Selecting
// an already active card succeeds and keeps its authentication.
bool MifareClassicCard::Select(uint32_t uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (uid != uid_ || (state_ != State::kReady && state_ != State::kActive)) return false;
  state_ = State::kActive;
  return true;
}

// Only an active card can halt; from halted, Request(true) is the way back.
void MifareClassicCard::Halt() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kActive) return;
  state_ = State::kHalted;
  authenticatedSector_.reset();
  valueRegister_.reset();
}

// Unlike Halt, this works from any state.
void MifareClassicCard::FieldReset() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = State::kIdle;
  authenticatedSector_.reset();
  valueRegister_.reset();
}

bool MifareClassicCard::Active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kActive;
}

bool MifareClassicCard::Answering() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kReady || state_ == State::kActive;
}

// The key is compared with bytes 0..5 of the sector's trailer for key A, or bytes 10..15 for key
// B; `block` may be any block in the sector. Access conditions are not consulted here, so a key is
// accepted even where the tables give it no rights.
MifareClassicCard::Outcome MifareClassicCard::Authenticate(KeyType type, int block, const Key& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kActive) return Outcome::kNoCard;
  // An out-of-range block leaves the state unchanged and reports kDenied rather than a failed key.
  if (block < 0 || block >= BlockCount()) return Outcome::kDenied;
  const int sector = SectorOf(block);
  const Block& trailer = blocks_[static_cast<size_t>(FirstBlock(sector) + BlocksIn(sector) - 1)];
  const uint8_t* stored = trailer.data() + (type == KeyType::kA ? 0 : 10);
  if (!std::equal(key.begin(), key.end(), stored)) {
    // A failed authentication leaves the card mute until it is requested again.
    state_ = State::kIdle;
    authenticatedSector_.reset();
    valueRegister_.reset();
    return Outcome::kAuthFailed;
  }
  // A success replaces any earlier sector, so only one sector is open at a time. It also drops the
  // value register, so a Transfer must follow a fresh value operation.
  authenticatedSector_ = sector;
  authenticatedKey_ = type;
  valueRegister_.reset();
  return Outcome::kOk;
}

// Runs with mutex_ already held by the caller. The order of the tests decides which outcome wins:
// a block in another sector, for example, reports kNotAuthenticated before any access condition is
// read.
MifareClassicCard::Outcome MifareClassicCard::Check(int block, Operation operation) const {
  if (state_ != State::kActive) return Outcome::kNoCard;
  if (block < 0 || block >= BlockCount()) return Outcome::kDenied;
  // An empty optional never equals a sector number, so with nothing opened the result is
  // kNotAuthenticated.
  if (authenticatedSector_ != SectorOf(block)) return Outcome::kNotAuthenticated;
  if (authenticatedKey_ == KeyType::kB && KeyBReadable(SectorOf(block))) return Outcome::kDenied;
  // Through this path block 0 can be read under its conditions but never written or changed by
  // value commands; SetRawBlock can still change it.
  if (block == 0 && operation != Operation::kRead) return Outcome::kDenied;  // manufacturer block
  // The Operation value indexes the table column, so its enumerators must stay in the order read,
  // write, increment, decrement.
  const Permit permit = kDataPermits[Condition(block)][static_cast<int>(operation)];
  return Allows(permit, authenticatedKey_) ? Outcome::kOk : Outcome::kDenied;
}

// In-range trailers are answered here without going through Check, so the KeyBReadable test does
// not apply to them; data blocks go through Check.
MifareClassicCard::Outcome MifareClassicCard::Read(int block, Block* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (IsTrailer(block) && block >= 0 && block < BlockCount()) {
    if (state_ != State::kActive) return Outcome::kNoCard;
    if (authenticatedSector_ != SectorOf(block)) return Outcome::kNotAuthenticated;
    // Key A never reads back; key B only where the conditions let it.
    Block view{};
    const Block& trailer = blocks_[static_cast<size_t>(block)];
    std::copy(trailer.begin() + 6, trailer.begin() + 10, view.begin() + 6);
    if (Allows(kTrailerPermits[Condition(block)][2], authenticatedKey_)) {
      std::copy(trailer.begin() + 10, trailer.end(), view.begin() + 10);
    }
    *data = view;
    return Outcome::kOk;
  }
  const Outcome outcome = Check(block, Operation::kRead);
  // On any failure `data` is left untouched.
  if (outcome == Outcome::kOk) *data = blocks_[static_cast<size_t>(block)];
  return outcome;
}

// Runs with mutex_ held, after Write has checked the state and the sector. Each of the three parts
// is written only if its column allows the key used; disallowed parts of `data` are dropped
// without error. kDenied is returned only when no part may be written.
MifareClassicCard::Outcome MifareClassicCard::WriteTrailer(int block, const Block& data) {
  const Permit* permits = kTrailerPermits[Condition(block)];
  const bool keyA = Allows(permits[0], authenticatedKey_);
  const bool access = Allows(permits[1], authenticatedKey_);
  const bool keyB = Allows(permits[3], authenticatedKey_);
  if (!keyA && !access && !keyB) return Outcome::kDenied;
  // Access bits whose copies disagree would lock the sector for good: the card refuses them.
  if (access && !AccessBytesValid(data.data() + 6)) return Outcome::kDenied;
  Block& trailer = blocks_[static_cast<size_t>(block)];
  if (keyA) std::copy(data.begin(), data.begin() + 6, trailer.begin());
  if (access) std::copy(data.begin() + 6, data.begin() + 10, trailer.begin() + 6);
  if (keyB) std::copy(data.begin() + 10, data.end(), trailer.begin() + 10);
  return Outcome::kOk;
}

// In-range trailers go to WriteTrailer. Every other block, including out-of-range numbers, gets
// its outcome from Check.
MifareClassicCard::Outcome MifareClassicCard::Write(int block, const Block& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block >= 0 && block < BlockCount() && IsTrailer(block)) {
    if (state_ != State::kActive) return Outcome::kNoCard;
    if (authenticatedSector_ != SectorOf(block)) return Outcome::kNotAuthenticated;
    return WriteTrailer(block, data);
  }
  const Outcome outcome = Check(block, Operation::kWrite);
  if (outcome == Outcome::kOk) blocks_[static_cast<size_t>(block)] = data;
  return outcome;
}

// Shared by Increment, Decrement and Restore, with mutex_ held. It checks the permission column
// for `operation`, parses the stored block, and leaves the result only in valueRegister_; memory
// stays unchanged until Transfer.
MifareClassicCard::Outcome MifareClassicCard::ValueOperation(int block, Operation operation, int64_t delta) {
  if (block >= 0 && block < BlockCount() && IsTrailer(block)) return Outcome::kDenied;
  const Outcome outcome = Check(block, operation);
  if (outcome != Outcome::kOk) return outcome;
  const std::optional<int32_t> value = ParseValueBlock(blocks_[static_cast<size_t>(block)]);
  if (!value) return Outcome::kValueFormat;
  // The sum is formed in 64 bits so the range test can detect overflow: 2147483647 + 1 gives
  // kOverflow and leaves the register as it was.
  const int64_t result = static_cast<int64_t>(*value) + delta;
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max()) {
    return Outcome::kOverflow;
  }
  valueRegister_ = static_cast<int32_t>(result);
  return Outcome::kOk;
}

MifareClassicCard::Outcome MifareClassicCard::Increment(int block, int32_t amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ValueOperation(block, Operation::kIncrement, amount);
}

MifareClassicCard::Outcome MifareClassicCard::Decrement(int block, int32_t amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Negating in 64 bits keeps INT32_MIN representable: Decrement(b, -2147483648) adds 2147483648.
  return ValueOperation(block, Operation::kDecrement, -static_cast<int64_t>(amount));
}

MifareClassicCard::Outcome MifareClassicCard::Restore(int block) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A zero delta copies the stored value into the register under the decrement column. Restore
  // followed by Transfer therefore copies one value block to another in the same sector.
  return ValueOperation(block, Operation::kDecrement, 0);
}

// Transfer uses the decrement column's permission. Writing clears the register, so a second
// Transfer without a new value operation gives kNoValue.
MifareClassicCard::Outcome MifareClassicCard::Transfer(int block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block >= 0 && block < BlockCount() && IsTrailer(block)) return Outcome::kDenied;
  const Outcome outcome = Check(block, Operation::kDecrement);
  if (outcome != Outcome::kOk) return outcome;
  if (!valueRegister_) return Outcome::kNoValue;
  // The block's own number becomes the address byte, whatever address the source block carried. No
  // block number exceeds 255, so the cast loses nothing.
  blocks_[static_cast<size_t>(block)] = ValueBlock(*valueRegister_, static_cast<uint8_t>(block));
  valueRegister_.reset();
  return Outcome::kOk;
}

// Skips state, authentication and access conditions; an out-of-range block yields an all-zero
// block instead of an error.
MifareClassicCard::Block MifareClassicCard::RawBlock(int block) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block < 0 || block >= BlockCount()) return Block{};
  return blocks_[static_cast<size_t>(block)];
}

void MifareClassicCard::SetRawBlock(int block, const Block& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Out-of-range writes are ignored silently.
  if (block >= 0 && block < BlockCount()) blocks_[static_cast<size_t>(block)] = data;
}

// The access bytes are stored as given, without AccessBytesValid. A sector number beyond the card
// maps to an out-of-range block, e.g. sector 16 of a 1K card to block 67, which SetRawBlock
// ignores.
void MifareClassicCard::SetTrailer(int sector, const Key& keyA, const std::array<uint8_t, 4>& access, const Key& keyB) {
  Block trailer{};
  std::copy(keyA.begin(), keyA.end(), trailer.begin());
  std::copy(access.begin(), access.end(), trailer.begin() + 6);
  std::copy(keyB.begin(), keyB.end(), trailer.begin() + 10);
  SetRawBlock(FirstBlock(sector) + BlocksIn(sector) - 1, trailer);
}

// The value goes in as its two's-complement bit pattern, so -1 becomes FF FF FF FF 00 00 00 00 FF
// FF FF FF. Value 5 at address 4 gives 05 00 00 00 FA FF FF FF 05 00 00 00 04 FB 04 FB.
MifareClassicCard::Block MifareClassicCard::ValueBlock(int32_t value, uint8_t address) {
  Block block{};
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    const uint8_t byte = static_cast<uint8_t>(v >> (8 * i));
    block[static_cast<size_t>(i)] = byte;
    block[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(~byte);
    block[static_cast<size_t>(8 + i)] = byte;
  }
  block[12] = address;
  block[13] = static_cast<uint8_t>(~address);
  block[14] = address;
  block[15] = static_cast<uint8_t>(~address);
  return block;
}

// Rejects any block whose three value copies or whose address bytes disagree, so an all-zero block
// is not a value block (byte 4 would have to be FF). The address byte itself is never compared
// with the block's number.
std::optional<int32_t> MifareClassicCard::ParseValueBlock(const Block& block) {
  for (int i = 0; i < 4; ++i) {
    if (block[static_cast<size_t>(i)] != block[static_cast<size_t>(8 + i)]) return std::nullopt;
    if (block[static_cast<size_t>(i)] != static_cast<uint8_t>(~block[static_cast<size_t>(4 + i)])) return std::nullopt;
  }
  if (block[12] != block[14] || block[13] != block[15] || block[12] != static_cast<uint8_t>(~block[13])) {
    return std::nullopt;
  }
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(block[static_cast<size_t>(i)]) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace sim
