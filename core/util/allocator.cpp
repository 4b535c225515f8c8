#include "util/allocator.hpp"

#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace tovani {

bool configure_allocator() {
  static bool applied = false;
  static std::once_flag once;
  std::call_once(once, [] {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    // A threshold set by hand also ends the threshold's rise with each
    // larger block freed, and with it the trim threshold's.
    applied = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes)) == 1 &&
              mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kMappedBlockBytes)) == 1 &&
              mallopt(M_ARENA_MAX, static_cast<int>(std::max(2U, kArenasPerCore * cores))) == 1;
  });
  return applied;
}

void release_free_memory() { malloc_trim(0); }

}  // namespace tovani
