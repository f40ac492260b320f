// The command cycle: the one sequence of link calls that every card export runs.
//
//   1. ask the channel's status;  a timed-out command (or no channel): -1
//   2. a command outstanding and answered: collect the answer and parse it (an asynchronous
//      channel's later call), without checking arguments or sending anything; the parser's
//      result is the call's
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

// What the link steps of one cycle came to: the call's result, or an answer to interpret.
struct LinkStep {
  int result;      // answered: the answer's length; otherwise the call's result
  bool answered;   // an answer of `result` bytes is in the buffer
  bool collected;  // it was collected by a later call on an asynchronous channel
};

// The link steps of every cycle, written once (the card commands and the contactless exchange run
// them): status, collection of an answer that arrived, "still waiting", and the send. `build(int*
// length)` checks the arguments and fills `buffer`; it returns 0 when the packet is ready, else
// the code the call returns without sending anything.
//
// A collected answer that the link reports as failed is returned as the link's code (-1 its
// deadline passed, -3 the link gave up or it came out of sequence): returning 0 there would make
// a caller that polls until the result is not 0 send the command again, forever on a dead reader.
// `timedOut` is what the call returns when the outstanding command's deadline passed (or there is
// no such channel): -1 for most families.
template <typename Build>
LinkStep RunLinkSteps(int channel, uint8_t* buffer, int timeoutMs, Build&& build, int timedOut = kTimedOut) {
  const int status = ICC_GetChannelStatus(channel);
  if (status & BREVON_STATUS_TIMED_OUT) return {timedOut, false, false};  // also no channel: all bits set
  constexpr int kAnswered = BREVON_STATUS_OUTSTANDING | BREVON_STATUS_SETTLED;
  if ((status & kAnswered) == kAnswered) {
    const int n = ICC_GetResponse(channel, buffer);
    return {n, n > 0, true};
  }
  if (status & BREVON_STATUS_OUTSTANDING) return {0, false, false};

  int length = 0;
  if (int refused = build(&length); refused != 0) return {refused, false, false};
  const int sent = ICC_Transmit(channel, buffer, &length, timeoutMs);
  // Link failures, or a DLE-mode answer length, pass on unchanged.
  if (sent != 0) return {sent, false, false};
  if (ICC_GetChannelProto(channel) == 1) return {0, false, false};
  return {length, true, false};
}

// What the parse looks for and where it delivers. When `output` is given without `outputLength`,
// the cycle supplies a length of its own, so the data always reaches `output`.
struct WantedAnswer {
  int type = 0;
  uint8_t* output = nullptr;
  int* outputLength = nullptr;
  int outputCapacity = 0;
  int recordIndex = 0;
  // The result when the outstanding command's deadline passed, or the channel does not exist.
  int timedOut = kTimedOut;
};

// The parsed answer as the family's post-processing sees it.
struct ParsedAnswer {
  uint8_t* bytes;  // the answer (ParseAnswer may have rewritten it)
  int length;      // as received
  int result;      // ParseAnswer's result
};

// The post-processing of families that take the parser's result as it is.
inline int ParserResult(const ParsedAnswer& answer) { return answer.result; }

// Runs one cycle on `channel`. `build(PacketBuffer& packet, int* length)` checks the arguments and
// builds the packet; it returns 0 when the packet is ready, else the code the call returns without
// sending anything. `finish(const ParsedAnswer&)` gives the call's result from the parse.
//
// The cycle owns the rule for collected answers: a later call that collects an answer on an
// asynchronous channel returns the parser's result (an acknowledgement is 1, never 0, which would
// read as "still waiting" and make the caller send again), unless `finish` finds the answer
// failed (a negative result). `finish` still runs there for what it delivers to the caller.
template <typename Build, typename Finish>
int RunCommandCycle(int channel, int timeoutMs, const WantedAnswer& wanted, Build&& build, Finish&& finish) {
  PacketBuffer packet;
  const LinkStep step = RunLinkSteps(
      channel, packet, timeoutMs, [&](int* length) { return build(packet, length); }, wanted.timedOut);
  if (!step.answered) return step.result;

  int ownLength = 0;
  int* outputLength = wanted.outputLength ? wanted.outputLength : (wanted.output ? &ownLength : nullptr);
  const int parsed = ParseAnswer(channel, packet, step.result, wanted.type, wanted.output, outputLength,
                                 wanted.recordIndex, wanted.outputCapacity);
  const int result = finish(ParsedAnswer{packet, step.result, parsed});
  if (step.collected && result >= 0) return parsed;
  return result;
}

// A cycle for the one-byte packet [code], parsed for a record of type `code` into `output` (may be
// null; else it holds `outputCapacity` bytes). Returns the parser's result or the cycle's code.
int SendSimpleCommand(int channel, int code, uint8_t* output, int timeoutMs, int outputCapacity = kAnswerOutputSize);

}  // namespace caldrenix
