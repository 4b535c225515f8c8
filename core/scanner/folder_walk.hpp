#pragma once
// The walk over one photo folder. Written on openat/fstatat rather than a
// recursive directory iterator, which gives up at the first unreadable
// directory: here an entry that cannot be read is skipped and the walk goes
// on. It keeps a bounded number of directories open whatever the depth, so
// a deep tree neither loses files to the descriptor limit nor starves the
// rest of the process of descriptors while it is scanned.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "util/regular_file.hpp"

namespace tovani::scanner {

// Directories the walk keeps open at most (the root and the deepest ones);
// others are opened again by name from an open ancestor when the walk comes
// back to them.
inline constexpr std::size_t kMaxOpenDirectories = 32;

// One directory as the walk lists it. Valid during the call only.
struct ListedDirectory {
  int fd = -1;                        // the open directory: open `files` relative to it
  const std::filesystem::path& path;  // `root` joined with the components walked
  std::span<const std::string> files;
  FinalLink final_link = FinalLink::refuse;  // how to open the files' last component
};

// Calls `on_directory` for every directory whose regular files the scan
// looks at:
// - when `root` names a regular file (followed when it is a link): its
//   parent directory as given (the working directory for a bare name),
//   with that one file, to be opened following a link;
// - when `root` is a directory (followed when it is a link): it and every
//   directory below it, to any depth, each listed in the directory's own
//   order, with its regular files, to be opened without following links.
// Below the root, names that are not valid UTF-8 or begin with "." are
// skipped (a directory with its whole subtree), links are neither followed
// nor reported, and other kinds of entry are passed over. A directory that
// is replaced between its listing and the walk's return to it (another
// directory or a link in its place) is not entered again, and one that is
// the same directory (device and inode) as one of its ancestors, as a file
// system that shows a cycle presents it, is not entered at all. Nothing is
// reported when `root` cannot be examined or holds a NUL byte.
void walk_photo_tree(const std::filesystem::path& root,
                     const std::function<void(const ListedDirectory& directory)>& on_directory,
                     std::size_t max_open_directories = kMaxOpenDirectories);

}  // namespace tovani::scanner
