// The last device error of each serial port's open, kept for brevon_last_open_error.
#pragma once
#include <string>

namespace brevon {

// Records the outcome of opening the device of `port`: 0 or the system error, and its path.
void RecordOpenResult(int port, int error, const std::string& device);

}  // namespace brevon
