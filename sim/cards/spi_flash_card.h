// A serial-flash card behind the reader's SPI interface: main-memory pages of 264 bytes, two
// 264-byte buffers and a status register. Erased flash reads 0xFF.
//
// The reader hands over each 0x40 record of protocol 0x01 whole:
//   chip select  [40][05][01][00][7B|3B][00][00]                      -> [40][00]
//   write        [40][05][01][F1][63][c][n][c command bytes][n bytes] -> [40][00]
//   read         [40][05][01][F0][23][c][n][c command bytes]          -> [40][n][n bytes]
// A command needs a chip-select record before it (the card starts a command when selected) and
// one after it: reads answer at once, while the page operations run when chip select is released,
// so the closing record is refused when the operation is not possible. The command bytes begin
// with the opcode; page P and byte B travel as A1 = P >> 7, A2 = (P << 1) | B bit 8, A3 = B low:
//   reads   0x52 page (A1 A2 A3 + 4 bytes), 0x54/0x56 buffer 1/2 (00 B-high B-low 00), 0x57 status
//   writes  0x84/0x87 buffer 1/2 (00 B-high B-low + data), 0x82/0x85 program through buffer 1/2
//           (A1 A2 A3 + data), and with A1 (P << 1) 00: 0x53/0x55 page to buffer, 0x60/0x61 compare
//           page with buffer, 0x58/0x59 auto page rewrite, 0x83/0x86 buffer to page with erase,
//           0x88/0x89 buffer to page without erase (bits only go from 1 to 0)
// Byte addresses wrap inside the page or buffer; page numbers are taken modulo the page count.
// The status register reads bit 7 ready (always: the card finishes at once), bit 6 set when the
// last comparison differed, bits 5-2 the density code 0111. A refused record is answered
// [01][40][reason] and changes nothing.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "sim/card.h"

namespace sim {

class SpiFlashCard : public Card {
 public:
  static constexpr int kPageSize = 264;
  static constexpr int kDefaultPages = 2048;
  static constexpr uint8_t kReady = 0x80;
  static constexpr uint8_t kComparisonDiffered = 0x40;
  static constexpr uint8_t kDensity = 0x1C;

  static constexpr uint8_t kRefusedCommand = 0x40;      // not an SPI record, unknown opcode, wrong length or direction
  static constexpr uint8_t kRefusedNotSelected = 0x41;  // a command without chip select before it

  // A fresh, erased card of `pages` pages (at least 1).
  explicit SpiFlashCard(int pages = kDefaultPages);

  std::string Family() const override { return "spi-flash"; }
  // The card has no answer-to-reset; a reset deselects it.
  std::optional<std::vector<uint8_t>> Reset(ResetKind kind) override;
  void PowerOff() override;
  std::optional<std::vector<uint8_t>> ExecuteSynchronous(std::span<const uint8_t> record) override;
  // The image is the tag "CCDSF001" and the pages (a card loads only an image of its own page
  // count); the buffers and the status register are not kept.
  bool LoadImage(const std::string& path) override;
  bool SaveImage(const std::string& path) const override;

  // Inspection and set-up, safe while the line runs.
  std::vector<uint8_t> Page(int page) const;
  void SetPage(int page, std::span<const uint8_t> bytes);
  std::vector<uint8_t> Buffer(int buffer) const;  // 1 or 2
  uint8_t Status() const;

 private:
  // A page operation waiting for chip select to go.
  struct PendingOperation {
    uint8_t opcode;
    int page;
  };
  std::vector<uint8_t> Transfer(std::span<const uint8_t> record);
  std::vector<uint8_t> Deselect();
  size_t PageOffset(int page) const;  // any page number, taken modulo the page count
  uint8_t* PageAt(int page);
  uint8_t StatusLocked() const;
  std::array<uint8_t, kPageSize>& BufferFor(uint8_t opcode);

  mutable std::mutex mutex_;
  int pages_;
  std::vector<uint8_t> memory_;
  std::array<std::array<uint8_t, kPageSize>, 2> buffers_{};
  bool comparisonDiffered_ = false;
  enum class Select { kIdle, kSelected, kCommandDone } select_ = Select::kIdle;
  std::optional<PendingOperation> pending_;
};

}  // namespace sim
