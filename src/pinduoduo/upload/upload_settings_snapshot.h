#pragma once

#include <memory>
#include <mutex>

#include "pinduoduo/upload/upload_run.h"

namespace qorvalin::pinduoduo {

// The window's settings as the run sees them: the window thread replaces the
// whole value on every control change, the run takes a copy per product. A copy
// is a few hundred bytes, so the lock is held for microseconds and neither side
// ever waits on the other's work.
class UploadSettingsSnapshot {
 public:
  void Set(UploadSettings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
  }
  UploadSettings Get() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }

 private:
  mutable std::mutex mutex_;
  UploadSettings settings_;
};

}  // namespace qorvalin::pinduoduo
