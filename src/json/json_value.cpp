#include "json/json_value.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

// Under AddressSanitizer a block is marked unusable while it is not handed
// out, so a node used after it was freed is caught inside a chunk as well.
#if defined(__SANITIZE_ADDRESS__)
#define QV_NODE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_NODE_ASAN 1
#endif
#endif
#ifdef QV_NODE_ASAN
#include <sanitizer/asan_interface.h>
#define QV_NODE_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QV_NODE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QV_NODE_POISON(p, n) ((void)(p), (void)(n))
#define QV_NODE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qorvalin::json {
namespace {

// Every block starts with one word naming where it came from: the chunk it
// was cut from, nullptr for a block allocated on its own, or an odd value
// (class << 1 | 1) for a large block of a size class, which a pool may keep.
constexpr std::size_t kHeader = sizeof(void*);

// A chunk counts the blocks still alive in it. While a thread still cuts from
// it the count holds kOpen besides, so frees on other threads cannot bring it
// to zero; the thread takes kOpen less the blocks it cut when it moves on, and
// whichever step makes the count zero returns the chunk.
struct Chunk {
  std::atomic<std::int64_t> live{0};
};
std::atomic<std::int64_t> g_chunks{0};
constexpr std::int64_t kOpen = std::int64_t{1} << 62;
constexpr std::size_t kChunkHead = (sizeof(Chunk) + 15) / 16 * 16;

// Blocks larger than this are allocated on their own even inside a batch, so
// that a chunk is never left mostly empty.
constexpr std::size_t kLargestCut = kNodeChunkBytes / 8;

// Size classes of large blocks while a pool is open: four to each doubling
// from 32 kB, so that a block can be handed out again for a slightly
// different size at most a fifth too large. Larger blocks are never kept.
constexpr int kClasses = 4 * 12;  // up to 64 MB
constexpr std::size_t ClassBytes(int c) { return std::size_t{4u + static_cast<unsigned>(c & 3)} << (13 + c / 4); }
int ClassOf(std::size_t bytes) {
  int c = 0;
  while (c < kClasses && ClassBytes(c) < bytes) ++c;
  return c;  // kClasses: too large to keep
}

// What an open pool keeps for its thread.
struct Spare {
  std::vector<void*> chunks;
  std::array<std::vector<void*>, kClasses> blocks;  // each without its header word
  std::size_t bytes = 0;
};

struct ThreadChunk {
  Chunk* chunk = nullptr;
  char* next = nullptr;
  char* end = nullptr;
  std::int64_t cut = 0;  // blocks cut from `chunk`
  int batches = 0;
  int pools = 0;
  // Frees of blocks of one chunk on this thread are counted here and taken
  // off the chunk's shared counter together: a document is freed in the order
  // it was cut, and one atomic step per block was a large part of freeing it.
  Chunk* freeing = nullptr;
  std::int64_t freed = 0;
  bool gone = false;     // the thread is ending: no more cutting or keeping
  Spare spare;

  ~ThreadChunk() {
    Settle();
    Leave();
    gone = true;
    Drop();
  }

  void Settle() noexcept;

  bool pooling() const noexcept { return pools > 0 && !gone; }

  void Leave() noexcept;

  // Frees what the pool kept.
  void Drop() noexcept {
    for (void* c : spare.chunks) std::free(c);
    spare.chunks.clear();
    for (int c = 0; c < kClasses; ++c) {
      for (void* b : spare.blocks[static_cast<std::size_t>(c)]) {
        QV_NODE_UNPOISON(b, ClassBytes(c));
        std::free(static_cast<char*>(b) - kHeader);
      }
      spare.blocks[static_cast<std::size_t>(c)].clear();
    }
    spare.bytes = 0;
  }

  // True when the pool took the memory (`bytes` long) into its keeping.
  // Vectors of the pool grow outside of it, so a failure to grow just frees.
  template <class List>
  bool Keep(List& list, void* memory, std::size_t bytes) noexcept {
    if (!pooling() || spare.bytes + bytes > kNodePoolBytes) return false;
    try {
      list.push_back(memory);
    } catch (...) {
      return false;
    }
    spare.bytes += bytes;
    return true;
  }

  // A fresh chunk, or false when none could be had (the caller allocates alone).
  bool Refill() noexcept {
    Leave();
    void* memory = nullptr;
    if (!spare.chunks.empty()) {
      memory = spare.chunks.back();
      spare.chunks.pop_back();
      spare.bytes -= kNodeChunkBytes;
    } else {
      memory = std::malloc(kNodeChunkBytes);
      if (!memory) return false;
    }
    g_chunks.fetch_add(1, std::memory_order_relaxed);
    chunk = new (memory) Chunk;
    chunk->live.store(kOpen, std::memory_order_relaxed);
    next = static_cast<char*>(memory) + kChunkHead;
    end = static_cast<char*>(memory) + kNodeChunkBytes;
    QV_NODE_POISON(next, static_cast<std::size_t>(end - next));
    return true;
  }
};

thread_local ThreadChunk t_chunk;

// The chunk's last block is gone: kept by an open pool of the thread that
// freed it, else given back.
void Release(Chunk* chunk, std::int64_t count) noexcept {
  if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
    QV_NODE_UNPOISON(chunk, kNodeChunkBytes);
    chunk->~Chunk();
    g_chunks.fetch_sub(1, std::memory_order_relaxed);
    ThreadChunk& t = t_chunk;
    if (!t.Keep(t.spare.chunks, chunk, kNodeChunkBytes)) std::free(chunk);
  }
}

void ThreadChunk::Settle() noexcept {
  if (freeing) Release(std::exchange(freeing, nullptr), std::exchange(freed, 0));
}

void ThreadChunk::Leave() noexcept {
  if (chunk) Release(chunk, kOpen - cut);
  chunk = nullptr;
  next = end = nullptr;
  cut = 0;
}

void* Alone(std::size_t bytes) {
  void* memory = std::malloc(kHeader + bytes);
  if (!memory) throw std::bad_alloc();
  *static_cast<std::uintptr_t*>(memory) = 0;
  return static_cast<char*>(memory) + kHeader;
}

// A large block while a pool is open: of its size class, kept one when there is.
void* Classed(ThreadChunk& t, std::size_t bytes) {
  const int c = ClassOf(bytes);
  if (c == kClasses) return Alone(bytes);
  auto& list = t.spare.blocks[static_cast<std::size_t>(c)];
  if (!list.empty()) {
    void* block = list.back();
    list.pop_back();
    t.spare.bytes -= ClassBytes(c);
    QV_NODE_UNPOISON(block, ClassBytes(c));
    return block;
  }
  void* memory = std::malloc(kHeader + ClassBytes(c));
  if (!memory) throw std::bad_alloc();
  *static_cast<std::uintptr_t*>(memory) = static_cast<std::uintptr_t>(c) << 1 | 1;
  return static_cast<char*>(memory) + kHeader;
}

}  // namespace

namespace detail {

void* AllocateNode(std::size_t bytes) {
  ThreadChunk& t = t_chunk;
  if (bytes > kLargestCut) return t.pooling() ? Classed(t, bytes) : Alone(bytes);
  if (t.batches == 0 || t.gone) return Alone(bytes);
  const std::size_t size = kHeader + (bytes + 7) / 8 * 8;
  if (static_cast<std::size_t>(t.end - t.next) < size && !t.Refill()) return Alone(bytes);
  char* block = t.next;
  QV_NODE_UNPOISON(block, size);
  t.next += size;
  ++t.cut;
  *reinterpret_cast<Chunk**>(block) = t.chunk;
  return block + kHeader;
}

void FreeNode(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  char* start = static_cast<char*>(block) - kHeader;
  const std::uintptr_t from = *reinterpret_cast<std::uintptr_t*>(start);
  if (from == 0) {
    std::free(start);
    return;
  }
  if (from & 1) {
    const int c = static_cast<int>(from >> 1);
    ThreadChunk& t = t_chunk;
    if (t.Keep(t.spare.blocks[static_cast<std::size_t>(c)], block, ClassBytes(c))) QV_NODE_POISON(block, ClassBytes(c));
    else std::free(start);
    return;
  }
  QV_NODE_POISON(start, kHeader + (bytes + 7) / 8 * 8);
  ThreadChunk& t = t_chunk;
  auto* chunk = reinterpret_cast<Chunk*>(from);
  if (t.gone) {
    Release(chunk, 1);
    return;
  }
  if (t.freeing != chunk) {
    t.Settle();
    t.freeing = chunk;
  }
  ++t.freed;
}

void SettleFrees() noexcept { t_chunk.Settle(); }

std::int64_t NodeChunksInUse() noexcept { return g_chunks.load(std::memory_order_relaxed); }

std::size_t NodePoolBytes() noexcept { return t_chunk.spare.bytes; }

bool NodePoolOpen() noexcept { return t_chunk.pooling(); }

}  // namespace detail

NodeBatch::NodeBatch() noexcept { ++t_chunk.batches; }

NodeBatch::~NodeBatch() { --t_chunk.batches; }

NodePool::NodePool() noexcept { ++t_chunk.pools; }

NodePool::~NodePool() {
  ThreadChunk& t = t_chunk;
  if (t.pools == 1) t.Settle();  // while the pool can still keep the chunk
  if (--t.pools == 0) t.Drop();
}

}  // namespace qorvalin::json
