// Which scan roots can be examined at all: a missing or dangling folder (an
// unplugged drive) cannot, an empty one can.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "scanner/folder_reach.hpp"

namespace tovani::scanner {
namespace {

namespace fs = std::filesystem;

TEST(FolderReach, OnlyFoldersAScanCanLookIntoAreReachable) {
  fixtures::TempDir scratch("folder-reach");
  fs::create_directories(scratch.path() / "empty");
  fs::create_directories(scratch.path() / "trip");
  fixtures::write_jpeg(scratch.path() / "trip" / "a.jpg", 16, 12);
  fs::create_directory_symlink(scratch.path() / "trip", scratch.path() / "linked");
  fs::create_directory_symlink(scratch.path() / "gone", scratch.path() / "dangling");
  ASSERT_EQ(::mkfifo((scratch.path() / "pipe").c_str(), 0600), 0);

  const std::pair<const char*, bool> cases[] = {
      {"empty", true},    {"trip", true},       {"trip/a.jpg", true}, {"linked", true},
      {"missing", false}, {"dangling", false},  {"pipe", false},      {"trip/a.jpg/x", false},
  };
  for (const auto& [name, reachable] : cases) {
    EXPECT_EQ(folder_reachable(scratch.path() / name), reachable) << name;
  }
  // Cut at the NUL, this would name the reachable "trip".
  using namespace std::string_literals;
  EXPECT_FALSE(folder_reachable(fs::path((scratch.path() / "trip").string() + "\0x"s)));
}

}  // namespace
}  // namespace tovani::scanner
