/*
 * Passes one request at a time between a caller and the record's send thread through
 * record->request. txState guards txBuffer (free, queued, taken), requestCount numbers requests,
 * and answerState with settledFor carries the outcome back. The caller reclaims the buffer, fills
 * it and queues it; the send thread copies it out, then publishes an answer or settles a failure.
 * The send thread drops either one when requestCount no longer equals the number it took.
 * SettledState lets the caller discard a settle left over from an abandoned request.
 */
#include "link/request_handoff.h"

#include <cstring>

namespace brevon {

void ReclaimTxBuffer(ChannelRecord* record) {
  for (;;) {
    int32_t state = record->request.txState.load(std::memory_order_acquire);
    if (state == kTxFree) return;
    if (state == kTxQueued) {
      // A failed exchange means the send thread took the frame meanwhile; the loop then waits for
      // its copy to end.
      if (record->request.txState.compare_exchange_strong(state, kTxFree, std::memory_order_acq_rel)) return;
      continue;
    }
    // The send thread is copying; TakeRequest stores kTxFree and wakes waiters when done.
    platform::WaitWhileEqual(record->request.txState, kTxTaken, 10);
  }
}

void QueueRequest(ChannelRecord* record) {
  // The count is raised before the release store of txState, so a send thread whose exchange sees
  // kTxQueued also reads the new count.
  record->request.requestCount.fetch_add(1, std::memory_order_relaxed);
  record->request.txState.store(kTxQueued, std::memory_order_release);
  record->request.answerState.store(kAnswerPending, std::memory_order_release);
  record->sendEvent.Set();
}

bool TakeRequest(ChannelRecord* record) {
  int32_t expected = kTxQueued;
  if (!record->request.txState.compare_exchange_strong(expected, kTxTaken, std::memory_order_acq_rel)) return false;
  SendThreadState* sender = record->sender.get();
  int length = record->request.txLength;
  // A length outside the buffer becomes 0, so the copy never runs past either buffer and the frame
  // goes out empty.
  if (length < 0 || length > kTxBufferSize) length = 0;
  std::memcpy(sender->frame, record->request.txBuffer, static_cast<size_t>(length));
  sender->frameLength = length;
  sender->frameSequence = record->request.txSequence;
  sender->request = record->request.requestCount.load(std::memory_order_relaxed);
  // The buffer is freed right after the copy, so the caller can refill it while the frame is sent.
  record->request.txState.store(kTxFree, std::memory_order_release);
  platform::WakeWaiters(record->request.txState);
  return true;
}

void PublishAnswer(ChannelRecord* record, int length) {
  SendThreadState* sender = record->sender.get();
  // Example: the thread took request 7, and the caller gave up and queued 8; the answer to 7 is
  // dropped rather than written into rxBuffer for 8.
  if (record->request.requestCount.load(std::memory_order_relaxed) != sender->request) return;
  if (length < 0 || length > kRxBufferSize) return;
  std::memcpy(record->request.rxBuffer, sender->scratch, static_cast<size_t>(length));
  SettleAnswer(record, sender->request, kAnswerReady);
}

void SettleFailure(ChannelRecord* record) {
  uint32_t request = record->sender->request;
  if (record->request.requestCount.load(std::memory_order_relaxed) != request) return;
  // settledFor is stored before the state changes, so a caller that sees the settled state can
  // tell which request it belongs to.
  record->request.settledFor.store(request, std::memory_order_release);
  int32_t unsettled = kAnswerPending;
  if (record->request.answerState.compare_exchange_strong(unsettled, kAnswerGaveUp, std::memory_order_acq_rel))
    platform::WakeWaiters(record->request.answerState);
}

int32_t SettledState(ChannelRecord* record) {
  RequestSlot& request = record->request;
  int32_t state = request.answerState.load(std::memory_order_acquire);
  if (state == kAnswerPending) return state;
  if (request.settledFor.load(std::memory_order_acquire) == request.requestCount.load(std::memory_order_relaxed))
    return state;
  // A settle meant for a request given up earlier: withdraw it, unless the right one replaced it.
  request.answerState.compare_exchange_strong(state, kAnswerPending, std::memory_order_acq_rel);
  // Re-reads after the exchange, which sees either kAnswerPending or a newer settle.
  return SettledState(record);
}

}  // namespace brevon
