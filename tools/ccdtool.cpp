// ccdtool: drives a card reader from the command line through the two libraries.
//
//   ccdtool [--com N] [--address A] [--baud B] [--dle] [--async] [--timeout MS] <command> [bytes...]
//
// Commands:
//   status          asks the reader for its status (packet mode [04]; DLE mode [04][00])
//   send XX XX ...  sends the given payload bytes (hex) and prints the answer
//   card-type, 2w-psc, 2w-read, 2w-write: the memory card in the slot (tools/memory_card_commands.h)
//   atr, apdu XX ...: the processor card in the slot (tools/processor_card_commands.h)
//   smwa-personalize, smwa-verify, smwa-id, smwa-value, smwa-add: a secure-memory card of the SMWA
//                   application (tools/smwa_commands.h)
//   purse-format, purse-add, purse-value, purse-id: the purse application on a two-wire or
//                   three-wire card (tools/purse_commands.h)
//   mifare-read, mifare-init, mifare-credit, mifare-debit: a MIFARE card in the field, DLE mode
//                   (tools/mifare_commands.h)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "link/brevon.h"
#include "tools/command_line_text.h"
#include "tools/memory_card_commands.h"
#include "tools/processor_card_commands.h"
#include "tools/mifare_commands.h"
#include "tools/purse_commands.h"
#include "tools/smwa_commands.h"

namespace {

struct Options {
  int com = 1;
  int address = 0;
  int baud = 19200;
  int flags = 0;
  int timeoutMs = 1000;
};

int Usage() {
  std::fprintf(stderr,
               "usage: ccdtool [--com N] [--address A] [--baud B] [--dle] [--async] [--timeout MS] "
               "status | send XX ... | card-type | 2w-psc XX XX XX | 2w-read ADDR COUNT | 2w-write ADDR XX ... | "
               "mifare-read UID BLOCK | mifare-init|mifare-credit|mifare-debit UID BLOCK N (--dle) | "
               "atr | apdu XX XX XX XX [XX ...] | smwa-personalize NUMBER ISSUE NAME VALUE | smwa-verify | "
               "smwa-id | smwa-value | smwa-add AMOUNT | purse-format NAME TEXT | purse-add AMOUNT | purse-value | "
               "purse-id\n");
  return 2;
}

// Sends `payload` and prints the answer; waits for it on an asynchronous channel.
int Exchange(const Options& options, int handle, std::vector<uint8_t> payload) {
  uint8_t buffer[1100] = {};
  std::memcpy(buffer, payload.data(), payload.size());
  int length = static_cast<int>(payload.size());
  PrintBytes("request:", buffer, length);
  int rc = ICC_Transmit(handle, buffer, &length, options.timeoutMs);
  if (rc == 0 && ICC_GetChannelProto(handle) == 1) {
    while ((rc = ICC_GetResponse(handle, buffer)) == 0) {
      struct timespec pause = {0, 2000000};
      nanosleep(&pause, nullptr);
    }
    length = rc > 0 ? rc : 0;
    rc = rc > 0 ? 0 : rc;
  }
  if (rc < 0) {
    std::printf("failed: %d\n", rc);
    return 1;
  }
  PrintBytes("answer: ", buffer, length);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string flag = argv[i];
    auto value = [&]() { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (flag == "--com") options.com = value();
    else if (flag == "--address") options.address = value();
    else if (flag == "--baud") options.baud = value();
    else if (flag == "--timeout") options.timeoutMs = value();
    else if (flag == "--dle") options.flags |= BREVON_FLAG_DLE;
    else if (flag == "--async") options.flags |= BREVON_FLAG_ASYNC;
    else return Usage();
  }
  if (i >= argc) return Usage();
  std::string command = argv[i++];
  std::vector<uint8_t> payload;
  bool dle = (options.flags & BREVON_FLAG_DLE) != 0;
  if (IsMemoryCardCommand(command) || IsMifareCommand(command) || IsProcessorCardCommand(command) ||
      IsSmwaCommand(command) || IsPurseCommand(command)) {
    const std::vector<std::string> arguments(argv + i, argv + argc);
    const int handle = ICC_OpenChannel(options.address, options.com, options.baud, options.flags);
    if (handle < 0) {
      std::printf("ICC_OpenChannel(COM%d, reader %d): %d\n", options.com, options.address, handle);
      return 1;
    }
    int rc;
    if (IsMifareCommand(command)) {
      rc = RunMifareCommand(handle, command, arguments, options.timeoutMs);
    } else if (IsProcessorCardCommand(command)) {
      rc = RunProcessorCardCommand(handle, command, arguments, options.timeoutMs);
    } else if (IsSmwaCommand(command)) {
      rc = RunSmwaCommand(handle, command, arguments);
    } else if (IsPurseCommand(command)) {
      rc = RunPurseCommand(handle, command, arguments, options.timeoutMs);
    } else {
      rc = RunMemoryCardCommand(handle, command, arguments, options.timeoutMs);
    }
    ICC_CloseChannel(handle);
    return rc == 2 ? Usage() : rc;
  }
  if (command == "status") {
    payload = dle ? std::vector<uint8_t>{0x04, 0x00} : std::vector<uint8_t>{0x04};
  } else if (command == "send") {
    for (; i < argc; ++i) payload.push_back(static_cast<uint8_t>(std::strtoul(argv[i], nullptr, 16)));
    if (payload.empty()) return Usage();
  } else {
    return Usage();
  }
  int handle = ICC_OpenChannel(options.address, options.com, options.baud, options.flags);
  if (handle < 0) {
    std::printf("ICC_OpenChannel(COM%d, reader %d): %d\n", options.com, options.address, handle);
    return 1;
  }
  std::printf("COM%d reader %d, %s mode, %s channel (handle 0x%X)\n", options.com, options.address,
              dle ? "DLE" : "packet", (options.flags & BREVON_FLAG_ASYNC) ? "asynchronous" : "synchronous", handle);
  int rc = Exchange(options, handle, payload);
  ICC_CloseChannel(handle);
  return rc;
}
