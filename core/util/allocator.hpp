#pragma once
// The C library's allocator, settled for a process that makes pictures on
// every core at once. Left to its defaults, glibc gives every thread that
// allocates under contention an arena of its own (up to eight per core) and
// raises its mapping threshold to the largest block freed so far (up to
// 32 MiB): after the first preview, each worker's multi-megabyte decode and
// preview buffers come from its own arena and stay resident there when
// freed, so resident memory climbs to every arena's high-water mark at once
// (a first publish of 400 photos peaked at 1 GiB, most of it free memory).
#include <cstddef>

namespace tovani {

// Blocks of this size and more are mapped when allocated and unmapped when
// freed: a preview's pixels, the rows a decoder holds and a published site's
// pictures (a large preview is some 300 KB) go back to the system as soon
// as they are let go. Smaller blocks stay in the arenas.
inline constexpr std::size_t kMappedBlockBytes = std::size_t{256} << 10;

// Arenas per core: enough that the pool threads seldom wait for each other's
// allocations, few enough that free memory kept in arenas stays bounded.
inline constexpr unsigned kArenasPerCore = 1;

// Applies the settings above (idempotent; the first call counts). Call it
// before the threads that make pictures start: arenas made before it stay.
// True when the C library took them.
bool configure_allocator();

// Returns the free memory the arenas keep to the system (after a burst of
// work on many threads, such as a site's previews). Slow in proportion to
// the heap: not for every allocation.
void release_free_memory();

}  // namespace tovani
