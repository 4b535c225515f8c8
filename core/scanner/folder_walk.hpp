#pragma once
// The walk over one photo folder. Written on openat/fstatat rather than a
// recursive directory iterator, which gives up at the first unreadable
// directory: here an entry that cannot be read is skipped and the walk goes on.
#include <filesystem>
#include <functional>
#include <string_view>

namespace tovani::scanner {

// Calls `on_file(directory, name)` for every regular file the scan looks at:
// - `root` itself when it names a regular file (its directory as given);
// - every regular file below `root` when it is a directory (followed when
//   it is a link), to any depth, in the directory's own order; `directory`
//   is `root` joined with the components walked.
// Below the root, names that are not valid UTF-8 or begin with "." are
// skipped (a directory with its whole subtree), links are neither followed
// nor reported, and other kinds of entry are passed over. Nothing is
// reported when `root` cannot be examined.
void walk_photo_tree(const std::filesystem::path& root,
                     const std::function<void(const std::filesystem::path& directory, std::string_view name)>& on_file);

}  // namespace tovani::scanner
