#include "heap_peak.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Live bytes since the program started (by the allocator's usable sizes,
// so that a block counts the same when it is freed), and the peak of them.
std::atomic<std::ptrdiff_t> live{0};
std::atomic<std::ptrdiff_t> peak{0};

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const std::ptrdiff_t now = live.fetch_add(static_cast<std::ptrdiff_t>(malloc_usable_size(p))) +
                             static_cast<std::ptrdiff_t>(malloc_usable_size(p));
  std::ptrdiff_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  live.fetch_sub(static_cast<std::ptrdiff_t>(malloc_usable_size(p)));
  std::free(p);
}

std::ptrdiff_t baseline = 0;

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace tovani::testing {

HeapPeak::HeapPeak() {
  baseline = live.load();
  peak = baseline;
}

HeapPeak::~HeapPeak() = default;

std::size_t HeapPeak::bytes() const {
  const std::ptrdiff_t above = peak.load() - baseline;
  return above > 0 ? static_cast<std::size_t>(above) : 0;
}

}  // namespace tovani::testing
