/*
 * Checks that an open photo still has the size and modification time it had when opened, and turns
 * that metadata into the name a preview is cached under, so the key and the picture come from the
 * same version.
 */
#include "cache/source_file.hpp"

#include <string_view>

#include "util/sha256.hpp"
#include "util/text.hpp"

namespace tovani::cache {

bool unchanged_since_opened(const RegularFile& file) {
  struct stat now {};
  // A failed fstat counts as changed, so no preview is stored under a key it may not match.
  if (::fstat(file.fd.get(), &now) != 0) return false;
  return now.st_size == file.info.st_size && now.st_mtim.tv_sec == file.info.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == file.info.st_mtim.tv_nsec;
}

std::string preview_key(const std::filesystem::path& source, std::uint64_t size, Uint128 mtime_ns, bool large) {
  std::string input = large ? "large" : "thumb";
  // The NUL bytes after the tag and the path mark where each one ends before the fixed-width
  // numbers.
  input.push_back('\0');
  input += text::utf8_lossy(source.native());
  input.push_back('\0');
  for (int i = 0; i < 8; ++i) input.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  // Each byte of the 128-bit time is shifted down and masked, lowest first, in the same
  // little-endian order as the size.
  for (int i = 0; i < 16; ++i) input.push_back(static_cast<char>(static_cast<unsigned>(mtime_ns >> (8 * i)) & 0xFF));

  const auto digest = crypto::sha256(input);
  return text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), 16)) + ".jpg";
}

std::string preview_key(const std::filesystem::path& source, const struct stat& info, bool large) {
  // Both overloads go through nanoseconds_since_epoch, so a file gives one key whichever is
  // called.
  return preview_key(source, static_cast<std::uint64_t>(info.st_size), nanoseconds_since_epoch(info.st_mtim), large);
}

}  // namespace tovani::cache
