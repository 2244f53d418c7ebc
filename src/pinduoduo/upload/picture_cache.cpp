/*
 * Keeps downloaded pictures in a byte-bounded least-recently-used store under one mutex. order_
 * lists entries newest first, index_ maps each address to its list node, and held_ sums the kept
 * sizes. Find moves a hit to the front, and Put adds each new entry at the front. Trim drops
 * entries from the back until held_ fits max_bytes_.
 */
#include "pinduoduo/upload/picture_cache.h"

namespace qorvalin::pinduoduo {

void PictureCache::Put(std::string_view address, std::string bytes) {
  if (bytes.empty() || bytes.size() > max_bytes_) return;
  auto kept = std::make_shared<const std::string>(std::move(bytes));
  std::lock_guard lock(mutex_);
  // A second Put for the same address replaces the old bytes, taking their size out of held_
  // before the new size is added.
  if (auto found = index_.find(std::string(address)); found != index_.end()) {
    held_ -= found->second->bytes->size();
    order_.erase(found->second);
    index_.erase(found);
  }
  held_ += kept->size();
  order_.push_front({std::string(address), std::move(kept)});
  index_.emplace(order_.front().address, order_.begin());
  Trim();
}

PictureCache::Bytes PictureCache::Find(std::string_view address) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(std::string(address));
  if (found == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, found->second);
  return found->second->bytes;
}

std::size_t PictureCache::bytes() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t PictureCache::size() const {
  std::lock_guard lock(mutex_);
  return index_.size();
}

// Runs with mutex_ already held by Put.
void PictureCache::Trim() {
  while (held_ > max_bytes_ && !order_.empty()) {
    held_ -= order_.back().bytes->size();
    index_.erase(order_.back().address);
    order_.pop_back();
  }
}

}  // namespace qorvalin::pinduoduo
