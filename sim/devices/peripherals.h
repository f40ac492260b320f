// What a simulated reader keeps beside its slots: the contactless interface (keys loaded into the
// reader, control bits, port, configuration), the PIC device, the display, the keyboard and the
// MPW9 device. Read and changed only under the reader bank's lock.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ContactlessInterface {
  static constexpr int kKeySlots = 40;  // one pair per sector of the largest card
  using Key = std::array<uint8_t, 6>;
  // Key number n holds a key A and a key B, loaded with the load-key command.
  std::array<std::optional<Key>, kKeySlots> keysA{};
  std::array<std::optional<Key>, kKeySlots> keysB{};
  uint8_t controlBits = 0;
  uint8_t port = 0;
  std::array<uint8_t, 2> config{};
};

struct PicDevice {
  std::array<uint8_t, 8> serial = {0x50, 0x49, 0x43, 0x00, 0x12, 0x34, 0x56, 0x78};
  int resets = 0;
};

struct Display {
  bool open = false;
  std::string text;                            // what the writes put on it since it was opened
  std::vector<std::vector<uint8_t>> commands;  // control sequences received
};

struct Keyboard {
  bool open = false;
  std::deque<uint8_t> keys;  // presses not yet reported, oldest first
};

struct Mpw9Device {
  std::vector<uint8_t> written;  // the latest write
  int punches = 0;
  int lastPunch = 0;
  int position = 0;  // moves add their parameter
};

struct Peripherals {
  // Status answers a test scripted whole: the next DLE-mode commands get them instead of their own.
  std::deque<std::vector<uint8_t>> scriptedAnswers;
  // Answer records a test scripted whole: the next packet-mode payloads get them instead.
  std::deque<std::vector<uint8_t>> scriptedRecords;
  ContactlessInterface contactless;
  PicDevice pic;
  Display display;
  Keyboard keyboard;
  Mpw9Device mpw9;
};

}  // namespace sim
