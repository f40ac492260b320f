/*
 * Parses "card insert|remove|save|load <addr> ..." lines, builds card models by family name with
 * their preset keys and files, and hands them to the simulator or works on the card already in a
 * reader's contact slot. Every reply is "ok" or an "error: " message.
 */
#include "sim/card_console.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

#include "sim/card.h"
#include "sim/cards/card_8c.h"
#include "sim/cards/euro_counter_card.h"
#include "sim/cards/i2c_eeprom_card.h"
#include "sim/cards/processor_card.h"
#include "sim/cards/secure_memory_card.h"
#include "sim/cards/spi_flash_card.h"
#include "sim/cards/three_wire_card.h"
#include "sim/cards/two_wire_card.h"
#include "sim/cards/unicamp_card.h"
#include "sim/cards/unicid_card.h"

namespace sim {
namespace {

ConsoleReply Error(const std::string& what) { return {"error: " + what, false}; }

// Accepts one or two decimal digits worth at most 31: "07" gives 7, while "32", "-1" or "1a" are
// rejected.
bool ParseAddress(const std::string& text, int* address) {
  if (text.empty() || text.size() > 2) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 31) return false;
  *address = value;
  return true;
}

// Pads the text with zero bytes to exactly 64 bytes, cutting longer text; the 26-byte UNICID
// greeting gets 38 zeros.
std::vector<uint8_t> TextFile(const std::string& text) {
  std::vector<uint8_t> contents(text.begin(), text.end());
  contents.resize(64);
  return contents;
}

// Returns a fresh card for a family name, or nullptr for an unknown one, which the caller reports
// as an unknown family.
std::shared_ptr<Card> NewCard(const std::string& family) {
  if (family == "two-wire") return std::make_shared<TwoWireCard>();
  if (family == "three-wire") return std::make_shared<ThreeWireCard>();
  // Blank cards as they leave the factory for the purse application: transport code 5C 5C 5C.
  if (family == "two-wire-transport") return std::make_shared<TwoWireCard>(std::array<uint8_t, 3>{0x5C, 0x5C, 0x5C});
  if (family == "three-wire-transport") return std::make_shared<ThreeWireCard>(std::array<uint8_t, 2>{0x5C, 0x5C});
  if (family == "euro-counter") return std::make_shared<EuroCounterCard>();
  if (family == "8c") return std::make_shared<Card8C>();
  if (family == "spi-flash") return std::make_shared<SpiFlashCard>();
  if (family == "secure-memory") return std::make_shared<SecureMemoryCard>();
  if (family == "secure-memory-paged") {
    return std::make_shared<SecureMemoryCard>(SecureMemoryCard::CommandSet::kSelectedUserZone);
  }
  if (family == "i2c") return std::make_shared<I2CEepromCard>(16, 16);
  if (family == "i2c-64") return std::make_shared<I2CEepromCard>(64, 32);
  if (family == "processor") {
    // A processor card with one transparent file to select and read.
    auto card = std::make_shared<ProcessorCard>();
    const std::string text = "Hello from the processor card";
    // Unlike the UNICID and UNICAMP files, this file is not padded: it holds exactly the 29 text
    // bytes.
    card->PutFile(kProcessorCardFile, std::vector<uint8_t>(text.begin(), text.end()));
    return card;
  }
  if (family == "unicid") {
    auto card = std::make_shared<UnicidCard>();
    card->PutFile(kUnicidDirectory, kUnicidFile, TextFile("Hello from the UNICID card"));
    return card;
  }
  if (family == "unicamp") {
    auto card = std::make_shared<UnicampCard>();
    std::array<uint8_t, 16> key;
    // The constant key and code are copied into the fixed-size arrays that SetKey and SetCode
    // take, both stored under index 0.
    std::copy(std::begin(kUnicampKey), std::end(kUnicampKey), key.begin());
    std::array<uint8_t, 8> code;
    std::copy(std::begin(kUnicampCode), std::end(kUnicampCode), code.begin());
    card->SetKey(0, key);
    card->SetCode(0, code);
    card->PutFile(kUnicampDirectory, kUnicampFile, TextFile("Hello from the UNICAMP card"));
    return card;
  }
  return nullptr;
}

}  // namespace

ConsoleReply RunCardCommand(Simulator& simulator, const std::vector<std::string>& words) {
  const char* usage =
      "usage: card insert <addr> two-wire|three-wire|two-wire-transport|three-wire-transport|euro-counter|8c|"
      "spi-flash|secure-memory|secure-memory-paged|i2c|i2c-64|processor|unicid|unicamp [image] | card remove "
      "<addr> | card save|load <addr> <image>";
  int address = 0;
  // The address is checked before the verb, so any line without a valid address in words[2] gets
  // the usage text.
  if (words.size() < 3 || !ParseAddress(words[2], &address)) return Error(usage);
  const std::string& verb = words[1];
  if (verb == "insert" && (words.size() == 4 || words.size() == 5)) {
    std::shared_ptr<Card> card = NewCard(words[3]);
    if (!card) return Error("unknown card family '" + words[3] + "'");
    // The image is loaded into the new card before insertion, so a failed load leaves the slot's
    // current card in place.
    if (words.size() == 5 && !card->LoadImage(words[4]))
      return Error("cannot load a " + words[3] + " image from " + words[4]);
    // When no reader answers to the address, the new card, with any loaded image, is dropped.
    if (!simulator.InsertCard(address, std::move(card))) return Error("no reader at address " + words[2]);
    return {"ok"};
  }
  if (verb == "remove" && words.size() == 3) {
    simulator.RemoveCard(address);
    return {"ok"};
  }
  if ((verb == "save" || verb == "load") && words.size() == 4) {
    std::shared_ptr<Card> card = simulator.ContactCard(address);
    if (!card) return Error("no card in the slot of reader " + words[2]);
    // Save and load act on the card already in the contact slot; an empty slot is reported before
    // any file is touched.
    const bool done = verb == "save" ? card->SaveImage(words[3]) : card->LoadImage(words[3]);
    if (!done) return Error("cannot " + verb + " the " + card->Family() + " image " + words[3]);
    return {"ok"};
  }
  // A known verb with the wrong word count also ends here with the usage text.
  return Error(usage);
}

}  // namespace sim
