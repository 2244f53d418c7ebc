#include "json/json_value.h"

#include <atomic>
#include <cstdlib>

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

// Every block starts with one word naming the chunk it was cut from, or
// nullptr for a block allocated on its own.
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

void Release(Chunk* chunk, std::int64_t count) noexcept {
  if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
    QV_NODE_UNPOISON(chunk, kNodeChunkBytes);
    chunk->~Chunk();
    std::free(chunk);
    g_chunks.fetch_sub(1, std::memory_order_relaxed);
  }
}

struct ThreadChunk {
  Chunk* chunk = nullptr;
  char* next = nullptr;
  char* end = nullptr;
  std::int64_t cut = 0;  // blocks cut from `chunk`
  int batches = 0;
  bool gone = false;     // the thread is ending: no more cutting

  ~ThreadChunk() {
    Leave();
    gone = true;
  }

  void Leave() noexcept {
    if (chunk) Release(chunk, kOpen - cut);
    chunk = nullptr;
    next = end = nullptr;
    cut = 0;
  }

  // A fresh chunk, or false when none could be had (the caller allocates alone).
  bool Refill() noexcept {
    Leave();
    void* memory = std::malloc(kNodeChunkBytes);
    if (!memory) return false;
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

void* Alone(std::size_t bytes) {
  void* memory = std::malloc(kHeader + bytes);
  if (!memory) throw std::bad_alloc();
  *static_cast<Chunk**>(memory) = nullptr;
  return static_cast<char*>(memory) + kHeader;
}

}  // namespace

namespace detail {

void* AllocateNode(std::size_t bytes) {
  ThreadChunk& t = t_chunk;
  if (t.batches == 0 || t.gone || bytes > kLargestCut) return Alone(bytes);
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
  Chunk* chunk = *reinterpret_cast<Chunk**>(start);
  if (!chunk) {
    std::free(start);
    return;
  }
  QV_NODE_POISON(start, kHeader + (bytes + 7) / 8 * 8);
  Release(chunk, 1);
}

std::int64_t NodeChunksInUse() noexcept { return g_chunks.load(std::memory_order_relaxed); }

}  // namespace detail

NodeBatch::NodeBatch() noexcept { ++t_chunk.batches; }

NodeBatch::~NodeBatch() { --t_chunk.batches; }

}  // namespace qorvalin::json
