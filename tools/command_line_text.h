// How ccdtool reads numbers and bytes from its command line and prints the bytes it got back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Parses `text` in `base` (0: C prefixes) into `*value`; false unless all of it is a number in
// low..high.
bool ParseNumber(const std::string& text, int base, long low, long high, long* value);

// Appends words[first..] as hex bytes (00..FF) to `*bytes`; false on any other word.
bool ParseHexBytes(const std::vector<std::string>& words, size_t first, std::vector<uint8_t>* bytes);

// Prints `label` and the bytes in hex on one line; with `withText`, the printable bytes follow in
// quotes (others as '.').
void PrintBytes(const char* label, const uint8_t* bytes, int count, bool withText = false);
