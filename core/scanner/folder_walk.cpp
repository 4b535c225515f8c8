#include "scanner/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace tovani::scanner {
namespace {

struct Listing {
  std::vector<std::string> files;
  std::vector<std::string> directories;
};

bool is_walked_name(std::string_view name) { return !name.empty() && name.front() != '.' && text::is_valid_utf8(name); }

// Reads the entries of the open directory `fd` (which stays open). A read
// error ends the listing with what was read so far.
Listing list_directory(int fd) {
  Listing listing;
  UniqueFd own(::dup(fd));
  if (!own.is_open()) return listing;
  DIR* stream = ::fdopendir(own.get());
  if (stream == nullptr) return listing;
  own.release();  // closedir closes it
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    // Also drops "." and "..".
    if (!is_walked_name(name)) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems do not report the kind while listing.
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG)
      listing.files.emplace_back(name);
    else if (type == DT_DIR)
      listing.directories.emplace_back(name);
  }
  ::closedir(stream);
  return listing;
}

// A directory of the walk whose subdirectories are not all entered yet.
struct Frame {
  std::string name;         // its component below the parent frame
  std::size_t path_length;  // of its path: the walk's path text up to here
  dev_t device = 0;         // what it was when listed, to know it again when reopened
  ino_t inode = 0;
  std::vector<std::string> subdirectories;
  std::size_t next = 0;
  UniqueFd fd;  // closed while the frame is far from the walk's position
};

UniqueFd open_directory_at(int parent, const std::string& name, struct stat& info) {
  // O_NOFOLLOW: a directory replaced by a link since it was listed is not entered.
  UniqueFd fd;
  int raw = -1;
  do {
    raw = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  fd.reset(raw);
  if (fd.is_open() && ::fstat(fd.get(), &info) != 0) fd.reset();
  return fd;
}

class TreeWalk {
 public:
  TreeWalk(const std::function<void(const ListedDirectory&)>& on_directory, std::size_t max_open)
      : on_directory_(on_directory), max_open_(std::max<std::size_t>(max_open, 1)) {}

  void run(UniqueFd root_fd, const struct stat& root_info, const std::filesystem::path& root) {
    enter(std::move(root_fd), root_info, root.native(), {});
    while (!stack_.empty()) {
      const std::size_t top = stack_.size() - 1;
      if (stack_[top].next == stack_[top].subdirectories.size()) {
        on_path_.erase({stack_[top].device, stack_[top].inode});
        stack_.pop_back();
        if (!stack_.empty()) path_.resize(stack_.back().path_length);
        continue;
      }
      const std::string name = stack_[top].subdirectories[stack_[top].next++];
      if (!reopen(top)) continue;
      struct stat info {};
      UniqueFd fd = open_directory_at(stack_[top].fd.get(), name, info);
      if (!fd.is_open()) continue;
      // As `path / name` joins them; kept as text, since a path object of a
      // deep directory holds every component and the stack holds every level.
      std::string child = path_;
      if (!child.empty() && child.back() != '/') child += '/';
      child += name;
      enter(std::move(fd), info, std::move(child), name);
    }
  }

 private:
  // Reports the directory's files; keeps it on the stack while it has
  // subdirectories to enter.
  void enter(UniqueFd fd, const struct stat& info, std::string path, std::string name) {
    // A directory that is one of its own ancestors (a file system that
    // shows a cycle: a bind mount, FUSE, a network mount) would be walked
    // again and again: it is passed over, as a link would be.
    if (on_path_.contains({info.st_dev, info.st_ino})) return;
    Listing listing = list_directory(fd.get());
    on_directory_(ListedDirectory{fd.get(), std::filesystem::path(path), listing.files, FinalLink::refuse});
    if (listing.directories.empty()) return;
    stack_.push_back(Frame{std::move(name), path.size(), info.st_dev, info.st_ino, std::move(listing.directories), 0,
                           std::move(fd)});
    on_path_.insert({info.st_dev, info.st_ino});
    path_ = std::move(path);
    close_surplus(stack_.size() - 1);
  }

  // Makes sure frame `index` holds its directory open: reopened name by
  // name from the nearest open ancestor, each one checked to be the
  // directory listed before. When one is gone or replaced, the frames from
  // there down have nothing left to enter.
  bool reopen(std::size_t index) {
    std::size_t open = index;
    while (!stack_[open].fd.is_open()) --open;  // the root frame stays open
    for (std::size_t k = open + 1; k <= index; ++k) {
      struct stat info {};
      UniqueFd fd = open_directory_at(stack_[k - 1].fd.get(), stack_[k].name, info);
      if (!fd.is_open() || info.st_dev != stack_[k].device || info.st_ino != stack_[k].inode) {
        for (std::size_t gone = k; gone <= index; ++gone) stack_[gone].next = stack_[gone].subdirectories.size();
        return false;
      }
      stack_[k].fd = std::move(fd);
      close_surplus(k);
    }
    return true;
  }

  // Closes the shallowest open directories until at most max_open_ are
  // open: the deepest are the ones the walk needs next. The root (from
  // which the others can be reopened) and frame `keep` (the one in use)
  // stay open.
  void close_surplus(std::size_t keep) {
    std::size_t open = 0;
    for (const Frame& frame : stack_) open += frame.fd.is_open() ? 1U : 0U;
    for (std::size_t i = 1; i < stack_.size() && open > max_open_; ++i) {
      if (i == keep || !stack_[i].fd.is_open()) continue;
      stack_[i].fd.reset();
      --open;
    }
  }

  const std::function<void(const ListedDirectory&)>& on_directory_;
  std::size_t max_open_;
  std::vector<Frame> stack_;
  // The device and inode of every directory on the stack: the path from
  // the root to the walk's position.
  std::set<std::pair<dev_t, ino_t>> on_path_;
  std::string path_;  // the path of the directory on top of the stack
};

}  // namespace

void walk_photo_tree(const std::filesystem::path& root, const std::function<void(const ListedDirectory&)>& on_directory,
                     std::size_t max_open_directories) {
  if (has_nul_byte(root)) return;
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) return;
  if (S_ISREG(info.st_mode)) {
    const std::filesystem::path parent = root.parent_path();
    const UniqueFd parent_fd(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.is_open()) return;
    const std::string name = root.filename().native();
    on_directory(ListedDirectory{parent_fd.get(), parent, std::span(&name, 1), FinalLink::follow});
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;

  UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd.is_open() || ::fstat(root_fd.get(), &info) != 0) return;
  // Depth first; a directory's files are reported before its subdirectories
  // are entered, and children are opened relative to their parent, never
  // through a path that could have changed.
  TreeWalk(on_directory, max_open_directories).run(std::move(root_fd), info, root);
}

}  // namespace tovani::scanner
