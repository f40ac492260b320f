// ccdtool's commands for a MIFARE Classic card in the reader's field, through libcaldrenix's
// high-level commands (each finds the card by its serial number, selects it and authenticates with
// the key loaded under the block's sector number, here the transport key FF FF FF FF FF FF):
//
//   mifare-read UID BLOCK            reads the block's 16 bytes
//   mifare-init UID BLOCK VALUE      makes the block a value block holding VALUE
//   mifare-credit UID BLOCK AMOUNT   adds AMOUNT to the value block; prints the new value
//   mifare-debit UID BLOCK AMOUNT    takes AMOUNT from it; prints the new value
//
// UID is the card's serial number in hex as the reader reports it (least significant byte first
// on the air). The commands need a DLE-mode channel (--dle).
#pragma once
#include <string>
#include <vector>

// True when `command` is one of the commands above.
bool IsMifareCommand(const std::string& command);

// Runs `command` with `arguments` on the open channel `handle`. Returns the process exit code:
// 0 done, 1 the card or reader refused, 2 bad arguments.
int RunMifareCommand(int handle, const std::string& command, const std::vector<std::string>& arguments, int timeoutMs);
