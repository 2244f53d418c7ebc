#pragma once

// The largest single allocation a piece of code asks for, measured by taking
// over malloc, calloc and realloc of the whole test program: a bound on memory
// is checked by the request that never happens, not by the time it would take.
// Include this header in exactly one source file of a test program. Under
// AddressSanitizer, which owns the allocator, the probe reports nothing
// (Available() is false) and the checks that need it are skipped.

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QV_ALLOCATION_PROBE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define QV_ALLOCATION_PROBE 0
#endif
#endif
#ifndef QV_ALLOCATION_PROBE
#define QV_ALLOCATION_PROBE 1
#endif

namespace qorvalin::testing {

inline std::atomic<std::size_t> largest_allocation{0};

inline void NoteAllocation(std::size_t size) {
  std::size_t seen = largest_allocation.load(std::memory_order_relaxed);
  while (size > seen && !largest_allocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

// Largest allocation asked for while `work` ran (by any thread).
template <typename Work>
std::size_t LargestAllocationDuring(Work&& work) {
  largest_allocation.store(0);
  work();
  return largest_allocation.load();
}

inline constexpr bool AllocationProbeAvailable() { return QV_ALLOCATION_PROBE != 0; }

}  // namespace qorvalin::testing

#if QV_ALLOCATION_PROBE
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t size) {
  qorvalin::testing::NoteAllocation(size);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  qorvalin::testing::NoteAllocation(count * size);
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  qorvalin::testing::NoteAllocation(size);
  return __libc_realloc(block, size);
}
}
#endif
