#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The value type behind JsonDoc: nlohmann's JSON with an object that keeps its
// members in insertion order and finds a member in constant time, and whose
// nodes come from NodeAllocator.
namespace qorvalin::json {

namespace detail {
void* AllocateNode(std::size_t bytes);
void FreeNode(void* block, std::size_t bytes) noexcept;
// Chunks currently held by blocks or by a thread cutting from them (for tests).
std::int64_t NodeChunksInUse() noexcept;
// Settles the frees of chunk blocks this thread has counted but not yet
// taken off their chunks (see FreeNode); ReleaseJson calls it when done.
void SettleFrees() noexcept;
// Bytes an open NodePool keeps for this thread, and whether one is open (for tests).
std::size_t NodePoolBytes() noexcept;
bool NodePoolOpen() noexcept;
}  // namespace detail

// Allocator of the document's own blocks (objects, arrays, string nodes and
// the members of objects and arrays). While a NodeBatch is open on a thread,
// the blocks that thread allocates are cut one after another from large
// chunks, each chunk returned whole once the last of its blocks is freed, on
// whatever thread that happens; otherwise each block is an allocation of its
// own. A parsed document is nearly all such blocks, which are made in one go
// and usually freed together: a chunk costs a pointer increment per block
// where the general allocator costs a search and a free list each way.
template <class T>
struct NodeAllocator {
  using value_type = T;
  NodeAllocator() noexcept = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= 8, "node blocks are aligned to 8 bytes");
    if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(detail::AllocateNode(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { detail::FreeNode(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const NodeAllocator<U>&) const noexcept { return true; }
};

// The hash of an object key, for the index of an object and the reader's
// check for repeated keys. Keys are mostly short: up to 16 bytes take two
// loads and a multiplication or two.
inline std::size_t HashKey(std::string_view key) noexcept {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  auto load = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto mix = [](std::uint64_t a, std::uint64_t b) {
    std::uint64_t h = (a ^ (b * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
  };
  const char* p = key.data();
  const std::size_t n = key.size();
  std::uint64_t h = n * kMul;
  if (n > 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) h = mix(h ^ load(p + i), load(p + i + 8));
    h = mix(h ^ load(p + n - 16), load(p + n - 8));
  } else if (n >= 8) {
    h = mix(h ^ load(p), load(p + n - 8));
  } else if (n > 0) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, n);
    h = mix(h, v);
  }
  return static_cast<std::size_t>(h ^ (h >> 32));
}

// Opens batch allocation of nodes on this thread for its lifetime (nestable).
// Only for building a whole document at once: a block made in a batch keeps
// its chunk (up to kNodeChunkBytes) alive until that block is freed too.
class NodeBatch {
 public:
  NodeBatch() noexcept;
  ~NodeBatch();
  NodeBatch(const NodeBatch&) = delete;
  NodeBatch& operator=(const NodeBatch&) = delete;
};

inline constexpr std::size_t kNodeChunkBytes = 256 * 1024;

// Keeps the memory of documents freed on this thread for the documents that
// follow, for its lifetime (nestable; the outermost one drops what was kept).
// Meant for a run that reads document after document on its thread: without
// it each document's memory goes back to the general allocator when the
// document is freed, which hands the larger pieces back to the system, only
// to fault them in again for the next document. While it is open, chunks
// whose last block this thread frees and blocks above kNodeChunkBytes / 8
// that this thread frees are kept, up to kNodePoolBytes in all; a document
// freed on another thread gives its memory back as before.
class NodePool {
 public:
  NodePool() noexcept;
  ~NodePool();
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
};

inline constexpr std::size_t kNodePoolBytes = 64u << 20;

// An insertion-ordered object. Members live in one vector, in order; objects
// of kIndexFrom members or more that are looked up again and again also get a
// hash index of member positions. Their first kScansBeforeIndex lookups scan
// the members (an index costs more than a few scans, and most objects of a
// document are looked up once or never); the next one builds the index,
// which appends then keep up to date. Any removal drops the index, which the
// next lookup rebuilds, so no change can leave it pointing at the wrong
// member. Lookups on a const object count and may build the index too, so
// they are changes in effect: like the document itself, an object is used by
// one thread at a time (JsonDoc documents are; nothing here locks).
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedMap {
 public:
  using key_type = Key;
  using mapped_type = T;
  // Keys are not const inside the vector, so that growing it moves members
  // rather than copying every key; nothing outside this class changes a key.
  using value_type = std::pair<Key, T>;
  using Container = std::vector<value_type, NodeAllocator<value_type>>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using key_compare = std::equal_to<>;

  // Below this many members a straight scan is as fast as hashing the key.
  static constexpr size_type kIndexFrom = 16;
  // Lookups of an object of kIndexFrom members or more that scan before one
  // builds the index: building it costs about as much as a dozen scans.
  static constexpr std::uint32_t kScansBeforeIndex = 8;

  IndexedMap() = default;
  explicit IndexedMap(const Allocator&) {}
  template <class It>
  IndexedMap(It first, It last, const Allocator& = Allocator()) {
    insert(first, last);
  }
  IndexedMap(std::initializer_list<value_type> init, const Allocator& = Allocator()) {
    insert(init.begin(), init.end());
  }
  IndexedMap(const IndexedMap& other) : entries_(other.entries_) {}
  IndexedMap(IndexedMap&& other) noexcept
      : entries_(std::move(other.entries_)), index_(std::move(other.index_)), scans_(std::exchange(other.scans_, 0)) {}
  IndexedMap& operator=(const IndexedMap& other) {
    if (this != &other) {
      entries_ = other.entries_;
      index_.reset();
      scans_ = 0;
    }
    return *this;
  }
  IndexedMap& operator=(IndexedMap&& other) noexcept {
    entries_ = std::move(other.entries_);
    index_ = std::move(other.index_);
    scans_ = std::exchange(other.scans_, 0);
    return *this;
  }
  ~IndexedMap() = default;

  iterator begin() noexcept { return entries_.begin(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator cbegin() const noexcept { return entries_.cbegin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator end() const noexcept { return entries_.end(); }
  const_iterator cend() const noexcept { return entries_.cend(); }
  size_type size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  size_type max_size() const noexcept { return entries_.max_size(); }
  size_type capacity() const noexcept { return entries_.capacity(); }
  void reserve(size_type n) { entries_.reserve(n); }

  void clear() noexcept {
    entries_.clear();
    index_.reset();
    scans_ = 0;
  }

  iterator find(std::string_view key) { return entries_.begin() + static_cast<difference_type>(Position(key)); }
  const_iterator find(std::string_view key) const {
    return entries_.begin() + static_cast<difference_type>(Position(key));
  }
  size_type count(std::string_view key) const { return Position(key) == entries_.size() ? 0 : 1; }

  T& at(std::string_view key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  const T& at(std::string_view key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }

  // An existing member keeps its place and its value; a new one is appended.
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    const std::string_view k(key);
    const size_type at = Position(k);
    if (at != entries_.size()) return {begin() + static_cast<difference_type>(at), false};
    const std::size_t hash = index_ ? HashKey(k) : 0;  // before the key is moved away
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    if (index_) index_->Add(static_cast<std::uint32_t>(entries_.size() - 1), hash);
    return {std::prev(end()), true};
  }

  // Fills an empty object with the members [first, last) as read, moving them
  // in, room for all of them made once. Their keys must be distinct (the
  // reader drops repeats itself).
  template <class It>
  void assign_read(It first, It last) {
    entries_.reserve(static_cast<size_type>(last - first));
    for (; first != last; ++first) entries_.emplace_back(std::move(first->first), std::move(first->second));
  }

  T& operator[](const Key& key) { return emplace(key).first->second; }
  T& operator[](Key&& key) { return emplace(std::move(key)).first->second; }
  template <class K, std::enable_if_t<std::is_convertible_v<K, std::string_view>, int> = 0>
  T& operator[](K&& key) {
    return emplace(Key(std::forward<K>(key))).first->second;
  }
  const T& operator[](std::string_view key) const { return at(key); }

  std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
  std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  // A new member in front of `pos`; the caller makes sure the key is not
  // there yet. Drops the index, as a removal does: positions after it move.
  iterator insert_before(const_iterator pos, Key key, T value) {
    index_.reset();
    return entries_.emplace(pos, std::move(key), std::move(value));
  }

  size_type erase(std::string_view key) {
    auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }
  iterator erase(const_iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator pos) { return erase(const_iterator(pos), std::next(const_iterator(pos))); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto offset = first - entries_.cbegin();
    const auto gone = last - first;
    if (gone == 0) return entries_.begin() + offset;
    index_.reset();
    return entries_.erase(first, last);
  }

  friend bool operator==(const IndexedMap& a, const IndexedMap& b) { return a.entries_ == b.entries_; }
  friend bool operator!=(const IndexedMap& a, const IndexedMap& b) { return !(a == b); }
  friend bool operator<(const IndexedMap& a, const IndexedMap& b) { return a.entries_ < b.entries_; }

  // True when the object currently holds a built index (for tests).
  bool indexed() const noexcept { return static_cast<bool>(index_); }

 private:

  // Open addressing over member positions. A slot holds position + 1 in its
  // low half (0 is free) and the high half of the member's hash in its upper
  // half, so that probing past other members never touches the members or
  // their hashes (in a large object each of those is a cache miss).
  class Index {
   public:
    // An empty index with room for `members` members.
    explicit Index(std::size_t members) {
      std::size_t slot_count = 32;
      while (slot_count < members * 2) slot_count *= 2;
      slots_.assign(slot_count, 0);
      hashes_.reserve(members);
    }

    explicit Index(const Container& entries) : Index(entries.size()) {
      for (std::uint32_t i = 0; i < entries.size(); ++i) Add(i, HashKey(entries[i].first));
    }

    void Add(std::uint32_t position, std::size_t hash) {
      hashes_.push_back(hash);
      if ((hashes_.size()) * 2 > slots_.size()) Grow();
      else Place(position, hash);
    }

    // Position of the key, or entries.size() when it is missing.
    std::size_t Find(const Container& entries, std::string_view key, std::size_t hash) const {
      const std::size_t mask = slots_.size() - 1;
      const std::uint64_t tag = Tag(hash);
      for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const std::uint64_t slot = slots_[s];
        if (slot == 0) return entries.size();
        if ((slot & kTagMask) == tag) {
          const std::size_t at = static_cast<std::uint32_t>(slot) - 1;
          if (entries[at].first == key) return at;
        }
      }
    }

   private:
    static constexpr std::uint64_t kTagMask = 0xFFFFFFFF00000000ULL;
    static std::uint64_t Tag(std::size_t hash) { return static_cast<std::uint64_t>(hash) & kTagMask; }

    void Place(std::uint32_t position, std::size_t hash) {
      const std::size_t mask = slots_.size() - 1;
      std::size_t s = hash & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = Tag(hash) | (static_cast<std::uint64_t>(position) + 1);
    }

    void Grow() {
      slots_.assign(slots_.size() * 2, 0);
      for (std::uint32_t i = 0; i < hashes_.size(); ++i) Place(i, hashes_[i]);
    }

    std::vector<std::uint64_t> slots_;
    std::vector<std::size_t> hashes_;  // per member, in member order, for growing
  };

  size_type Position(std::string_view key) const {
    if (!index_ && entries_.size() >= kIndexFrom && ++scans_ > kScansBeforeIndex)
      index_ = std::make_unique<Index>(entries_);
    if (index_) return index_->Find(entries_, key, HashKey(key));
    for (size_type i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return i;
    return entries_.size();
  }

  Container entries_;
  mutable std::unique_ptr<Index> index_;
  mutable std::uint32_t scans_ = 0;  // lookups that scanned, up to kScansBeforeIndex + 1
};

// The texts of a document, keys included: their bytes come from NodeAllocator
// like the rest of the document, so that a document read in a NodeBatch is
// cut from its chunks (or kept by a NodePool) whole.
using JsonString = std::basic_string<char, std::char_traits<char>, NodeAllocator<char>>;

// A JSON value whose objects are IndexedMaps. Every number the reader makes is
// a double.
using JsonValue = nlohmann::basic_json<IndexedMap, std::vector, JsonString, bool, std::int64_t, std::uint64_t,
                                       double, NodeAllocator>;

// Frees a value's content and leaves it null. nlohmann's own teardown moves
// every value of a tree onto a heap stack of its own before freeing it; this
// frees each container's members in place, depth first, which takes a large
// document apart in about half the time. Below kReleaseDepth levels the rest
// of a subtree is left to nlohmann's teardown, which needs no call stack.
inline void ReleaseJson(JsonValue& value, int depth = 0) {
  constexpr int kReleaseDepth = 64;
  struct Settle {
    bool top;
    ~Settle() {
      if (top) detail::SettleFrees();
    }
  } settle{depth == 0};
  if (depth < kReleaseDepth) {
    if (value.is_object()) {
      auto& members = value.get_ref<JsonValue::object_t&>();
      for (auto& member : members)
        if (member.second.is_structured()) ReleaseJson(member.second, depth + 1);
      members.clear();
    } else if (value.is_array()) {
      auto& items = value.get_ref<JsonValue::array_t&>();
      for (auto& item : items)
        if (item.is_structured()) ReleaseJson(item, depth + 1);
      items.clear();
    }
  }
  value = nullptr;
}

}  // namespace qorvalin::json
