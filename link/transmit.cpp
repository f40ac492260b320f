// The request exports: queue a command, wait for or collect its answer, ask a channel's state,
// and drive the port's modem lines.
#include <climits>
#include <cstring>

#include "link/brevon.h"
#include "link/channel.h"
#include "link/channel_table.h"
#include "link/framing.h"
#include "link/request_handoff.h"
#include "link/trace.h"
#include "platform/clock.h"

using namespace brevon;

namespace {

bool DeadlinePassed(const ChannelRecord* record) {
  return platform::TickPassed(record->request.deadline.load(std::memory_order_relaxed), platform::TickCount());
}

// A time-out as the deadline arithmetic takes it: negative is 0 (the answer must be there at
// once) and the longest is a little under half the tick count's range, so a deadline is always
// seen as lying ahead of the moment it was set.
int ClampTimeout(int timeoutMs) {
  constexpr int kLongest = INT_MAX / 2;
  return timeoutMs < 0 ? 0 : (timeoutMs > kLongest ? kLongest : timeoutMs);
}

// Builds the frame of the mode into txBuffer. False when the payload does not fit the frame.
bool BuildFrame(ChannelRecord* record, int handle, const uint8_t* payload, int n) {
  RequestSlot& request = record->request;
  if (record->DleMode()) {
    if (!IsDlePayload(payload, n)) return false;
    request.txSequence = record->wire.sequence.load(std::memory_order_relaxed);
    request.txLength = BuildDleFrame(request.txSequence, payload, n, request.txBuffer);
  } else {
    if (n > kMaxPacketPayload) return false;
    request.txLength = BuildPacketFrame(static_cast<uint8_t>(HandleAddress(handle)),
                                        Link().pcId.load(std::memory_order_relaxed),
                                        record->wire.sequence.load(std::memory_order_relaxed), payload, n,
                                        request.txBuffer);
  }
  return true;
}

// Hands the settled answer in rxBuffer to the caller. DLE mode: [status][n][n bytes], returns
// n + 2. Packet mode: the packet's data when its sequence is the request's (returns its length and
// advances the sequence), else BREVON_E_SEQUENCE.
int TakeAnswer(ChannelRecord* record, uint8_t* out) {
  record->wire.resyncState.store(kInStep, std::memory_order_relaxed);
  const uint8_t* rx = record->request.rxBuffer;
  if (record->DleMode()) {
    int n = rx[2];
    std::memcpy(out, rx + 1, static_cast<size_t>(n) + 2);
    return n + 2;
  }
  if (rx[3] != record->wire.sequence.load(std::memory_order_relaxed)) return BREVON_E_SEQUENCE;
  int n = rx[4];
  std::memcpy(out, rx + 5, static_cast<size_t>(n));
  record->wire.sequence.fetch_add(1, std::memory_order_relaxed);
  return n;
}

// A request given up by its caller (time-out or deadline). In packet mode its sequence number is
// retired: the reader may still answer it, and that late answer must fail the next request's
// sequence check instead of passing for its answer. DLE mode needs nothing: the sequence follows
// the frames the reader answered.
void DropRequest(ChannelRecord* record) {
  record->wire.awaitingAnswer.store(kNotAwaited, std::memory_order_relaxed);
  record->wire.resyncState.store(kAfterFailure, std::memory_order_relaxed);
  if (!record->DleMode()) record->wire.sequence.fetch_add(1, std::memory_order_relaxed);
  record->request.answerState.store(kAnswerPending, std::memory_order_relaxed);
  record->request.busy.store(0, std::memory_order_release);
}

// Takes the channel for one request: one compare-and-swap, so two callers can never both own it.
bool TakeChannel(ChannelRecord* record) {
  int32_t free = 0;
  return record->request.busy.compare_exchange_strong(free, 1, std::memory_order_acq_rel);
}

}  // namespace

extern "C" {

int ICC_Transmit(int handle, uint8_t *data, int *length, int timeoutMs) {
  ChannelRef ref(handle);
  ChannelRecord* record = ref.get();
  Trace(record, "ICC_TRANSMIT");
  if (!record) return BREVON_E_NO_CHANNEL;
  if (record->request.busy.load(std::memory_order_acquire)) {
    Trace(record, "<BUSY>");
    return BREVON_E_BUSY;
  }
  if (!RegisterCheck(record, handle)) return BREVON_E_NO_CHANNEL;
  if (!data || !length) return BREVON_E_EMPTY;
  if (*length > kMaxCommand) {
    Trace(record, "SIZE > 1024 na ICC_TRANSMIT");
    return BREVON_E_TOO_LONG;
  }
  if (*length <= 0) {
    Trace(record, "SIZE <=0 na ICC_TRANSMIT");
    return BREVON_E_EMPTY;
  }
  if (!record->HasPort()) return BREVON_E_NO_ANSWER;
  if (!TakeChannel(record)) {
    Trace(record, "<BUSY>");
    return BREVON_E_BUSY;
  }
  int n = *length;
  timeoutMs = ClampTimeout(timeoutMs);
  // The frame is built before anything changes, so a refusal leaves the channel as it was.
  ReclaimTxBuffer(record);
  if (!BuildFrame(record, handle, data, n)) {
    record->request.busy.store(0, std::memory_order_release);
    Trace(record, "SIZE > FRAME na ICC_TRANSMIT");
    return BREVON_E_TOO_LONG;
  }
  *length = 0;
  uint32_t start = platform::TickCount();
  record->request.deadline.store(start + static_cast<uint32_t>(timeoutMs), std::memory_order_relaxed);
  record->wire.awaitingAnswer.store(kNotAwaited, std::memory_order_relaxed);
  QueueRequest(record);

  if (record->settings.asynchronous) {
    record->request.deadline.store(platform::TickCount() + static_cast<uint32_t>(timeoutMs),
                                   std::memory_order_relaxed);
    return BREVON_OK;
  }
  // Wait for the link to settle the answer state: woken the moment it changes, or by a close.
  int32_t state;
  while ((state = SettledState(record)) == kAnswerPending) {
    if (record->closing.load(std::memory_order_acquire)) {
      record->request.busy.store(0, std::memory_order_release);
      return BREVON_E_NO_CHANNEL;
    }
    int elapsed = static_cast<int>(platform::TickCount() - start);
    if (elapsed > timeoutMs) {
      DropRequest(record);
      return BREVON_E_NO_ANSWER;
    }
    platform::WaitWhileEqual(record->request.answerState, kAnswerPending, timeoutMs - elapsed + 1);
  }
  record->wire.awaitingAnswer.store(kNotAwaited, std::memory_order_relaxed);
  record->request.busy.store(0, std::memory_order_release);
  if (state < 0) {
    Trace(record, "DATA_FAIL");
    record->wire.resyncState.store(kAfterFailure, std::memory_order_relaxed);
    return BREVON_E_GAVE_UP;
  }
  Trace(record, "DATA_OK");
  if (record->DleMode()) {
    if (record->request.rxBuffer[1] != 0) Trace(record, "ERRO ***************");
    int answered = TakeAnswer(record, data);
    *length = answered;
    return answered;
  }
  int answered = TakeAnswer(record, data);
  if (answered < 0) return answered;
  *length = answered;
  return BREVON_OK;
}

int ICC_GetResponse(int handle, uint8_t *buffer) {
  ChannelRef ref(handle);
  ChannelRecord* record = ref.get();
  if (!record) return BREVON_E_NO_CHANNEL;
  if (!record->settings.asynchronous) return BREVON_E_SYNCHRONOUS;
  RequestSlot& request = record->request;
  int32_t state = SettledState(record);
  if (state > 0) {
    if (!RegisterCheck(record, handle)) return BREVON_E_NO_CHANNEL;
    if (!buffer) return BREVON_E_EMPTY;
    int result;
    if (record->DleMode() && request.rxBuffer[0] != record->wire.sequence.load(std::memory_order_relaxed)) {
      // An answer for another request: it is dropped, so the channel does not stay busy forever.
      result = BREVON_E_DLE_SEQUENCE;
    } else {
      result = TakeAnswer(record, buffer);
    }
    record->wire.resyncState.store(kInStep, std::memory_order_relaxed);
    request.answerState.store(kAnswerPending, std::memory_order_relaxed);
    request.busy.store(0, std::memory_order_release);
    return result;
  }
  if (DeadlinePassed(record)) {
    if (request.busy.load(std::memory_order_acquire))
      DropRequest(record);
    else
      request.answerState.store(kAnswerPending, std::memory_order_relaxed);
    return BREVON_E_NO_ANSWER;
  }
  return state < 0 ? BREVON_E_SEQUENCE : BREVON_OK;
}

int ICC_GetChannelStatus(int handle) {
  ChannelRef ref(handle);
  ChannelRecord* record = ref.get();
  if (!record) return BREVON_E_NOT_OPEN;
  bool busy = record->request.busy.load(std::memory_order_acquire) != 0;
  int32_t state = SettledState(record);
  if (busy && state == kAnswerPending && DeadlinePassed(record)) {
    DropRequest(record);
    return BREVON_STATUS_TIMED_OUT;
  }
  // The answer state is read before the awaited flag: the receiver lowers the flag first.
  bool awaiting = record->wire.awaitingAnswer.load(std::memory_order_acquire) != kNotAwaited;
  return (busy ? BREVON_STATUS_OUTSTANDING : 0) | (state != kAnswerPending ? BREVON_STATUS_SETTLED : 0) |
         (awaiting ? BREVON_STATUS_AWAITED : 0);
}

int ICC_GetChannelProto(int handle) {
  ChannelRef ref(handle);
  if (!ref) return BREVON_E_NOT_OPEN;
  return ref->settings.asynchronous ? 1 : 0;
}

int ICC_SetBits(int handle, int function) {
  ChannelRef ref(handle);
  ChannelRecord* record = ref.get();
  if (!record || !record->HasPort()) return BREVON_E_NOT_OPEN;
  if (int err = record->comm->port->SetFunction(function)) TraceF(record, "ICC_SetBits: erro=%ld", static_cast<long>(err));
  return 1;
}

int ICC_GetBits(int handle) {
  ChannelRef ref(handle);
  ChannelRecord* record = ref.get();
  if (!record || !record->HasPort()) return 0;
  int bits = 0;
  if (int err = record->comm->port->ModemStatus(&bits)) {
    TraceF(record, "ICC_GetBits: erro=%ld", static_cast<long>(err));
    return 0;
  }
  TraceF(record, "ICC_GetBits: rc=%08X", bits);
  return bits;
}

}  // extern "C"
