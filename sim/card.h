// A card model: what the reader needs from any card, whatever its family. Models live in
// sim/cards/<family>.cpp and override what their card can do.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// How the reader resets a card in its contact slot: the synchronous reset of memory cards (0x37)
// or the asynchronous reset of processor cards (0x38).
enum class ResetKind { kSynchronous, kAsynchronous };

// The simulator calls a card only while it holds its line lock, from the serving thread or from an
// API call. A test that reaches into a card model while the line runs goes through the model's own
// lock.
class Card {
 public:
  virtual ~Card() = default;

  // Short family name for messages, e.g. "two-wire".
  virtual std::string Family() const = 0;

  // Powers the card up if needed and resets it. Returns its answer-to-reset, or none when the card
  // stays mute to this kind of reset (a processor card to the synchronous reset, for instance).
  virtual std::optional<std::vector<uint8_t>> Reset(ResetKind kind) = 0;

  // Removes power: state that lives only while powered (a presented PSC, a selected file) is lost.
  virtual void PowerOff() {}

  // Executes one 0x40 record, given whole from its code byte (the reader has checked that its
  // length fits the packet). Returns the answer bytes to append to the reader's answer (one or
  // more records), or none when this card takes no synchronous commands.
  virtual std::optional<std::vector<uint8_t>> ExecuteSynchronous(std::span<const uint8_t> record) {
    (void)record;
    return std::nullopt;
  }

  // Executes one 0x25 step of a card driven bit by bit (reset, clock pulses, bits read or written),
  // given whole from its code byte: [25][L][p1..p5][L - 5 data bytes] (the reader has checked that
  // its length fits the packet). Returns the answer to append (one record), or none when this card
  // is not driven bit by bit.
  virtual std::optional<std::vector<uint8_t>> ExecuteBitStep(std::span<const uint8_t> record) {
    (void)record;
    return std::nullopt;
  }

  // Exchanges one command APDU. Returns the response data followed by SW1 SW2, or none when this
  // card takes no APDUs.
  virtual std::optional<std::vector<uint8_t>> ExchangeApdu(std::span<const uint8_t> apdu) {
    (void)apdu;
    return std::nullopt;
  }

  // Card image (memories, counters, keys) to and from a file. Return false when the model has no
  // image or the file cannot be read or written.
  virtual bool LoadImage(const std::string& path) {
    (void)path;
    return false;
  }
  virtual bool SaveImage(const std::string& path) const {
    (void)path;
    return false;
  }
};

}  // namespace sim
