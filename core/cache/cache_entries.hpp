#pragma once
// The preview files of a cache folder as found on disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "model/error.hpp"

namespace tovani::cache {

// Nanoseconds since 1970 do not fit 64 bits for every time a file system
// can hold; the cache key stores them as 16 bytes.
__extension__ typedef unsigned __int128 Uint128;

struct CacheEntry {
  Uint128 mtime_ns = 0;  // 0 when unreadable or before 1970
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// Nanoseconds since 1970 of a stat time; 0 before 1970.
Uint128 nanoseconds_since_epoch(const struct timespec& time);

// Called by a listing before it reads each entry of the folder, outside
// any lock: it may hold the listing there for a while.
using ListingPace = std::function<void()>;

// The previews directly in `dir`, in directory order: regular files named
// as is_preview_file_name says. Temporary ".part" files, other names, links
// and folders are not cache files. A missing folder lists as empty; a folder
// that open_cache_folder refuses is an error. The folder's access time is
// left as it was. `pace`, when given, is called before each entry.
Result<std::vector<CacheEntry>> list_cache_entries(const std::filesystem::path& dir, const ListingPace& pace = {});

}  // namespace tovani::cache
