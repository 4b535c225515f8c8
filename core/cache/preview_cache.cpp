#include "cache/preview_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "cache/cache_entries.hpp"
#include "cache/preview_image.hpp"
#include "raw/inspect.hpp"
#include "util/sha256.hpp"
#include "util/saturating.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"
#include "util/user_dirs.hpp"

namespace tovani::cache {
namespace {

// Names temporary files; with the process id it keeps concurrent writers of
// one key apart.
std::atomic<std::uint64_t> preview_counter{0};

std::uint64_t total_size(const std::vector<CacheEntry>& entries) {
  std::uint64_t total = 0;
  for (const CacheEntry& entry : entries) total = saturating_add(total, entry.size);
  return total;
}

// The text after the file name's last dot; none for "name" and ".hidden".
std::optional<std::string> file_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name == "." || name == "..") return std::nullopt;
  const auto extension = text::file_name_extension(name);
  if (!extension) return std::nullopt;
  return std::string(*extension);
}

// The lower-cased extension when the source is a kind we make previews of.
std::optional<std::string> supported_extension(const std::filesystem::path& source) {
  const auto extension = file_extension(source);
  if (!extension || !text::is_valid_utf8(*extension)) return std::nullopt;
  std::string lower = text::ascii_lower(*extension);
  if (image_format_for_extension(lower) != ImageFormat::Unknown || raw::is_raw_extension(lower)) return lower;
  return std::nullopt;
}

// A hit refreshes the file's modification time (not its access time), which
// is what makes eviction least-recently-used. Failures do not matter.
void touch_modification_time(const std::filesystem::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.is_open()) return;
  const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{0, UTIME_NOW}};
  (void)::futimens(fd.get(), times.data());
}

std::filesystem::path next_temp_path(const std::filesystem::path& dir) {
  const std::uint64_t n = preview_counter.fetch_add(1, std::memory_order_relaxed);
  return dir / (".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part");
}

// Decodes, scales, turns and encodes the preview into a new temporary file
// in `dir` and returns its path. The picture is the embedded JPEG for a RAW
// file and the file itself otherwise; its format comes from the content and,
// when that names none, from the extension. The decoded pipeline reads its
// input lazily, so the input stays alive here until encoding is done.
Result<std::filesystem::path> render_preview(const std::filesystem::path& source, const std::string& extension,
                                             std::uint8_t orientation, bool large,
                                             const std::filesystem::path& dir) {
  const std::uint32_t bound = large ? kLargeBound : kThumbnailBound;
  const int quality = large ? kLargeQuality : kThumbnailQuality;

  std::vector<std::uint8_t> embedded;
  UniqueFd file;
  ImageInput input;
  ImageFormat format = ImageFormat::Unknown;
  if (raw::is_raw_extension(extension)) {
    // The camera's own JPEG stands in for the sensor data.
    auto bytes = raw::extract_preview_jpeg(source);
    if (!bytes) return fail(bytes.error());
    embedded = std::move(*bytes);
    input.bytes = embedded;
    format = sniff_image_format(embedded);
  } else {
    // Only regular files are read: a FIFO under a photo's name neither
    // hangs the task in open() nor gets decoded.
    file = open_for_reading(source);
    if (!file.is_open()) return fail(CoreError::io_from_errno());
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(CoreError::io_from_errno());
    if (!S_ISREG(info.st_mode)) {
      return fail(CoreError::io(std::make_error_code(std::errc::invalid_argument), "not a regular file"));
    }
    std::array<unsigned char, 16> head{};
    ssize_t got = -1;
    do {
      got = ::pread(file.get(), head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail(CoreError::io_from_errno());
    input.fd = file.get();
    format = sniff_image_format(std::span(head.data(), static_cast<std::size_t>(got)));
  }
  if (format == ImageFormat::Unknown) format = image_format_for_extension(extension);

  auto image = decode_preview(input, format, bound, orientation);
  if (!image) return fail(image.error());
  std::filesystem::path temp = next_temp_path(dir);
  if (auto written = write_preview_jpeg(image->get(), temp, quality); !written) return fail(written.error());
  return temp;
}

}  // namespace

Result<std::filesystem::path> PreviewCache::default_cache_dir() {
  const auto base = user_dirs::cache_dir();
  if (!base) return fail(CoreError::AppDir{"cache_dir"});
  return *base / "kestrova" / "previews";
}

Result<PreviewCache> PreviewCache::with_cap_gb(std::filesystem::path dir, std::uint64_t gb) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail(CoreError::io(error));
  PreviewCache cache;
  cache.dir = std::move(dir);
  cache.cap_bytes = cap_bytes_for_gb(gb);
  return cache;
}

std::uint64_t PreviewCache::cap_bytes_for_gb(std::uint64_t gb) {
  return gb >= (std::uint64_t{1} << 34) ? std::numeric_limits<std::uint64_t>::max() : gb << 30;
}

Result<std::string> PreviewCache::cache_key(const std::filesystem::path& source, bool large) const {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return fail(CoreError::io_from_errno());
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const Uint128 mtime = nanoseconds_since_epoch(info.st_mtim);

  std::string input = large ? "large" : "thumb";
  input.push_back('\0');
  input += text::utf8_lossy(source.native());
  input.push_back('\0');
  for (int i = 0; i < 8; ++i) input.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  for (int i = 0; i < 16; ++i) input.push_back(static_cast<char>(static_cast<unsigned>(mtime >> (8 * i)) & 0xFF));

  const auto digest = crypto::sha256(input);
  return text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), 16)) + ".jpg";
}

Result<std::filesystem::path> PreviewCache::get_or_generate(const std::filesystem::path& source,
                                                            std::uint8_t orientation, bool large) const {
  const auto extension = supported_extension(source);
  if (!extension) return fail(CoreError::UnsupportedPreviewSource{source});

  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail(CoreError::io(error));

  auto key = cache_key(source, large);
  if (!key) return fail(key.error());
  const std::filesystem::path target = dir / *key;

  // Only a regular file counts as a hit: a link planted under a key's name
  // would otherwise be handed out (and published) as a preview. Anything
  // else is replaced by the rename below.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    touch_modification_time(target);
    return target;
  }

  auto rendered = render_preview(source, *extension, orientation, large, dir);
  if (!rendered) return fail(rendered.error());
  const std::filesystem::path& temp = *rendered;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const CoreError rename_error = CoreError::io_from_errno();
    ::unlink(temp.c_str());
    return fail(rename_error);
  }
  // The new file is kept out of this pass: with a cap smaller than the
  // preview itself it would otherwise be deleted before its path is returned.
  (void)evict(&*key);
  return target;
}

Result<std::uint64_t> PreviewCache::total_bytes() const {
  auto entries = list_cache_entries(dir);
  if (!entries) return fail(entries.error());
  return total_size(*entries);
}

Result<std::uint64_t> PreviewCache::evict_if_needed() const { return evict(nullptr); }

Result<std::uint64_t> PreviewCache::evict(const std::string* keep_name) const {
  auto entries = list_cache_entries(dir);
  if (!entries) return fail(entries.error());
  std::uint64_t total = total_size(*entries);
  if (total <= cap_bytes) return 0;

  std::stable_sort(entries->begin(), entries->end(),
                   [](const CacheEntry& a, const CacheEntry& b) { return a.mtime_ns < b.mtime_ns; });
  std::uint64_t freed = 0;
  for (const CacheEntry& entry : *entries) {
    if (total <= cap_bytes) break;
    if (keep_name != nullptr && entry.path.filename().native() == *keep_name) continue;
    // A file that vanished since the listing (another eviction, a clear)
    // counts as not deleted.
    if (::unlink(entry.path.c_str()) != 0) continue;
    freed = saturating_add(freed, entry.size);
    total = total > entry.size ? total - entry.size : 0;
  }
  return freed;
}

Result<std::uint64_t> PreviewCache::clear() const {
  auto entries = list_cache_entries(dir);
  if (!entries) return fail(entries.error());
  std::uint64_t freed = 0;
  for (const CacheEntry& entry : *entries) {
    if (::unlink(entry.path.c_str()) == 0) freed = saturating_add(freed, entry.size);
  }
  return freed;
}

}  // namespace tovani::cache
