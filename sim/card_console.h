// ccdsim's console commands for the memory card in a reader's contact slot:
//
//   card insert <addr> two-wire|three-wire [image]   a fresh card (PSC FF FF FF / FF FF), or the
//                                                    card saved in `image`, replaces the slot's card
//   card insert <addr> euro-counter|8c [image]       a fresh Euro counter card (full counter,
//                                                    transport code FF FF FF FF) or 8C card, or
//                                                    the card saved in `image`
//   card insert <addr> spi-flash [image]             an erased serial-flash card (2048 pages of
//                                                    264 bytes), or the one saved in `image`
//   card insert <addr> secure-memory|secure-memory-paged [image]
//                                                    a blank secure-memory card (transport password
//                                                    3C 91 4E) taking the zone-in-the-code or the
//                                                    selected-user-zone command set
//   card insert <addr> i2c|i2c-64 [image]            a fresh I2C EEPROM card of 16 kbit (one address
//                                                    byte, 16-byte pages) or 64 kbit (two address
//                                                    bytes, 32-byte pages), all bytes FF
//   card insert <addr> processor                     a T=0 processor card holding the transparent
//                                                    file kProcessorCardFile (a line of text)
//   card insert <addr> unicid                        a UNICID card with the default key and file
//                                                    kUnicidFile in dedicated file kUnicidDirectory
//   card insert <addr> unicamp                       a UNICAMP card with cipher key 0 kUnicampKey,
//                                                    code 0 kUnicampCode, and file kUnicampFile in
//                                                    dedicated file kUnicampDirectory
//   card remove <addr>                               the card is pulled (it loses power)
//   card save <addr> <image>                         the slot's card image to a file
//   card load <addr> <image>                         the slot's card takes the image (and is locked)
//
// Replies: "ok" or "error: <what>".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/console.h"
#include "sim/simulator.h"

namespace sim {

constexpr uint16_t kProcessorCardFile = 0x2F01;
// The files of the console's application cards: a line of text, zero-padded to 64 bytes.
constexpr uint16_t kUnicidDirectory = 0x7F10, kUnicidFile = 0x6F01;
constexpr uint16_t kUnicampDirectory = 0x7F20, kUnicampFile = 0x6F02;
// 40 41 .. 4F, and the digits 1 to 8 in ASCII.
constexpr uint8_t kUnicampKey[16] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                     0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F};
constexpr uint8_t kUnicampCode[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};

// `words` is the whole command line split at blanks, words[0] == "card".
ConsoleReply RunCardCommand(Simulator& simulator, const std::vector<std::string>& words);

}  // namespace sim
