// A MIFARE Classic card in the reader's contactless field: 1K (16 sectors of 4 blocks) or 4K (32
// sectors of 4 blocks, then 8 sectors of 16), a 4-byte UID in the manufacturer block 0, and a
// sector trailer closing every sector (key A, access bits, key B) whose access conditions the card
// enforces.
//
// The card's own states: idle (after entering the field or a failed authentication), ready
// (answered a request), active (selected), halted (only a wake-up request brings it back).
// Authentication opens one sector with key A or key B; value operations (increment, decrement,
// restore) load the card's value register, and transfer writes it into a block.
//
// Value blocks: value, inverted value, value (4 bytes each, least significant byte first), then the
// address byte, inverted, address, inverted.
//
// Thread-safe: the reader and a test may call it at once.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/card.h"

namespace sim {

class MifareClassicCard : public Card {
 public:
  enum class Size { k1K, k4K };
  enum class KeyType { kA, kB };
  using Block = std::array<uint8_t, 16>;
  using Key = std::array<uint8_t, 6>;

  // What a card operation came to; the reader turns each into its status code.
  enum class Outcome {
    kOk,
    kNoCard,            // the card is not in the state the operation needs (not selected, halted)
    kAuthFailed,        // wrong key (the card drops to idle)
    kNotAuthenticated,  // the block's sector is not the authenticated one
    kDenied,            // the access conditions forbid it with the key used, or no such block
    kValueFormat,       // the block does not hold a well-formed value block
    kOverflow,          // the value would leave the 32-bit signed range
    kNoValue,           // transfer without a value operation before it
  };

  static constexpr Key kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Access bits FF 07 80 (and the general-purpose byte 69): the transport configuration, every
  // data block open to key A and B, key A writing the whole trailer.
  static constexpr std::array<uint8_t, 4> kTransportAccess = {0xFF, 0x07, 0x80, 0x69};

  // A fresh card: zeros in every data block, transport keys and access bits in every trailer,
  // block 0 holding the UID (`uid` least significant byte first), its check byte, SAK and ATQA.
  MifareClassicCard(Size size, uint32_t uid);

  std::string Family() const override { return "mifare-classic"; }
  // Not a contact card: mute to both resets.
  std::optional<std::vector<uint8_t>> Reset(ResetKind) override { return std::nullopt; }

  uint32_t Uid() const { return uid_; }
  std::array<uint8_t, 4> UidBytes() const;
  uint16_t Atqa() const { return size_ == Size::k1K ? 0x0004 : 0x0002; }
  uint8_t Sak() const { return size_ == Size::k1K ? 0x08 : 0x18; }
  int BlockCount() const { return size_ == Size::k1K ? 64 : 256; }

  // Field and selection.
  // A request (wake-up: also halted cards). True when the card answers; it is then ready.
  bool Request(bool wakeUp);
  // True when the card is ready or active; it becomes the active one.
  bool Select(uint32_t uid);
  void Halt();
  // Leaving and re-entering the field (the reader switched its field off): idle, nothing open.
  void FieldReset();
  bool Active() const;
  // Ready or active: the card takes part in an anticollision loop.
  bool Answering() const;

  Outcome Authenticate(KeyType type, int block, const Key& key);
  Outcome Read(int block, Block* data);
  Outcome Write(int block, const Block& data);
  Outcome Increment(int block, int32_t amount);
  Outcome Decrement(int block, int32_t amount);
  Outcome Restore(int block);
  Outcome Transfer(int block);

  // The test's view, bypassing access conditions.
  Block RawBlock(int block) const;
  void SetRawBlock(int block, const Block& data);
  // Writes a sector trailer: key A, the three access bytes and the general-purpose byte, key B.
  void SetTrailer(int sector, const Key& keyA, const std::array<uint8_t, 4>& access, const Key& keyB);

  // Block layout helpers.
  static Block ValueBlock(int32_t value, uint8_t address);
  static std::optional<int32_t> ParseValueBlock(const Block& block);
  // Access bytes 6..8 for per-group conditions (C1 C2 C3 as a 3-bit number c1<<2|c2<<1|c3),
  // groups 0..2 the data blocks, 3 the trailer; byte 9 is `general`.
  static std::array<uint8_t, 4> AccessBytes(const std::array<uint8_t, 4>& conditions, uint8_t general = 0x69);
  static bool AccessBytesValid(const uint8_t* bytes);

  // Sector of a block, first block and number of blocks of a sector.
  int SectorOf(int block) const;
  int FirstBlock(int sector) const;
  int BlocksIn(int sector) const;

 private:
  enum class State { kIdle, kReady, kActive, kHalted };
  enum class Operation { kRead, kWrite, kIncrement, kDecrement };

  bool IsTrailer(int block) const;
  int Condition(int block) const;  // c1<<2|c2<<1|c3 of the block's group
  bool KeyBReadable(int sector) const;
  Outcome Check(int block, Operation operation) const;
  Outcome ValueOperation(int block, Operation operation, int64_t delta);
  Outcome WriteTrailer(int block, const Block& data);

  mutable std::mutex mutex_;
  Size size_;
  uint32_t uid_;
  std::vector<Block> blocks_;
  State state_ = State::kIdle;
  std::optional<int> authenticatedSector_;
  KeyType authenticatedKey_ = KeyType::kA;
  std::optional<int32_t> valueRegister_;
};

}  // namespace sim
