#pragma once
// Counts the heap allocations of this test program while a counter is
// alive (the program replaces the global operator new to do so; under
// ThreadSanitizer, which owns operator new, it hooks that sanitizer's
// allocator), so a test can compare what two frames allocate; and tells
// when one block is freed.
#include <cstddef>

namespace tovani::app::testing {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  std::size_t allocations() const;
  std::size_t bytes() const;
};

// Watches the block at `block` (as operator new returned it) while alive:
// freed() turns true when it is deleted.
class FreeWatch {
 public:
  explicit FreeWatch(const void* block);
  ~FreeWatch();
  FreeWatch(const FreeWatch&) = delete;
  FreeWatch& operator=(const FreeWatch&) = delete;
  bool freed() const;
};

}  // namespace tovani::app::testing
