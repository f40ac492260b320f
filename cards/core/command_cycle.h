// The command cycle: the one sequence of link calls that every card export runs.
//
//   1. ask the channel's status;  a timed-out command (or no channel): -1
//   2. a command outstanding and answered: collect the answer and parse it (an asynchronous
//      channel's later call), without checking arguments or sending anything
//   3. a command outstanding, not answered yet: 0
//   4. check the arguments and build the packet (the family's builder), transmit it
//   5. asynchronous channel: 0, the caller calls the same export again until it is not 0
//   6. synchronous channel: parse the answer at once
//
// Families give the packet builder, what to look for in the answer and how to turn the parse into
// their result; the cycle is written here once.
#pragma once
#include <cstdint>

#include "cards/core/answer_parser.h"
#include "cards/core/packet_builder.h"
#include "cards/core/result_codes.h"
#include "link/brevon.h"

namespace caldrenix {

// The port byte of a channel handle: 32 and above name a PC/SC reader.
inline bool IsPcscChannel(int channel) { return (channel & 0xFF) >= 32; }

// Where a parsed answer came from: the transmit of a synchronous channel, or a later call that
// collected it on an asynchronous channel.
enum class AnswerPath { kSynchronous, kCollected };

// What the parse looks for and where it delivers. When `output` is given without `outputLength`,
// the cycle supplies a length of its own, so the data always reaches `output`.
struct WantedAnswer {
  int type = 0;
  uint8_t* output = nullptr;
  int* outputLength = nullptr;
  int outputCapacity = 0;
  int recordIndex = 0;
};

// The parsed answer as the family's post-processing sees it.
struct ParsedAnswer {
  uint8_t* bytes;  // the answer (ParseAnswer may have rewritten it)
  int length;      // as received
  int result;      // ParseAnswer's result
  AnswerPath path;
};

// The post-processing of families that take the parser's result as it is.
inline int ParserResult(const ParsedAnswer& answer) { return answer.result; }

// Runs one cycle on `channel`. `build(PacketBuffer& packet, int* length)` checks the arguments and
// builds the packet; it returns 0 when the packet is ready, else the code the call returns without
// sending anything. `finish(const ParsedAnswer&)` gives the call's result from the parse.
//
// A collected answer that the link reports as failed is returned as the link's code (-1 its
// deadline passed, -3 the link gave up or it came out of sequence): returning 0 there would make
// a caller that polls until the result is not 0 send the command again, forever on a dead reader.
template <typename Build, typename Finish>
int RunCommandCycle(int channel, int timeoutMs, const WantedAnswer& wanted, Build&& build, Finish&& finish) {
  PacketBuffer packet;
  int ownLength = 0;
  int* outputLength = wanted.outputLength ? wanted.outputLength : (wanted.output ? &ownLength : nullptr);
  auto parse = [&](int length, AnswerPath path) {
    int result = ParseAnswer(channel, packet, length, wanted.type, wanted.output, outputLength, wanted.recordIndex,
                             wanted.outputCapacity);
    return finish(ParsedAnswer{packet, length, result, path});
  };

  const int status = ICC_GetChannelStatus(channel);
  if (status & BREVON_STATUS_TIMED_OUT) return kTimedOut;  // also -1, no channel: all its bits are set
  constexpr int kAnswered = BREVON_STATUS_OUTSTANDING | BREVON_STATUS_SETTLED;
  if ((status & kAnswered) == kAnswered) {
    const int n = ICC_GetResponse(channel, packet);
    if (n <= 0) return n;
    return parse(n, AnswerPath::kCollected);
  }
  if (status & BREVON_STATUS_OUTSTANDING) return 0;

  int length = 0;
  if (int refused = build(packet, &length); refused != 0) return refused;
  const int sent = ICC_Transmit(channel, packet, &length, timeoutMs);
  if (sent != 0) return sent;  // link failures, or a DLE-mode answer length, pass on unchanged
  if (ICC_GetChannelProto(channel) == 1) return 0;
  return parse(length, AnswerPath::kSynchronous);
}

// A cycle for the one-byte packet [code], parsed for a record of type `code` into `output` (may be
// null; else it holds `outputCapacity` bytes). Returns the parser's result or the cycle's code.
int SendSimpleCommand(int channel, int code, uint8_t* output, int timeoutMs, int outputCapacity = kAnswerOutputSize);

}  // namespace caldrenix
