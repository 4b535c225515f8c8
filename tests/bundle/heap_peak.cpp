#include "heap_peak.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixtures/sanitizer_build.hpp"
#if TOVANI_THREAD_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Live bytes since the program started (by the allocator's usable sizes,
// so that a block counts the same when it is freed), and the peak of them.
std::atomic<std::ptrdiff_t> live{0};
std::atomic<std::ptrdiff_t> peak{0};

void add(std::ptrdiff_t size) noexcept {
  const std::ptrdiff_t now = live.fetch_add(size) + size;
  std::ptrdiff_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

#if !TOVANI_THREAD_SANITIZER
void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  add(static_cast<std::ptrdiff_t>(malloc_usable_size(p)));
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  live.fetch_sub(static_cast<std::ptrdiff_t>(malloc_usable_size(p)));
  std::free(p);
}
#endif

std::ptrdiff_t baseline = 0;

}  // namespace

#if TOVANI_THREAD_SANITIZER
// ThreadSanitizer's runtime defines operator new and delete itself, so the
// program cannot replace them; its allocator tells hooks of every block it
// hands out and takes back instead (malloc's as well as operator new's).
namespace {

void on_malloc(const volatile void* p, std::size_t) {
  add(static_cast<std::ptrdiff_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p))));
}
void on_free(const volatile void* p) {
  if (p && __sanitizer_get_ownership(const_cast<const void*>(p))) {
    live.fetch_sub(static_cast<std::ptrdiff_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p))));
  }
}

[[maybe_unused]] const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;

}  // namespace
#else
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
#endif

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
