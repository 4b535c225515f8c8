// The allocator settings hold in a process that makes pictures on many
// threads: a large block goes back to the system when freed, however large
// the blocks freed before it, and threads share a bounded number of arenas.
#include "util/allocator.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/sanitizer_build.hpp"

namespace tovani {
namespace {

constexpr bool kOwnAllocator = TOVANI_ADDRESS_SANITIZER || TOVANI_THREAD_SANITIZER;

// Set before the other tests of this program run, as the studio sets it
// before anything: a heap that grew under glibc's own rising threshold keeps
// large free blocks, which serve large requests whatever the threshold.
const bool configured = configure_allocator();

// A sanitizer brings an allocator of its own, which these settings do not
// reach.
#define SKIP_UNDER_SANITIZER() \
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator is in use"

// Bytes in blocks mapped on their own.
std::size_t mapped_bytes() { return mallinfo2().hblkhd; }

// A block of `bytes` touched, so that it is resident.
void* touched(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (block != nullptr) std::memset(block, 1, bytes);
  return block;
}

// The arenas the allocator has made so far, as malloc_info lists them.
std::size_t arenas() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return 0;
  malloc_info(0, out);
  std::fclose(out);
  const std::string info(text, size);
  std::free(text);
  std::size_t count = 0;
  for (std::size_t at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1)) ++count;
  return count;
}

// A preview's pixels, freed, then the next preview's and a decoder's rows:
// these are mapped as well (and unmapped when freed), where glibc on its own
// raises its threshold past the first block's size and keeps the next ones
// (and their memory, once freed) in a heap. (A block below the heap's free
// room may still come from there, whatever the threshold.)
TEST(Allocator, LargeBlocksAreMappedAfterLargerOnesWereFreed) {
  SKIP_UNDER_SANITIZER();
  ASSERT_TRUE(configured);
  constexpr std::size_t kPreview = 9u << 20;  // 2048 x 1536 RGB
  std::free(touched(2 * kPreview));
  for (const std::size_t bytes : {kPreview, kPreview / 4}) {
    const std::size_t before = mapped_bytes();
    void* block = touched(bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(mapped_bytes(), before + bytes) << bytes << " bytes came from a heap";
    std::free(block);
    EXPECT_EQ(mapped_bytes(), before) << bytes << " bytes stayed after they were freed";
  }
}

// Many threads allocating at once (as the preview workers of the studio and
// of a publish do) share at most the arenas the settings allow.
TEST(Allocator, ThreadsShareABoundedNumberOfArenas) {
  SKIP_UNDER_SANITIZER();
  ASSERT_TRUE(configured);
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t allowed = std::max<std::size_t>(2, kArenasPerCore * cores);
  const std::size_t threads = 4 * allowed;
  std::barrier all_allocated(static_cast<std::ptrdiff_t>(threads + 1));
  std::barrier done(static_cast<std::ptrdiff_t>(threads + 1));
  // Kept where the compiler cannot prove them unused and drop the calls.
  std::vector<void*> blocks(threads, nullptr);
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < threads; ++i) {
      workers.emplace_back([&, i] {
        blocks[i] = touched(4096);
        all_allocated.arrive_and_wait();
        done.arrive_and_wait();
      });
    }
    all_allocated.arrive_and_wait();
    EXPECT_LE(arenas(), allowed) << threads << " threads";
    done.arrive_and_wait();
  }
  for (void* block : blocks) std::free(block);
}

}  // namespace
}  // namespace tovani
