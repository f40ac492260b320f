// ccdsim's console commands for the reader's contactless field:
//
//   field add <addr> 1k|4k <uid>   a fresh MIFARE Classic card (transport keys FF FF FF FF FF FF,
//                                  every block open to both keys) with the 4-byte serial number
//                                  <uid> (hex, e.g. A1B2C3D4) enters the field
//   field clear <addr>             every card leaves the field
//
// Replies: "ok" or "error: <what>".
#pragma once
#include <string>
#include <vector>

#include "sim/console.h"
#include "sim/simulator.h"

namespace sim {

// `words` is the whole command line split at blanks, words[0] == "field".
ConsoleReply RunFieldCommand(Simulator& simulator, const std::vector<std::string>& words);

}  // namespace sim
