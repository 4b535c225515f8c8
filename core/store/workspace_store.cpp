#include "store/workspace_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>

#include "model/workspace_json.hpp"
#include "util/unique_fd.hpp"
#include "util/user_dirs.hpp"
#include "util/whole_file.hpp"

namespace tovani::store {
namespace {

// Names the temporary files of workspace saves; shared by every store of
// the process so that two saves never share a name.
std::atomic<std::uint64_t> workspace_temp_counter{0};

// Writes the complete text to a new temporary file and flushes it to the
// storage device. The file is created exclusively and not through a link:
// a name planted in the folder (a link to another file, or a file another
// process made) fails the save instead of receiving the text, and is left
// alone. A file this call created is removed again when a later step fails.
Result<void> write_synced(const std::filesystem::path& temp, std::string_view bytes) {
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.is_open()) return fail(CoreError::io_from_errno());
  const auto discard = [&] {
    const CoreError error = CoreError::io_from_errno();
    file.reset();
    ::unlink(temp.c_str());
    return fail(error);
  };
  if (!write_all(file.get(), bytes)) return discard();
  if (::fsync(file.get()) != 0) return discard();
  if (!file.close()) return discard();
  return {};
}

// "64 MiB", or the exact bytes below a mebibyte (the limits tests use).
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB) return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  const auto length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return std::string(text, length);
}

}  // namespace

Result<std::filesystem::path> WorkspaceStore::default_path() {
  const auto dir = user_dirs::data_local_dir();
  if (!dir) return fail(CoreError::AppDir{"data_local_dir"});
  return *dir / "kestrova" / "workspace.json";
}

std::filesystem::path WorkspaceStore::studio_path() {
  if (auto path = default_path()) return *path;
  return ".kestrova-workspace.json";
}

Result<model::WorkspaceState> WorkspaceStore::load_or_default() {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) return model::WorkspaceState{};
  auto bytes = read_whole_file(path_, max_bytes_);
  if (!bytes && bytes.error() == std::errc::file_too_large) {
    // Not a workspace this studio wrote (a link to an endless device, or
    // some other big file): kept aside like any file that does not decode.
    keep_unreadable_file_ = true;
    return fail(CoreError::Json{"workspace file is larger than " + size_text(max_bytes_)});
  }
  if (!bytes) {
    // A folder in the file's place is not a lost workspace; saves fail on
    // it by themselves.
    keep_unreadable_file_ = !S_ISDIR(info.st_mode);
    return fail(CoreError::io(bytes.error()));
  }
  auto state = model::read_workspace_state(*bytes);
  if (!state) keep_unreadable_file_ = true;
  return state;
}

// The first save after a failed load would replace a file that may still
// hold the user's galleries (a newer layout, a hand edit gone wrong, a
// permission problem): it keeps that file beside the new one. A hard link
// keeps it without ever leaving the workspace path empty; where links are
// not possible the file is renamed instead.
namespace {

struct KeptAside {
  std::filesystem::path path;
  bool renamed = false;  // the original name is empty until the new file lands
};

Result<KeptAside> keep_aside(const std::filesystem::path& file) {
  struct stat info {};
  // Gone meanwhile, or a folder now (which the rename refuses to replace):
  // nothing to keep.
  if (::lstat(file.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return KeptAside{};
  const std::string base = file.native() + ".unreadable-" + utc_stamp();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::filesystem::path aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (::link(file.c_str(), aside.c_str()) == 0) return KeptAside{aside, false};
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return KeptAside{};  // the file went away meanwhile; nothing to keep
    struct stat existing {};
    if (::lstat(aside.c_str(), &existing) == 0) continue;
    if (::rename(file.c_str(), aside.c_str()) == 0) return KeptAside{aside, true};
    return fail(CoreError::io_from_errno());
  }
  return fail(CoreError::io(std::make_error_code(std::errc::file_exists)));
}

}  // namespace

Result<void> WorkspaceStore::save(const model::WorkspaceState& state) {
  std::filesystem::path folder = path_.parent_path();
  if (folder.empty()) folder = ".";

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(CoreError::io(ec));

  // Encoded before any file is touched: a workspace that cannot be written
  // leaves everything, the counter included, as it was.
  auto text = model::write_workspace_state(state);
  if (!text) return fail(text.error());
  if (text->size() > max_bytes_) {
    // Written, it would be set aside as unreadable at the next start and
    // the studio would open empty: the file that loads is kept instead.
    return fail(CoreError::io(std::make_error_code(std::errc::file_too_large),
                              "the workspace has grown to " + size_text(text->size()) +
                                  ", more than the " + size_text(max_bytes_) +
                                  " the studio reads at start; remove galleries or photos from galleries"));
  }

  const auto number = workspace_temp_counter.fetch_add(1);
  const auto temp = folder / (".workspace-" + std::to_string(::getpid()) + "-" + std::to_string(number) + ".tmp");

  if (auto written = write_synced(temp, *text); !written) return written;
  const auto remove_temp = [&] { ::unlink(temp.c_str()); };

  KeptAside kept;
  if (keep_unreadable_file_) {
    auto aside = keep_aside(path_);
    if (!aside) {
      // Never replace a file that could not be kept.
      remove_temp();
      return fail(aside.error());
    }
    kept = std::move(*aside);
  }

  if (::rename(temp.c_str(), path_.c_str()) != 0) {
    const auto error = CoreError::io_from_errno();
    remove_temp();
    // Put a renamed file back so the old file stays where it was.
    if (kept.renamed && ::rename(kept.path.c_str(), path_.c_str()) == 0) kept = {};
    if (!kept.path.empty()) keep_unreadable_file_ = false;
    return fail(error);
  }
  keep_unreadable_file_ = false;
  return {};
}

}  // namespace tovani::store
