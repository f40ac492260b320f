/*
 * Splits a console line into words separated by whitespace and dispatches on the first word.
 * Fault, reader and stats commands are handled here against the Simulator; card and field commands
 * are passed the whole word list. Numbers go through ParseNumber. The handlers here answer "ok", a
 * stats line, or an Error reply, and that reply never asks to quit.
 */
#include "sim/console.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include "sim/card_console.h"
#include "sim/faults.h"
#include "sim/field_console.h"

namespace sim {
namespace {

// strtol with base 0 accepts decimal, 0x hex and leading-zero octal, so "010" reads as 8. Trailing
// characters, overflow (errno set) and values outside low..high all give nullopt.
std::optional<int> ParseNumber(const std::string& text, long low, long high) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

ConsoleReply Error(const std::string& what) { return {"error: " + what, false}; }

ConsoleReply FaultCommand(Simulator& simulator, const std::vector<std::string>& words) {
  if (words.size() < 3 || words.size() > 5) return Error("usage: fault <addr> <name> [count] [value]");
  std::optional<int> address = ParseNumber(words[1], 0, 31);
  if (!address) return Error("reader address must be 0..31");
  // "clear" counts only with exactly three words; "fault 3 clear 2" is looked up as a fault name
  // instead.
  if (words[2] == "clear" && words.size() == 3) {
    simulator.ClearFaults(*address);
    return {"ok"};
  }
  std::optional<Fault> fault = FaultFromName(words[2]);
  if (!fault) return Error("unknown fault '" + words[2] + "'");
  // An omitted count defaults to 1 and an omitted value to 0. A value that is given is bounded by
  // kMaxDelayMs.
  std::optional<int> count = words.size() > 3 ? ParseNumber(words[3], 1, 1000000) : 1;
  if (!count) return Error("count must be 1..1000000");
  std::optional<int> value = words.size() > 4 ? ParseNumber(words[4], 0, kMaxDelayMs) : 0;
  if (!value) return Error("value must be 0.." + std::to_string(kMaxDelayMs));
  simulator.InjectFault(*address, *fault, *count, *value);
  return {"ok"};
}

ConsoleReply ReaderCommand(Simulator& simulator, const std::vector<std::string>& words) {
  // The four-word ack form is tested first. Anything else must be add or remove with exactly three
  // words.
  if (words.size() == 4 && words[1] == "ack") {
    std::optional<int> address = ParseNumber(words[2], 0, 31);
    if (!address) return Error("reader address must be 0..31");
    if (words[3] == "packet") {
      simulator.SetPacketAcknowledgement(*address, PacketAcknowledgement::kWholePacket);
    } else if (words[3] == "record") {
      simulator.SetPacketAcknowledgement(*address, PacketAcknowledgement::kPerRecord);
    } else {
      return Error("usage: reader ack <addr> packet|record");
    }
    return {"ok"};
  }
  if (words.size() != 3) return Error("usage: reader add|remove <addr> | reader ack <addr> packet|record");
  std::optional<int> address = ParseNumber(words[2], 0, 31);
  if (!address) return Error("reader address must be 0..31");
  if (words[1] == "add") {
    simulator.AddReader(*address);
  } else if (words[1] == "remove") {
    simulator.RemoveReader(*address);
  } else {
    return Error("usage: reader add|remove <addr> | reader ack <addr> packet|record");
  }
  return {"ok"};
}

ConsoleReply StatsCommand(Simulator& simulator, const std::vector<std::string>& words) {
  if (words.size() != 2) return Error("usage: stats <addr>");
  std::optional<int> address = ParseNumber(words[1], 0, 31);
  if (!address) return Error("reader address must be 0..31");
  // The address is only range-checked here; a reader at that address is never looked up first.
  LineStats stats = simulator.Stats(*address);
  return {"requests=" + std::to_string(stats.requests) + " polls=" + std::to_string(stats.polls) +
          " naks=" + std::to_string(stats.naks)};
}

}  // namespace

ConsoleReply RunConsoleCommand(Simulator& simulator, const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  // A blank or all-whitespace line gets an empty reply, not an error.
  if (words.empty()) return {""};
  // "quit" followed by anything else falls through to the unknown-command error.
  if (words[0] == "quit" && words.size() == 1) return {"ok", true};
  if (words[0] == "fault") return FaultCommand(simulator, words);
  if (words[0] == "reader") return ReaderCommand(simulator, words);
  if (words[0] == "stats") return StatsCommand(simulator, words);
  if (words[0] == "card") return RunCardCommand(simulator, words);
  if (words[0] == "field") return RunFieldCommand(simulator, words);
  return Error("unknown command '" + words[0] + "'");
}

}  // namespace sim
