#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> bytes{0};
std::atomic<const void*> watched{nullptr};
std::atomic<bool> watched_freed{false};

void release(void* p) noexcept {
  if (p && p == watched.load(std::memory_order_relaxed)) watched_freed = true;
  std::free(p);
}

void* allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
  }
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

FreeWatch::~FreeWatch() { ::watched = nullptr; }

bool FreeWatch::freed() const { return ::watched_freed.load(); }

}  // namespace tovani::app::testing
