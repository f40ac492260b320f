// ccdtool's commands for a processor card in the reader's contact slot, through libcaldrenix:
//
//   atr                     resets the card and prints its answer-to-reset
//   apdu XX XX XX XX [XX..] sends one T=0 APDU (CLA INS P1 P2 [P3 [data]]) and prints the response
//                           and the status word; 61xx and 6Cxx are printed as they come
#pragma once
#include <string>
#include <vector>

// True when `command` is one of the commands above.
bool IsProcessorCardCommand(const std::string& command);

// Runs `command` with `arguments` on the open channel `handle`. Returns the process exit code:
// 0 done, 1 the card or reader refused, 2 bad arguments.
int RunProcessorCardCommand(int handle, const std::string& command, const std::vector<std::string>& arguments,
                            int timeoutMs);
