// Counts the heap calls (allocations and frees) that a thread makes while its counting is on, for
// benchmarks of paths that must make none while other threads (drivers, mixers) allocate as they
// please. It replaces the global allocation functions, so exactly one file of a program includes
// it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace Bench {

inline thread_local bool countingHeapCalls = false;
inline std::atomic<long> heapCalls{0};

}  // namespace Bench

// The replacement pair allocates with malloc, so free is the matching release.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (Bench::countingHeapCalls) ++Bench::heapCalls;
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  if (Bench::countingHeapCalls && block != nullptr) ++Bench::heapCalls;
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
