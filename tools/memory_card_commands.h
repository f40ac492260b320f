// ccdtool's commands for the memory card in the reader's contact slot, through libcaldrenix:
//
//   card-type               detects the card from its answer-to-reset
//   2w-psc XX XX XX         presents the PSC of a two-wire card; prints the error counter after
//   2w-read ADDR COUNT      reads COUNT (1..100) bytes of main memory from ADDR
//   2w-write ADDR XX ...    writes the given bytes (hex) to main memory from ADDR
//
// A two-wire card stays unlocked after its PSC was accepted until it loses power, so the commands
// may run one per ccdtool call.
#pragma once
#include <string>
#include <vector>

// True when `command` is one of the commands above.
bool IsMemoryCardCommand(const std::string& command);

// Runs `command` with `arguments` on the open channel `handle`. Returns the process exit code:
// 0 done, 1 the card or reader refused, 2 bad arguments.
int RunMemoryCardCommand(int handle, const std::string& command, const std::vector<std::string>& arguments,
                         int timeoutMs);
