/*
 * Reads and rewrites INI-style profile files line by line, matching section and key names
 * case-insensitively and trimming blanks around them. Both ReadProfileString and
 * WriteProfileString load the whole file through ReadLines and spot sections with SectionOf; a
 * missing or unreadable file reads as no lines. WriteProfileString edits the line list in memory,
 * then replaces the file with a temporary copy and a rename.
 */
#include "platform/profile_file.h"

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace platform {
namespace {

// Strips spaces, tabs and line ends from both ends: "  a b \r" becomes "a b"; an all-blank string
// becomes empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Section name of a "[name]" line, or none.
std::optional<std::string> SectionOf(const std::string& line) {
  std::string t = Trim(line);
  if (t.size() >= 2 && t.front() == '[') {
    size_t close = t.find(']');
    // "[ Port ]" gives "Port"; a line starting with '[' but with no ']' is not a section line.
    if (close != std::string::npos) return Trim(t.substr(1, close - 1));
  }
  return std::nullopt;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // A carriage return left by a CRLF file is dropped, so keys and values never end in one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string ProfilePath() {
  // An environment variable that is set but empty is skipped, as if it were missing.
  if (const char* p = std::getenv("BREVON_INI"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/brevon.ini";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/brevon.ini";
}

std::optional<std::string> ReadProfileString(const std::string& path, const std::string& section,
                                             const std::string& key) {
  bool inSection = false;
  for (const std::string& line : ReadLines(path)) {
    // A section line switches matching on or off, so a section named twice is searched in both
    // places, in file order.
    if (auto name = SectionOf(line)) {
      inSection = SameName(*name, section);
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    // The first matching key wins; the value is everything after the first '=', trimmed.
    if (eq != std::string::npos && SameName(Trim(line.substr(0, eq)), key)) return Trim(line.substr(eq + 1));
  }
  return std::nullopt;
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
  std::vector<std::string> lines = ReadLines(path);
  bool inSection = false;
  long sectionEnd = -1;  // index after the last line of the section
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionOf(lines[i])) {
      inSection = SameName(*name, section);
      // sectionEnd stays -1 when the section is never seen; each matching header moves it just
      // past itself.
      if (inSection) sectionEnd = static_cast<long>(i) + 1;
      continue;
    }
    if (!inSection) continue;
    size_t eq = lines[i].find('=');
    if (eq != std::string::npos && SameName(Trim(lines[i].substr(0, eq)), key)) {
      lines[i] = Trim(lines[i].substr(0, eq)) + "=" + value;
      // -2 marks the key as replaced in place, so nothing is inserted.
      sectionEnd = -2;
      break;
    }
    // Blank lines do not move the insertion point. Example: "[A]", "x=1", "", "[B]" with key y for
    // A gives sectionEnd 2, and y goes before the blank line.
    if (!Trim(lines[i]).empty()) sectionEnd = static_cast<long>(i) + 1;
  }
  // With no such section, a new section and its key are added at the end of the file.
  if (sectionEnd == -1) {
    lines.push_back("[" + section + "]");
    lines.push_back(key + "=" + value);
  } else if (sectionEnd >= 0) {
    lines.insert(lines.begin() + sectionEnd, key + "=" + value);
  }
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A folder that cannot be created is not reported here; opening the temporary file then fails
  // and returns false.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return false;
    for (const std::string& line : lines) out << line << '\n';
    if (!out.flush()) return false;
  }
  // The rename replaces the file in one step, so a reader sees either the old content or the new,
  // never half of it.
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

}  // namespace platform
