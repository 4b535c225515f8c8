#pragma once
// Allocator for the child lists of nodes: most lists hold a handful of
// children and live for one frame, so small blocks come from per-thread
// free lists by size class instead of the general heap.
#include <cstddef>
#include <new>

namespace tovani::ui {

namespace child_pool {
void* allocate(std::size_t bytes);
void deallocate(void* p, std::size_t bytes) noexcept;
}  // namespace child_pool

template <class T>
struct ChildAllocator {
  using value_type = T;
  ChildAllocator() = default;
  template <class U>
  ChildAllocator(const ChildAllocator<U>&) {}  // NOLINT: rebinding
  T* allocate(std::size_t n) { return static_cast<T*>(child_pool::allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { child_pool::deallocate(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ChildAllocator<U>&) const {
    return true;
  }
};

}  // namespace tovani::ui
