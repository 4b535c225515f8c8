/*
 * Counts heap allocations and their bytes into shared atomics while an AllocationCounter is alive,
 * and flags the freeing of one watched block while a FreeWatch is alive. Outside ThreadSanitizer
 * builds the global operator new and delete are replaced by malloc and free wrappers; under
 * ThreadSanitizer, malloc and free hooks are installed instead. Both paths feed the same count and
 * seen_freed. Each constructor resets the shared state, so overlapping counters or watches share
 * and reset the same totals.
 */
#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixtures/sanitizer_build.hpp"
#if TOVANI_THREAD_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> bytes{0};
std::atomic<const void*> watched{nullptr};
std::atomic<bool> watched_freed{false};

// Adds only while a counter is alive. The increments are relaxed, so they keep no order with other
// memory; the accessors read the totals after the counted work is done.
void count(std::size_t size) noexcept {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
  }
}

void seen_freed(const void* p) noexcept {
  if (p && p == watched.load(std::memory_order_relaxed)) watched_freed = true;
}

}  // namespace

#if TOVANI_THREAD_SANITIZER
// ThreadSanitizer's runtime defines operator new and delete itself, so the
// program cannot replace them; its allocator tells hooks of every block it
// hands out and takes back instead (malloc's as well as operator new's).
namespace {

void on_malloc(const volatile void*, std::size_t size) { count(size); }
void on_free(const volatile void* p) { seen_freed(const_cast<const void*>(p)); }

[[maybe_unused]] const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;

}  // namespace
#else
namespace {

void release(void* p) noexcept {
  seen_freed(p);
  std::free(p);
}

void* allocate(std::size_t size) {
  count(size);
  // A zero-byte request asks malloc for one byte. malloc(0) may return null, which here would be
  // taken as failure and throw.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
#endif

namespace tovani::app::testing {

AllocationCounter::AllocationCounter() {
  ::allocations = 0;
  ::bytes = 0;
  counting = true;
}

AllocationCounter::~AllocationCounter() { counting = false; }

std::size_t AllocationCounter::allocations() const { return ::allocations.load(); }
std::size_t AllocationCounter::bytes() const { return ::bytes.load(); }

FreeWatch::FreeWatch(const void* block) {
  ::watched_freed = false;
  ::watched = block;
}

// Clearing the address keeps a later block that reuses it from being reported. watched_freed keeps
// its value.
FreeWatch::~FreeWatch() { ::watched = nullptr; }

bool FreeWatch::freed() const { return ::watched_freed.load(); }

}  // namespace tovani::app::testing
