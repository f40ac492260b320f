// ccdtool's commands for a secure-memory card of the SMWA application (keys of seed 0x37,
// application code 0x5A):
//
//   smwa-personalize NUMBER ISSUE NAME VALUE   personalises a blank card (value in hundredths)
//   smwa-verify                                verifies the card (mutual authentication)
//   smwa-id                                    verifies, prints the identification and holder
//   smwa-value                                 verifies, prints the value record
//   smwa-add AMOUNT                            verifies, adds AMOUNT hundredths (negative: debit)
//
// Every call is a process of its own: the keys are made and the card verified anew each time.
#pragma once
#include <string>
#include <vector>

bool IsSmwaCommand(const std::string& command);

// Returns the process exit code: 0 done, 1 the card or reader refused, 2 bad arguments.
int RunSmwaCommand(int handle, const std::string& command, const std::vector<std::string>& arguments);
