/*
 * Parses console lines whose first word is "pcsc" into actions on the PcscConsole's VpcdCard slot
 * and its ProcessorCard. Words splits a line on whitespace, and RunPcscCommand dispatches on the
 * second word together with the exact word count. A wrong count falls through to the usage error.
 */
#include "sim/pcsc_console.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace sim {

namespace {

// Every error reply carries false as its second field.
ConsoleReply Error(const std::string& what) { return {"error: " + what, false}; }

// Pairs of hex digits, at least two bytes (the status word).
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  // The text needs an even number of hex digits, at least four (SW1 SW2). "9000" passes, while
  // "0A" and "900" are rejected.
  if (text.size() < 4 || text.size() % 2 != 0) return false;
  // On failure `out` may still hold the bytes parsed before the bad pair. The caller ignores them.
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], '\0'};
    char* end = nullptr;
    long value = std::strtol(pair, &end, 16);
    // The isxdigit checks reject pairs that strtol alone would accept, such as " 1" or "-1".
    if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        !std::isxdigit(static_cast<unsigned char>(pair[1])))
      return false;
    out->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// An empty or blank line gives no words.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

}  // namespace

// `card` must be initialised before `slot(card)`. This holds because `card` is declared before
// `slot`.
PcscConsole::PcscConsole(std::string host_, int port_)
    : host(std::move(host_)), port(port_), card(std::make_shared<ProcessorCard>()), slot(card) {}

bool IsPcscCommand(const std::string& line) {
  std::vector<std::string> words = Words(line);
  // "pcsc" must be a whole word, so "pcscx" is not matched.
  return !words.empty() && words[0] == "pcsc";
}

ConsoleReply RunPcscCommand(PcscConsole& console, const std::string& line) {
  std::vector<std::string> words = Words(line);
  if (words.size() < 2 || words[0] != "pcsc") return Error("usage: pcsc insert|remove|pull-on-command|answer|status");
  const std::string& what = words[1];
  if (what == "insert" && words.size() == 2) {
    // Insert returns an errno-style code: 0 on success, EALREADY when the card is already in, and
    // anything else is reported through strerror.
    int error = console.slot.Insert(console.host, console.port);
    if (error == EALREADY) return Error("the card is inserted already");
    if (error != 0)
      return Error("cannot reach the reader at " + console.host + ":" + std::to_string(console.port) + ": " +
                   std::strerror(error));
    return {"ok"};
  }
  if (what == "remove" && words.size() == 2) {
    console.slot.Remove();
    return {"ok"};
  }
  if (what == "pull-on-command" && words.size() == 2) {
    console.slot.PullOnNextCommand();
    return {"ok"};
  }
  if (what == "answer" && words.size() == 3) {
    std::vector<uint8_t> answer;
    if (!ParseHex(words[2], &answer)) return Error("answer: hex bytes, at least SW1 SW2");
    // The hex bytes become the scripted answer for the next command.
    console.card->ScriptAnswer(std::move(answer));
    return {"ok"};
  }
  if (what == "status" && words.size() == 2) {
    if (!console.slot.Inserted()) return {"removed"};
    // The reply gives the number of commands the slot has answered.
    return {"inserted commands=" + std::to_string(console.slot.CommandsAnswered())};
  }
  return Error("usage: pcsc insert|remove|pull-on-command|answer <hex>|status");
}

}  // namespace sim
