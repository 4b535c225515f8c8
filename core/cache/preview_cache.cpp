#include "cache/preview_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "cache/cache_folder.hpp"
#include "cache/cache_index.hpp"
#include "cache/preview_image.hpp"
#include "cache/source_file.hpp"
#include "raw/byte_source.hpp"
#include "raw/inspect.hpp"
#include "util/regular_file.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"
#include "util/user_dirs.hpp"

namespace tovani::cache {
namespace {

namespace fs = std::filesystem;

// Names temporary files; with the process id it keeps concurrent writers of
// one key apart.
std::atomic<std::uint64_t> preview_counter{0};

// The text after the file name's last dot; none for "name" and ".hidden".
std::optional<std::string> file_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name == "." || name == "..") return std::nullopt;
  const auto extension = text::file_name_extension(name);
  if (!extension) return std::nullopt;
  return std::string(*extension);
}

// The lower-cased extension when the source is a kind we make previews of.
std::optional<std::string> supported_extension(const fs::path& source) {
  const auto extension = file_extension(source);
  if (!extension || !text::is_valid_utf8(*extension)) return std::nullopt;
  std::string lower = text::ascii_lower(*extension);
  if (image_format_for_extension(lower) != ImageFormat::Unknown || raw::is_raw_extension(lower)) return lower;
  return std::nullopt;
}

fs::path next_temp_path(const fs::path& dir) {
  const std::uint64_t n = preview_counter.fetch_add(1, std::memory_order_relaxed);
  return dir / (".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part");
}

// The error for a preview whose source changed while it was made: what was
// read belongs to no single version of the file.
CoreError source_changed() {
  return CoreError::io(std::make_error_code(std::errc::io_error),
                       "the photo file changed while its preview was being made");
}

// Decodes, scales, turns and encodes the preview of the opened `file` into
// a new temporary file in `dir`. The picture is the embedded JPEG for a RAW
// file and the file itself otherwise; its format comes from the content
// and, when that names none, from the extension. Everything is read through
// one reader of the opened file: nothing maps it and nothing opens the path
// again.
Result<std::pair<fs::path, WrittenFile>> render_preview(const RegularFile& file, const fs::path& source,
                                                        const std::string& extension, std::uint8_t orientation,
                                                        bool large, const fs::path& dir) {
  const std::uint32_t bound = large ? kLargeBound : kThumbnailBound;
  const int quality = large ? kLargeQuality : kThumbnailQuality;

  // The reader gets a second descriptor of the same open file, with the
  // size measured when it was opened; `file` stays open for the check that
  // the photo did not change meanwhile.
  UniqueFd copy(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.is_open()) return fail(CoreError::io_from_errno());
  const raw::FileSource reader(RegularFile{std::move(copy), file.info});

  std::vector<std::uint8_t> embedded;
  std::optional<raw::MemorySource> embedded_reader;
  const raw::ByteSource* picture = &reader;
  if (raw::is_raw_extension(extension)) {
    // The camera's own JPEG stands in for the sensor data.
    auto bytes = raw::extract_preview_jpeg(reader, source);
    if (!bytes) return fail(bytes.error());
    embedded = std::move(*bytes);
    picture = &embedded_reader.emplace(embedded);
  }

  std::array<std::uint8_t, 16> head{};
  const auto head_size = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), picture->size()));
  if (const std::error_code error = picture->read_exact(0, std::span(head.data(), head_size))) {
    return fail(CoreError::io(error, "cannot read image: " + error.message()));
  }
  ImageFormat format = sniff_image_format(std::span(head.data(), head_size));
  if (format == ImageFormat::Unknown) format = image_format_for_extension(extension);

  // The decode's place is kept until the preview is encoded, so the
  // pictures being made at once stay one per core, the studio's and a
  // publish's together.
  auto encoded = encode_preview_jpeg(*picture, format, bound, orientation, quality);
  if (!encoded) return fail(encoded.error());
  fs::path temp = next_temp_path(dir);
  auto written = write_preview_file(*encoded, temp);
  if (!written) return fail(written.error());
  return std::pair{std::move(temp), *written};
}

// The preview `name` when it is there: its time is refreshed (not its
// access time), which is what makes eviction least-recently-used; failing
// to refresh it does not matter. Only a regular file counts: a link planted
// under a key's name would otherwise be handed out (and published) as a
// preview. Anything else is replaced by the next write.
std::optional<fs::path> take_hit(const fs::path& dir, const std::string& name, CacheIndex& index) {
  fs::path target = dir / name;
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return std::nullopt;
  const UniqueFd fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.is_open()) {
    const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{0, UTIME_NOW}};
    if (::futimens(fd.get(), times.data()) == 0) index.touched(dir, name, fd.get());
  }
  return target;
}

}  // namespace

PreviewCache::PreviewCache() : index_(std::make_shared<CacheIndex>()) {}

Result<fs::path> PreviewCache::default_cache_dir() {
  const auto base = user_dirs::cache_dir();
  if (!base) return fail(CoreError::AppDir{"cache_dir"});
  return *base / "kestrova" / "previews";
}

fs::path PreviewCache::studio_cache_dir() {
  if (auto dir = default_cache_dir()) return *dir;
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  if (error) temp = "/tmp";
  return private_temp_cache_dir(temp);
}

Result<PreviewCache> PreviewCache::with_cap_gb(fs::path dir, std::uint64_t gb) {
  if (auto made = make_cache_folder(dir); !made) return fail(made.error());
  PreviewCache cache;
  cache.dir = std::move(dir);
  cache.cap_bytes = cap_bytes_for_gb(gb);
  return cache;
}

std::uint64_t PreviewCache::cap_bytes_for_gb(std::uint64_t gb) {
  return gb >= (std::uint64_t{1} << 34) ? std::numeric_limits<std::uint64_t>::max() : gb << 30;
}

Result<std::string> PreviewCache::cache_key(const fs::path& source, bool large) const {
  // Measured through a descriptor: a path too long for one system call is
  // opened a folder at a time, as the scan that listed it walked.
  auto file = open_regular_file(source);
  if (!file) return fail(CoreError::io(file.error()));
  return preview_key(source, file->info, large);
}

Result<fs::path> PreviewCache::get_or_generate(const fs::path& source, std::uint8_t orientation, bool large) const {
  const auto extension = supported_extension(source);
  if (!extension) return fail(CoreError::UnsupportedPreviewSource{source});
  if (auto made = make_cache_folder(dir); !made) return fail(made.error());

  // The photo is opened once: its key comes from that descriptor, and on a
  // miss the preview is made from it, so the preview is of the version the
  // key names. A path too long for one system call is opened a folder at a
  // time.
  auto file = open_regular_file(source);
  if (!file) return fail(CoreError::io(file.error()));
  const std::string name = preview_key(source, file->info, large);
  if (auto hit = take_hit(dir, name, *index_)) return *hit;

  // A measurement of the folder under way waits while this preview is made.
  CacheIndex::MakingPreview making = index_->making_preview();
  auto rendered = render_preview(*file, source, *extension, orientation, large, dir);
  if (!rendered) {
    // A file shortened or rewritten while it was read shows as a read or
    // decode failure; say what actually happened.
    if (!unchanged_since_opened(*file)) return fail(source_changed());
    return fail(rendered.error());
  }
  const auto& [temp, written] = *rendered;
  if (!unchanged_since_opened(*file)) {
    ::unlink(temp.c_str());
    return fail(source_changed());
  }
  if (auto published = index_->publish(dir, temp, name, PreviewFacts{written.size, written.mtime_ns});
      !published) {
    ::unlink(temp.c_str());
    return fail(published.error());
  }
  // The new file is kept out of this pass: with a cap smaller than the
  // preview itself it would otherwise be deleted before its path is returned.
  // A listing of the folder under way (the measurement at start-up) is not
  // waited for: it runs the pass when done. The preview is in the folder
  // by then, so the measurement need not wait for the pass.
  making.done();
  (void)index_->evict_after_write(dir, cap_bytes, name);
  return dir / name;
}

Result<std::uint64_t> PreviewCache::total_bytes() const { return index_->listed_total(dir); }

Result<std::uint64_t> PreviewCache::running_total_bytes() const { return index_->running_total(dir); }

Result<std::uint64_t> PreviewCache::evict_if_needed() const { return index_->evict(dir, cap_bytes, nullptr); }

Result<std::uint64_t> PreviewCache::clear() const { return index_->clear(dir); }

std::uint64_t PreviewCache::folder_listings() const { return index_->listings(); }

}  // namespace tovani::cache
