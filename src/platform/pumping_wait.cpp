#include "platform/pumping_wait.h"

#include <condition_variable>
#include <mutex>

namespace qorvalin::platform {

bool PumpingWait(std::chrono::milliseconds duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  if (duration.count() <= 0) return true;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Nothing but a stop ends this wait early; the stop token wakes it.
  wake.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace qorvalin::platform
