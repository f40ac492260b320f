// ccdtool's commands for the purse application on two-wire and three-wire cards:
//
//   purse-format NAME TEXT   formats a card holding its transport code and installs the
//                            application code
//   purse-add AMOUNT         validates, adds AMOUNT hundredths (negative: debit), prints the balance
//   purse-value              validates, prints the balance
//   purse-id                 validates, prints the holder name and text
//
// All but purse-format are the one-call functions: each opens and closes the reader itself.
#pragma once
#include <string>
#include <vector>

bool IsPurseCommand(const std::string& command);

// Returns the process exit code: 0 done, 1 the card or reader refused, 2 bad arguments.
int RunPurseCommand(int handle, const std::string& command, const std::vector<std::string>& arguments, int timeoutMs);
