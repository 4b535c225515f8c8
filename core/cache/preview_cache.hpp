#pragma once
// The on-disk cache of downscaled JPEG previews. Every picture the studio
// shows and every picture the site publishes is one of these files, named by
// a key of the source's path, size and modification time, so an edited
// source gets a new preview and the old one ages out under the byte cap.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "model/error.hpp"

namespace tovani::cache {

inline constexpr std::uint32_t kThumbnailBound = 480;
inline constexpr std::uint32_t kLargeBound = 2048;
inline constexpr int kThumbnailQuality = 82;
inline constexpr int kLargeQuality = 88;

class CacheIndex;

// A cache folder and its byte cap. Any number of copies may be used from
// any threads at once. Copies address the same folder and share one index
// of it in memory (sizes, times, total; see cache_index.hpp), so a write or
// an eviction pass never lists the folder; each copy keeps its own cap.
// Caches made separately (not copied) keep separate indexes: the studio
// makes one and hands copies to its tasks.
class PreviewCache {
 public:
  std::filesystem::path dir;
  std::uint64_t cap_bytes = 0;

  // No folder and a cap of 0, with an index of its own.
  PreviewCache();
  // Copies share the index. There is no move: a moved-from cache keeps its
  // index and stays usable.
  PreviewCache(const PreviewCache&) = default;
  PreviewCache& operator=(const PreviewCache&) = default;

  // "$XDG_CACHE_HOME/kestrova/previews" (default ~/.cache), or
  // CoreError::AppDir "cache_dir" when there is no per-user cache folder.
  static Result<std::filesystem::path> default_cache_dir();

  // The folder the studio keeps its previews in: default_cache_dir, or a
  // private per-user folder in the temporary directory when there is no
  // per-user cache folder.
  static std::filesystem::path studio_cache_dir();

  // Creates `dir` with its missing parents (the folder itself private to
  // the user) and refuses a folder that is not the user's own (see
  // cache_folder.hpp). The cap is cap_bytes_for_gb(gb).
  static Result<PreviewCache> with_cap_gb(std::filesystem::path dir, std::uint64_t gb);

  // gb x 2^30 bytes, unlimited from 2^34 GB on (where the product would no
  // longer fit).
  static std::uint64_t cap_bytes_for_gb(std::uint64_t gb);

  // The file name of the preview: 32 hexadecimal digits and ".jpg".
  Result<std::string> cache_key(const std::filesystem::path& source, bool large) const;

  // The path of the preview of `source` (thumbnail, or large when `large`),
  // generated when missing. `orientation` is the photo's EXIF orientation.
  Result<std::filesystem::path> get_or_generate(const std::filesystem::path& source, std::uint8_t orientation,
                                                bool large) const;

  // The total size of the previews as a listing of the folder finds it. The
  // listing also brings the shared index back in step with the folder, for
  // changes made behind this process's back. It runs without holding up
  // the generations, hits and evictions of other threads.
  Result<std::uint64_t> total_bytes() const;

  // The same total as this process's index holds it, without listing the
  // folder (but once, to seed the index). Cheap enough to call after every
  // generation.
  Result<std::uint64_t> running_total_bytes() const;

  // Deletes the least recently used previews until the total fits the cap;
  // returns the bytes freed.
  Result<std::uint64_t> evict_if_needed() const;

  // Deletes every preview; returns the bytes freed.
  Result<std::uint64_t> clear() const;

  // How many times the shared index listed the folder (tests and
  // benchmarks: a listing of a full folder is what the index saves).
  std::uint64_t folder_listings() const;

 private:
  std::shared_ptr<CacheIndex> index_;
};

}  // namespace tovani::cache
