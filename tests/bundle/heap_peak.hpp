#pragma once
// The most heap this test program held at once while a HeapPeak is alive,
// above what it held when the HeapPeak was made (the program replaces the
// global operator new and delete, or under ThreadSanitizer installs the
// allocator hooks of its runtime, to keep count), so a test can set what a
// step held at its peak against what it had to hold.
#include <cstddef>

namespace tovani::testing {

class HeapPeak {
 public:
  HeapPeak();
  ~HeapPeak();
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;
  std::size_t bytes() const;
};

}  // namespace tovani::testing
