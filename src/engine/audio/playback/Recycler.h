// Sounds and emitters come and go every frame (a loop evicted from a full table is made again at
// the next request): their memory is recycled instead of going back to the heap, so that a frame
// in the steady state makes no heap call. Main thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace Audio {

// Blocks of one size, kept on a free list once used; chunks of them are taken from the heap when
// the list is empty and never given back.
template <std::size_t Size, std::size_t Alignment>
class BlockRecycler {
 public:
  static void* Take() {
    if (free_ == nullptr) Grow();
    FreeBlock* block = free_;
    free_ = block->next;
    return block;
  }
  static void Give(void* block) { free_ = ::new (block) FreeBlock{free_}; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr std::size_t kAlignment = std::max(Alignment, alignof(FreeBlock));
  static constexpr std::size_t kBlockSize =
      (std::max(Size, sizeof(FreeBlock)) + kAlignment - 1) / kAlignment * kAlignment;
  static constexpr std::size_t kBlocksPerChunk = 64;

  static void Grow() {
    auto* chunk = static_cast<std::byte*>(
        ::operator new(kBlockSize* kBlocksPerChunk, std::align_val_t(kAlignment)));
    for (std::size_t block = 0; block < kBlocksPerChunk; ++block) Give(chunk + block * kBlockSize);
  }

  static inline FreeBlock* free_ = nullptr;
};

template <typename T>
struct RecyclingAllocator {
  using value_type = T;
  RecyclingAllocator() = default;
  template <typename U>
  explicit RecyclingAllocator(const RecyclingAllocator<U>&) {}

  T* allocate(std::size_t count) {
    if (count != 1) return std::allocator<T>().allocate(count);
    return static_cast<T*>(BlockRecycler<sizeof(T), alignof(T)>::Take());
  }
  void deallocate(T* block, std::size_t count) {
    if (count != 1) return std::allocator<T>().deallocate(block, count);
    BlockRecycler<sizeof(T), alignof(T)>::Give(block);
  }
  template <typename U>
  bool operator==(const RecyclingAllocator<U>&) const {
    return true;
  }
};

// std::make_shared on recycled memory: one block for the object and its reference counts.
template <typename T, typename... Args>
std::shared_ptr<T> MakeRecycled(Args&&... args) {
  return std::allocate_shared<T>(RecyclingAllocator<T>(), std::forward<Args>(args)...);
}

}  // namespace Audio
