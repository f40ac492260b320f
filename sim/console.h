// The ccdsim console: one command per line on standard input, one reply line for each.
//
//   fault <addr> <name> [count] [value]   arm a fault (names as in FaultName; count 1, value 0)
//   fault <addr> clear                    disarm every fault of that reader
//   reader add <addr> | reader remove <addr>
//   reader ack <addr> packet|record       payloads of several records all acknowledged: one [00]
//                                         for the packet, or one answer per record (the default)
//   stats <addr>                          "requests=<n> polls=<n> naks=<n>"
//   card insert|remove|save|load ...      the memory card in a contact slot (sim/card_console.h)
//   quit
//
// Replies: "ok", the stats line, or "error: <what>".
#pragma once
#include <string>

#include "sim/simulator.h"

namespace sim {

struct ConsoleReply {
  std::string text;
  bool quit = false;
};

ConsoleReply RunConsoleCommand(Simulator& simulator, const std::string& line);

}  // namespace sim
