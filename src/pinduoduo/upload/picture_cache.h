#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// Pictures downloaded for one purpose and kept for the next: the check before
// an upload fetches every main picture once, and the upload that follows takes
// them from here instead of downloading them again. Bounded in memory: past
// the bound the pictures used longest ago go first.
namespace qorvalin::pinduoduo {

inline constexpr std::size_t kDefaultPictureCacheBytes = 64u << 20;

class PictureCache {
 public:
  using Bytes = std::shared_ptr<const std::string>;

  explicit PictureCache(std::size_t max_bytes = kDefaultPictureCacheBytes) : max_bytes_(max_bytes) {}

  // Keeps a download under its address (as the picture job names it). Empty
  // bytes (a failed download) and a picture larger than the whole bound are
  // not kept. Any thread.
  void Put(std::string_view address, std::string bytes);
  // The bytes kept for the address; nullptr when none. Any thread.
  Bytes Find(std::string_view address);

  std::size_t bytes() const;
  std::size_t size() const;

 private:
  struct Entry {
    std::string address;
    Bytes bytes;
  };

  void Trim();

  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t held_ = 0;
};

}  // namespace qorvalin::pinduoduo
