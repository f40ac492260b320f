// A stand-in for the link library under the card library: the nine link exports the card library
// calls, answering from the fuzzer's input as a reader would hand the answers over.
//
// What each export takes from the input, in the order the card library calls them:
//   ICC_GetChannelStatus   one byte: the status (mostly 0, the channel is free; also an answer
//                          waiting, a command still under way, a deadline passed, no channel)
//   ICC_Transmit           one byte: the outcome (below 0xC0 an answer, else a link failure
//                          code), then on a synchronous channel the answer
//   ICC_GetResponse        one byte: the outcome (an answer, "not yet", or a failure), then the
//                          answer
//   PCSC_Open              one byte: the result
//   PCSC_Reset             one byte: the outcome, then the answer-to-reset as an answer
//   PCSC_ExchangeAPDU      one byte: the outcome, then the response and status word as an answer
// An answer is a length byte n and n bytes (packet mode: the answer's data; DLE mode: a status
// byte follows the length byte, and [status][n][n bytes] is handed over). Past the input's end an
// answer's bytes read as zeros, the status is 0 and a transmit times out (-1).
//
// The exports check what the real link checks and read every byte the caller says it hands over,
// and write no more than the real link would, so the sanitizer sees a card-library buffer that is
// shorter than it must be.
#pragma once
#include "fuzz/fuzz_input.h"

namespace fuzz {

struct FakeLinkSetup {
  FuzzInput* input = nullptr;
  bool dleMode = false;  // serial channels frame in DLE mode
};

// The input and framing the exports answer from, until the next call.
void SetUpFakeLink(const FakeLinkSetup& setup);

}  // namespace fuzz
