#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

// The small scrambled state files the sibling tools read. Each holds the raw
// bytes of one scrambled text: no line end, no byte-order mark. A failed write
// (missing folder, no permission) is ignored by the callers, so each function
// just reports it.
namespace qorvalin::appfiles {

// DataFolder/ts.ini: today's date (style 0, date only) scrambled with HeartbeatKey.
bool WriteDataHeartbeat(const std::filesystem::path& data_folder);

// ConfigRoot/ts.ini: today's date scrambled with StateKey.
bool WriteConfigHeartbeat(const std::filesystem::path& config_root);

// Both heartbeat files, one after the other (the keep-alive tick).
bool WriteHeartbeat(const std::filesystem::path& data_folder, const std::filesystem::path& config_root);

// ConfigRoot/bdwsd.ini: the version's record (may be empty) scrambled with StateKey.
bool WriteRecordFile(const std::filesystem::path& config_root, std::string_view version_record);

// ConfigRoot/bbh.ini: the file version scrambled with StateKey.
bool WriteVersionFile(const std::filesystem::path& config_root, std::string_view file_version);

// Runs file jobs one after the other on a thread of its own, in the order they
// were posted, so a window never waits for the disk (each write syncs the file).
class FileJobQueue {
 public:
  FileJobQueue();
  // Finishes every posted job, then stops.
  ~FileJobQueue();
  FileJobQueue(const FileJobQueue&) = delete;
  FileJobQueue& operator=(const FileJobQueue&) = delete;

  void Post(std::function<void()> job);

  // Returns once every job posted before the call has run.
  void Flush();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace qorvalin::appfiles
