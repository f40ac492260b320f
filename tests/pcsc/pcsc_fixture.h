// The project's processor card in slot 0 of pcscd's virtual reader, and what the PC/SC tests need
// around it. The program runs under with-pcscd.sh, which gives it a pcscd of its own; the reader's
// slot 0 listens on 127.0.0.1:$BREVON_VPCD_PORT, slot 1 one port up (and stays empty).
#pragma once
#include <gtest/gtest.h>
#include <winscard.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/brevon.h"
#include "sim/cards/processor_card.h"
#include "sim/simulator.h"
#include "sim/vpcd_card.h"

namespace pcsctest {

using Bytes = std::vector<uint8_t>;

constexpr int kSlot0 = 32;  // handles naming reader slot 0 (port 32), slot 1 (33), ...
constexpr int kSlot1 = 33;
constexpr const char* kReader0 = "Virtual PCD 00 00";
constexpr const char* kReader1 = "Virtual PCD 00 01";

// One APDU exchange through PCSC_ExchangeAPDU.
struct Exchanged {
  int result = 0;
  Bytes data;
  uint8_t sw1 = 0, sw2 = 0;
  uint16_t Sw() const { return static_cast<uint16_t>(sw1 << 8 | sw2); }
};
Exchanged Exchange(int handle, int cla, int ins, int p1, int p2, const Bytes& dataIn, int le);

// The reader's TCP port of slot 0.
int VpcdPort();

// Waits, on a context of its own, until pcscd reports `reader` with a card (present) or without
// one, at most `timeoutMs`. True when it did.
bool WaitForCard(const char* reader, bool present, int timeoutMs = 5000);

// The simulated serial reader beside pcscd's, for scripts run on both paths: its line mapped to
// COM`port` in the brevon.ini of a private folder ($BREVON_INI points there), reader 0 with `card`
// in its contact slot, and a synchronous channel open on it.
class SerialReader {
 public:
  // Fails the test when the reader cannot be brought up.
  void Start(int port, std::shared_ptr<sim::Card> card);
  // Closes the channel, stops the line and removes the folder.
  void Stop();
  int channel() const { return channel_; }
  sim::Simulator& simulator() { return simulator_; }

 private:
  sim::Simulator simulator_;
  std::string folder_;
  int channel_ = 0;
};

class PcscTest : public ::testing::Test {
 protected:
  // A fresh card with file 0101 (16 bytes 00..0F) inserted into slot 0 and seen by pcscd.
  void SetUp() override;
  // Closes slot 0 and pulls the card.
  void TearDown() override;

  // Inserts the card and waits until pcscd sees it.
  void Insert();
  // Pulls the card and waits until pcscd sees the slot empty.
  void Pull();
  // The card SetUp inserts: a processor card with file 0101 (16 bytes 00..0F). Tests of another
  // card give theirs.
  virtual std::shared_ptr<sim::ProcessorCard> NewCard();

  std::shared_ptr<sim::ProcessorCard> card_;
  std::unique_ptr<sim::VpcdCard> slot_;
};

}  // namespace pcsctest
