// Link threads: std::thread asking for the highest priority.
#pragma once
#include <functional>
#include <thread>

namespace platform {

// Starts `body` on a new thread and asks for the highest real-time priority for it.
// A refusal (no privilege) is ignored: the thread then runs at normal priority.
std::thread StartHighPriorityThread(std::function<void()> body);

}  // namespace platform
