/*
 * Starts the thread first, then requests maximum SCHED_FIFO priority; pthread_setschedparam's
 * result is ignored, so a refusal leaves normal scheduling.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

std::thread StartHighPriorityThread(std::function<void()> body) {
  std::thread thread(std::move(body));
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
  return thread;
}

}  // namespace platform
