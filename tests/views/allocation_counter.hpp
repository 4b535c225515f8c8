#pragma once
// Counts the heap allocations of this test program while a counter is
// alive (the program replaces the global operator new to do so), so a test
// can compare what two frames allocate.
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

}  // namespace tovani::app::testing
