#pragma once

#include <chrono>
#include <stop_token>

namespace qorvalin::platform {

// Waits the given time on a worker thread, returning at once when a stop is
// requested. Windows never freeze during it: runs wait on their own thread,
// never on the window thread. True when the whole time passed, false when the
// wait was cut short by a stop.
bool PumpingWait(std::chrono::milliseconds duration, std::stop_token stop = {});

}  // namespace qorvalin::platform
