#include "link/request_handoff.h"

#include <cstring>

namespace brevon {

void ReclaimTxBuffer(ChannelRecord* record) {
  for (;;) {
    int32_t state = record->txState.load(std::memory_order_acquire);
    if (state == kTxFree) return;
    if (state == kTxQueued) {
      if (record->txState.compare_exchange_strong(state, kTxFree, std::memory_order_acq_rel)) return;
      continue;
    }
    platform::WaitWhileEqual(record->txState, kTxTaken, 10);
  }
}

void QueueRequest(ChannelRecord* record) {
  record->requestCount.fetch_add(1, std::memory_order_relaxed);
  record->txState.store(kTxQueued, std::memory_order_release);
  record->answerState.store(0, std::memory_order_release);
  record->sendEvent.Set();
}

bool TakeRequest(ChannelRecord* record) {
  int32_t expected = kTxQueued;
  if (!record->txState.compare_exchange_strong(expected, kTxTaken, std::memory_order_acq_rel)) return false;
  SendThreadState* sender = record->sender.get();
  int length = record->txLength;
  if (length < 0 || length > kTxBufferSize) length = 0;
  std::memcpy(sender->frame, record->txBuffer, static_cast<size_t>(length));
  sender->frameLength = length;
  sender->frameSequence = record->txSequence;
  sender->request = record->requestCount.load(std::memory_order_relaxed);
  record->txState.store(kTxFree, std::memory_order_release);
  platform::WakeWaiters(record->txState);
  return true;
}

void PublishAnswer(ChannelRecord* record, int length) {
  SendThreadState* sender = record->sender.get();
  if (record->requestCount.load(std::memory_order_relaxed) != sender->request) return;
  if (length < 0 || length > kRxBufferSize) return;
  std::memcpy(record->rxBuffer, sender->scratch, static_cast<size_t>(length));
  SettleAnswer(record, 1);
}

void SettleFailure(ChannelRecord* record) {
  if (record->requestCount.load(std::memory_order_relaxed) != record->sender->request) return;
  int32_t unsettled = 0;
  if (record->answerState.compare_exchange_strong(unsettled, -1, std::memory_order_acq_rel))
    platform::WakeWaiters(record->answerState);
}

}  // namespace brevon
