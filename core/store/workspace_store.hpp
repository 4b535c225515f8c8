#pragma once
// The workspace file on disk: where it lives, loading it at start and
// replacing it atomically after every change.
#include <cstddef>
#include <filesystem>

#include "model/error.hpp"
#include "model/workspace.hpp"

namespace tovani::store {

// The largest workspace file that is read, and so the largest that is
// written. The studio's own files stay far below it: a gallery item is about
// 26 bytes of text, so 64 MiB holds some two and a half million of them, a
// hundred times the 20,000 files a published site may have. The limit keeps
// a link to an endless device (or any huge file) in the workspace's place
// from filling the memory at start.
inline constexpr std::size_t kMaxWorkspaceBytes = std::size_t{64} << 20;

class WorkspaceStore {
 public:
  // `max_bytes` bounds the file both ways; only tests pass another than
  // kMaxWorkspaceBytes.
  explicit WorkspaceStore(std::filesystem::path path, std::size_t max_bytes = kMaxWorkspaceBytes)
      : path_(std::move(path)), max_bytes_(max_bytes) {}

  // "kestrova/workspace.json" in the per-user data directory
  // ($XDG_DATA_HOME, default ~/.local/share), or CoreError::AppDir
  // "data_local_dir" when there is no such directory. Creates nothing.
  static Result<std::filesystem::path> default_path();

  // The studio's workspace file: default_path, or ".kestrova-workspace.json"
  // in the working directory when there is no per-user data directory. The
  // one path the studio both locks and keeps its workspace in.
  static std::filesystem::path studio_path();

  const std::filesystem::path& path() const { return path_; }

  // The workspace in the file. A file that cannot be reached (missing, or a
  // folder on the way not searchable) gives the default workspace; a file
  // that cannot be read gives CoreError::Io, one that does not decode or is
  // larger than kMaxWorkspaceBytes CoreError::Json. Writes nothing.
  //
  // When the file exists but cannot be read or decoded, the store remembers
  // it: the caller goes on with the default workspace, and the next save
  // first keeps the old file beside the new one, as
  // "<file name>.unreadable-<UTC time>", instead of overwriting it.
  Result<model::WorkspaceState> load_or_default();

  // Writes `state` to a temporary file in the same folder
  // (".workspace-<pid>-<n>.tmp", n from a process-wide counter), flushes it
  // to the storage device and renames it over the file, so that the file
  // always holds either the old or the new text. The temporary file is
  // created new: when something already has its name (a planted link, a file
  // of another process), the save fails with CoreError::Io and leaves that
  // name alone; the next save draws the next number. On failure the
  // temporary file is removed and the old file is left as it was.
  //
  // What is saved must load at the next start: a text larger than the
  // limit load_or_default reads fails with CoreError::Io (file too large)
  // before any file is touched, so the old file stays as it was.
  Result<void> save(const model::WorkspaceState& state);

 private:
  std::filesystem::path path_;
  std::size_t max_bytes_;
  // Set by load_or_default when the file exists but could not be read or
  // decoded; cleared once a save has kept that file aside.
  bool keep_unreadable_file_ = false;
};

}  // namespace tovani::store
