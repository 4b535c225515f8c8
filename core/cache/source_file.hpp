#pragma once
// A photo opened once for its preview (with open_regular_file). The key the
// preview is stored under and the picture decoded for it both come from
// that one descriptor, so a file replaced in between cannot put one
// version's picture under the other version's key.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "cache/cache_entries.hpp"
#include "util/regular_file.hpp"

namespace tovani::cache {

// True while the open file still has the size and modification time it had
// when opened: a preview made from it belongs under the key of those.
bool unchanged_since_opened(const RegularFile& file);

// The cache file name for a source: the first 16 bytes of the SHA-256 of
// the variant tag, the path as given, the size (8 bytes little-endian) and
// the modification time (16 bytes little-endian), as 32 hex digits, ".jpg".
std::string preview_key(const std::filesystem::path& source, std::uint64_t size, Uint128 mtime_ns, bool large);

// The same from a file's metadata.
std::string preview_key(const std::filesystem::path& source, const struct stat& info, bool large);

}  // namespace tovani::cache
