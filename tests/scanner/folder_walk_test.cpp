// The walk keeps a bounded number of directories open: deep trees are
// walked whole under a low descriptor limit, directories it comes back to
// are reopened by name and known again, and a directory replaced meanwhile
// is not entered.
#include "scanner/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "fixtures/bytes.hpp"
#include "fixtures/child_process.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/temp_dir.hpp"
#include "scanner/folder_scanner.hpp"

namespace tovani::scanner {
namespace {

namespace fs = std::filesystem;

// Every file the walk reports, as "directory/name" relative to `root`.
std::set<std::string> walked(const fs::path& root, std::size_t max_open) {
  std::set<std::string> files;
  walk_photo_tree(
      root,
      [&](const ListedDirectory& directory) {
        for (const std::string& name : directory.files) {
          files.insert((directory.path.lexically_relative(root) / name).string());
        }
      },
      max_open);
  return files;
}

int open_descriptors() {
  int count = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (::readdir(fds) != nullptr) ++count;
  ::closedir(fds);
  return count - 3;  // ".", ".." and the listing's own descriptor
}

// A tree of `depth` nested directories "d", a photo every 100 levels and at
// the bottom, and beside every 100th level a side directory with a photo
// (so the walk must come back up to levels it has left).
struct DeepTree {
  fs::path root;
  std::set<std::string> photos;
};

DeepTree make_deep_tree(const fs::path& root, int depth) {
  DeepTree tree{root, {}};
  fs::create_directory(root);
  const fixtures::Bytes jpeg = fixtures::make_jpeg({});
  fs::path level = root;
  fs::path relative;
  for (int i = 1; i <= depth; ++i) {
    level /= "d";
    relative /= "d";
    fs::create_directory(level);
    if (i % 100 == 0 || i == depth) {
      const std::string name = "p" + std::to_string(i) + ".jpg";
      fixtures::write_file(level / name, jpeg);
      tree.photos.insert((relative / name).string());
    }
    if (i % 100 == 50) {
      fs::create_directory(level / "side");
      const std::string name = "s" + std::to_string(i) + ".jpg";
      fixtures::write_file(level / "side" / name, jpeg);
      tree.photos.insert((relative / "side" / name).string());
    }
  }
  return tree;
}

TEST(FolderWalk, DeepTreeUnderALowDescriptorLimitIsWalkedWhole) {
  fixtures::TempDir scratch;
  const DeepTree tree = make_deep_tree(scratch / "deep", 1500);
  const auto lower_descriptor_limit = [] {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  };
  const auto result = fixtures::run_in_child(lower_descriptor_limit, [&] {
    // Every photo is found, and the walk never holds more than its bound.
    int most_open = 0;
    std::set<std::string> found;
    walk_photo_tree(tree.root, [&](const ListedDirectory& directory) {
      most_open = std::max(most_open, open_descriptors());
      for (const std::string& name : directory.files) {
        found.insert((directory.path.lexically_relative(tree.root) / name).string());
      }
    });
    const std::size_t scanned = scan_folder(tree.root).value_or(std::vector<PhotoRecord>{}).size();
    return std::string(found == tree.photos ? "all" : "missing") + " " + std::to_string(scanned) + " " +
           std::to_string(most_open);
  });
  const int baseline = open_descriptors();
  int most_open = 0;
  char all[16] = {};
  std::size_t scanned = 0;
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(std::sscanf(result->c_str(), "%15s %zu %d", all, &scanned, &most_open), 3) << *result;
  EXPECT_STREQ(all, "all");
  EXPECT_EQ(scanned, tree.photos.size());
  // The walk's own directories (at most the bound, plus the one being
  // listed and its duplicate for reading) above what the process had open.
  EXPECT_LE(most_open - baseline, static_cast<int>(kMaxOpenDirectories) + 2);
}

TEST(FolderWalk, DirectoriesLeftBehindAreReopenedByName) {
  fixtures::TempDir scratch;
  const DeepTree tree = make_deep_tree(scratch / "deep", 420);
  for (std::size_t max_open : {std::size_t{1}, std::size_t{2}, std::size_t{7}, kMaxOpenDirectories}) {
    EXPECT_EQ(walked(tree.root, max_open), tree.photos) << max_open;
  }
}

// The walk comes back to "a" (closed meanwhile, the walk having gone deeper)
// for its second subdirectory after "a" was swapped for another directory:
// it does not enter the newcomer.
TEST(FolderWalk, ADirectoryReplacedMeanwhileIsNotEnteredAgain) {
  fixtures::TempDir scratch;
  const fixtures::Bytes jpeg = fixtures::make_jpeg({});
  for (const char* sub : {"root/a/one/deeper", "root/a/two/deeper", "other/one/deeper", "other/two/deeper"}) {
    fs::create_directories(scratch / sub);
    fixtures::write_file(scratch / sub / "photo.jpg", jpeg);
  }
  bool swapped = false;
  std::set<std::string> seen;
  walk_photo_tree(
      scratch / "root",
      [&](const ListedDirectory& directory) {
        const std::string at = directory.path.lexically_relative(scratch / "root").string();
        for (const std::string& name : directory.files) seen.insert(at + "/" + name);
        if (!swapped && at.ends_with("/deeper")) {
          fs::rename(scratch / "root/a", scratch / "moved-a");
          fs::rename(scratch / "other", scratch / "root/a");
          swapped = true;
        }
      },
      1);
  ASSERT_TRUE(swapped);
  // One subdirectory of the first "a", nothing of the one swapped in.
  ASSERT_EQ(seen.size(), 1U) << *seen.rbegin();
  EXPECT_TRUE(seen.contains("a/one/deeper/photo.jpg") || seen.contains("a/two/deeper/photo.jpg"));
}

bool write_text(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Gives the calling process a mount namespace of its own (as root, or as
// root of a new user namespace), where a bind mount changes nothing outside.
bool enter_own_mount_namespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The folder bound onto a directory below itself, as a file system that
// shows a cycle presents it: root/a/loop is root again (same device and
// inode). The walk passes over it, and every photo is found once.
TEST(FolderWalk, ADirectoryThatIsItsOwnAncestorIsNotEntered) {
  fixtures::TempDir scratch;
  const fs::path root = scratch / "root";
  fs::create_directories(root / "a" / "loop");
  const fixtures::Bytes jpeg = fixtures::make_jpeg({});
  fixtures::write_file(root / "p.jpg", jpeg);
  fixtures::write_file(root / "a" / "q.jpg", jpeg);
  const auto bind_root_below_itself = [&] {
    return enter_own_mount_namespace() &&
           ::mount(root.c_str(), (root / "a" / "loop").c_str(), nullptr, MS_BIND, nullptr) == 0;
  };
  const auto result = fixtures::run_in_child(bind_root_below_itself, [&] {
    struct stat top {
    }, loop{};
    if (::stat(root.c_str(), &top) != 0 || ::stat((root / "a" / "loop").c_str(), &loop) != 0 ||
        top.st_ino != loop.st_ino || top.st_dev != loop.st_dev) {
      return std::string("no cycle");
    }
    std::string out;
    for (const std::string& file : walked(root, kMaxOpenDirectories)) out += file + " ";
    return out + std::to_string(scan_folder(root).value_or(std::vector<PhotoRecord>{}).size());
  });
  if (!result && result.error() == "the child's preparation failed") {
    GTEST_SKIP() << "no mount namespace can be made here";
  }
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, "./p.jpg a/q.jpg 2");
}

}  // namespace
}  // namespace tovani::scanner
