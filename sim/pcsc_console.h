// ccdsim's console commands for the processor card in pcscd's virtual reader:
//
//   pcsc insert          connect the card to the reader slot (the card is inserted)
//   pcsc remove          close the connection (the card is pulled)
//   pcsc pull-on-command the card is pulled when the next command APDU arrives, unanswered
//   pcsc answer <hex>    the next command is answered with these bytes (data then SW1 SW2)
//   pcsc status          "inserted commands=<n>" or "removed"
//
// Replies: "ok", the status line, or "error: <what>".
#pragma once
#include <memory>
#include <string>

#include "sim/cards/processor_card.h"
#include "sim/console.h"
#include "sim/vpcd_card.h"

namespace sim {

// The card and the reader slot it goes into: the slot's TCP port on `host`.
struct PcscConsole {
  PcscConsole(std::string host, int port);

  std::string host;
  int port;
  std::shared_ptr<ProcessorCard> card;
  VpcdCard slot;
};

// True for a line whose first word is "pcsc".
bool IsPcscCommand(const std::string& line);

ConsoleReply RunPcscCommand(PcscConsole& console, const std::string& line);

}  // namespace sim
