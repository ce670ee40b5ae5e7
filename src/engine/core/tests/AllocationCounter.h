// Counts every heap allocation made through the global operator new, for tests and benchmarks
// that check a path allocates nothing. It replaces the global allocation functions, so exactly one
// file of a program includes it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace TestSupport {

inline std::atomic<long long> allocations{0};

inline long long Allocations() { return allocations.load(std::memory_order_relaxed); }

}  // namespace TestSupport

// GCC pairs the inlined standard allocator's calls with these and warns about malloc/free, which
// is what they are built on.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  TestSupport::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
