/*
 * Writes the scrambled heartbeat, record and version files, and runs file work on a background
 * queue. Each writer scrambles its text with a key from scrambler_keys.h and hands the result to
 * platform::WriteWholeFile. FileJobQueue lets callers post such writes and wait for them with
 * Flush.
 */
#include "appfiles/state_files.h"

#include "appfiles/text_scrambler.h"
#include "platform/file_io.h"
#include "platform/time_text.h"

namespace qorvalin::appfiles {

namespace {

std::string TodayText() { return platform::TimeToText(std::nullopt, 0, 1); }

bool WriteScrambled(const std::filesystem::path& file, std::string_view text, std::string_view key) {
  return platform::WriteWholeFile(file, Scramble(text, key));
}

}  // namespace

bool WriteDataHeartbeat(const std::filesystem::path& data_folder) {
  return WriteScrambled(data_folder / "ts.ini", TodayText(), HeartbeatKey);
}

bool WriteConfigHeartbeat(const std::filesystem::path& config_root) {
  return WriteScrambled(config_root / "ts.ini", TodayText(), StateKey);
}

bool WriteHeartbeat(const std::filesystem::path& data_folder, const std::filesystem::path& config_root) {
  // Both results are taken first, so the ConfigRoot file is written even when the DataFolder write
  // fails.
  const bool data_ok = WriteDataHeartbeat(data_folder);
  const bool config_ok = WriteConfigHeartbeat(config_root);
  return data_ok && config_ok;
}

bool WriteRecordFile(const std::filesystem::path& config_root, std::string_view version_record) {
  return WriteScrambled(config_root / "bdwsd.ini", version_record, StateKey);
}

bool WriteVersionFile(const std::filesystem::path& config_root, std::string_view file_version) {
  return WriteScrambled(config_root / "bbh.ini", file_version, StateKey);
}

}  // namespace qorvalin::appfiles

namespace qorvalin::appfiles {

FileJobQueue::FileJobQueue() {
  // worker_ is the last member, so the mutex, condition variable and queue exist before the thread
  // starts.
  worker_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      // The worker leaves only when closing and the queue is empty, so the destructor waits for
      // every queued job.
      if (jobs_.empty()) return;  // closing, nothing left
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // busy_ stays set while the job runs unlocked, so Flush cannot return between the pop and
      // the job's end.
      busy_ = true;
      lock.unlock();
      job();
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  });
}

FileJobQueue::~FileJobQueue() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void FileJobQueue::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void FileJobQueue::Flush() {
  std::unique_lock lock(mutex_);
  // Must not be called from a posted job, because busy_ stays true while that job runs.
  changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

}  // namespace qorvalin::appfiles
