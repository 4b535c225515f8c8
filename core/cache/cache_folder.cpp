/*
 * Decides which folder may hold previews and which names in it count as previews, refusing any
 * folder that is a link, is not a directory, belongs to another user or is writable by group or
 * others. make_cache_folder creates a missing folder with mode 0700 and then runs the same checks
 * as open_cache_folder, narrowing an owner-only-writable folder to owner-only access. Refusals
 * come back as I/O errors whose messages name the folder and the reason.
 */
#include "cache/cache_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "util/text.hpp"

namespace tovani::cache {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPreviewSuffix = ".jpg";
// A preview name is exactly 32 digits plus ".jpg", 36 characters in all.
constexpr std::size_t kKeyDigits = 32;

// Paths need not be valid UTF-8, so they are converted lossily before going into error messages.
std::string shown(const fs::path& path) { return text::utf8_lossy(path.native()); }

CoreError refused(const fs::path& dir, std::errc code, const std::string& why) {
  return CoreError::io(std::make_error_code(code), "cannot use the cache folder " + shown(dir) + ": " + why);
}

// Why `dir` could not be opened as a folder, in words.
CoreError not_openable(const fs::path& dir, int open_error) {
  struct stat info {};
  // Only consulted after open failed. If lstat also fails, as for a missing folder, the open's own
  // errno is reported, so a missing folder keeps ENOENT as its code.
  if (::lstat(dir.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      std::error_code ignored;
      // A link that cannot be read just shows an empty target; the refusal does not depend on it.
      const fs::path target = fs::read_symlink(dir, ignored);
      return refused(dir, std::errc::too_many_symbolic_link_levels,
                     "it is a link to " + shown(target) + ", and previews are kept only in a folder of their own");
    }
    if (!S_ISDIR(info.st_mode)) {
      return refused(dir, std::errc::not_a_directory, "a file that is not a folder has its name");
    }
  }
  const std::error_code code(open_error, std::system_category());
  return CoreError::io(code, "cannot use the cache folder " + shown(dir) + ": " + code.message());
}

}  // namespace

bool is_preview_file_name(std::string_view name) {
  if (name.size() != kKeyDigits + kPreviewSuffix.size() || !name.ends_with(kPreviewSuffix)) return false;
  // Only lower-case hex passes, so a name with "A" through "F" in its key part is not a preview.
  return std::all_of(name.begin(), name.begin() + kKeyDigits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<UniqueFd> open_cache_folder(const fs::path& dir) {
  // O_NOFOLLOW makes opening a link fail, which not_openable then explains as a link refusal.
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.is_open()) {
    return fail(not_openable(dir, errno));
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) return fail(CoreError::io_from_errno());
  // Compared with the effective user, the same id private_temp_cache_dir puts into the folder
  // name.
  if (info.st_uid != ::geteuid()) {
    return fail(refused(dir, std::errc::permission_denied,
                        "it belongs to another user (uid " + std::to_string(info.st_uid) + ")"));
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail(refused(dir, std::errc::permission_denied,
                        "other users can write to it; make it private (mode 700) or remove it"));
  }
  return folder;
}

Result<void> make_cache_folder(const fs::path& dir) {
  struct stat existing {};
  // An existing path skips creation entirely and is judged only by open_cache_folder below.
  if (::lstat(dir.c_str(), &existing) != 0) {
    const auto cannot_create = [&](std::error_code code) {
      return fail(CoreError::io(code, "cannot create the cache folder " + shown(dir) + ": " + code.message()));
    };
    std::error_code error;
    if (const fs::path parent = dir.parent_path(); !parent.empty()) fs::create_directories(parent, error);
    if (error) return cannot_create(error);
    // Private from the first moment: a folder made wider and narrowed later
    // could be written into in between.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return cannot_create(std::error_code(errno, std::system_category()));
    }
  }
  auto folder = open_cache_folder(dir);
  if (!folder) return fail(folder.error());
  struct stat info {};
  // Masking with S_IRWXU keeps only the owner's bits, so 0755 becomes 0700. A failing fchmod is
  // ignored and the folder is used as it is.
  if (::fstat(folder->get(), &info) == 0 && (info.st_mode & 077) != 0) {
    // Ours and written only by us, but readable by others: the previews
    // show the user's photos, so nobody else gets to look.
    (void)::fchmod(folder->get(), info.st_mode & S_IRWXU);
  }
  return {};
}

fs::path private_temp_cache_dir(const fs::path& temp_dir) {
  // A user with effective uid 1000 gets "kestrova-previews-1000", so each user has a separate name
  // in a shared temporary directory.
  return temp_dir / ("kestrova-previews-" + std::to_string(::geteuid()));
}

}  // namespace tovani::cache
