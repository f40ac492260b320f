// The card library's exports against a fake link that answers from the fuzzer's input.
//
//   byte 0   the channel of the run (ChannelFromByte in card_calls.h); bit 3: serial channels
//            frame in DLE mode
//   then up to four calls, each: a byte choosing the export (its row, modulo the number of rows),
//   the export's arguments, and what the link hands over while it runs (fake_link.h)
//
// On an asynchronous channel a call that returns 0 is repeated with the same arguments and
// buffers, as its caller would, a few times. The library's process-wide state is reset before
// every input, so an input always does the same.
#include <cstdint>
#include <span>

#include "fuzz/card_calls.h"
#include "fuzz/fake_link.h"
#include "fuzz/fuzz_input.h"
#include "link/brevon.h"

namespace {

constexpr int kCallsPerInput = 4;
constexpr int kCollectingCalls = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint8_t kind = input.Byte();
  const int channel = fuzz::ChannelFromByte(kind);
  fuzz::SetUpFakeLink({.input = &input, .dleMode = (kind & 0x08) != 0});
  fuzz::ResetCardLibraryState();

  const std::span<const fuzz::ExportCall> calls = fuzz::CardExportCalls();
  for (int i = 0; i < kCallsPerInput && !input.Empty(); ++i) {
    const fuzz::ExportCall& row = calls[input.Byte() % calls.size()];
    fuzz::Call call(input, channel);
    const fuzz::Invoke invoke = row.prepare(call);
    int result = invoke();
    for (int again = 0; result == 0 && (channel & BREVON_HANDLE_ASYNC) && again < kCollectingCalls; ++again) {
      result = invoke();
    }
  }
  fuzz::SetUpFakeLink({});
  return 0;
}
