/*
 * Tests open_regular_file. Given a directory descriptor and a name, or a path, it either returns
 * the opened file with its stat info or returns an error_condition saying why it did not open.
 * FinalLink decides whether a symlink as the last component is followed or refused. Pipes and
 * directories are refused as not regular files. A path holding a NUL byte is refused with EINVAL,
 * both here and by open_for_reading.
 */
#include "util/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures/bytes.hpp"
#include "fixtures/temp_dir.hpp"

namespace tovani {
namespace {

TEST(OpenRegularFile, OpensRegularFilesOnlyAndSaysWhyNot) {
  fixtures::TempDir dir;
  fixtures::write_file(dir.file("photo.jpg"), std::string_view("jpeg"));
  ASSERT_EQ(::mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.file("photo.jpg"), dir.file("link.jpg"));
  std::filesystem::create_directory(dir.file("folder.jpg"));
  // The directory is opened once, and every case opens its name relative to this descriptor.
  const UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory.is_open());

  struct Case {
    const char* name;
    FinalLink final_link;
    std::error_condition expected;  // none: opened
  };
  const Case cases[] = {
      {"photo.jpg", FinalLink::refuse, {}},
      {"link.jpg", FinalLink::follow, {}},
      {"link.jpg", FinalLink::refuse, std::errc::too_many_symbolic_link_levels},
      {"pipe.jpg", FinalLink::refuse, not_a_regular_file().default_error_condition()},  // and no hang
      {"folder.jpg", FinalLink::refuse, not_a_regular_file().default_error_condition()},
      {"missing.jpg", FinalLink::refuse, std::errc::no_such_file_or_directory},
  };
  for (const Case& c : cases) {
    const auto file = open_regular_file(directory.get(), c.name, c.final_link);
    if (!c.expected) {
      ASSERT_TRUE(file.has_value()) << c.name << ": " << file.error().message();
      // 4 is the length of "jpeg". A followed link reports the size of the file it points to.
      EXPECT_EQ(file->info.st_size, 4) << c.name;
    } else {
      ASSERT_FALSE(file.has_value()) << c.name;
      EXPECT_EQ(file.error(), c.expected) << c.name << ": " << file.error().message();
    }
  }
  EXPECT_EQ(not_a_regular_file().message(), "not a regular file");
}

// The system would read "a.jpg\0x" as "a.jpg": such a path names nothing.
TEST(OpenRegularFile, PathsHoldingNulNameNothing) {
  fixtures::TempDir dir;
  fixtures::write_file(dir.file("a.jpg"), std::string_view("jpeg"));
  // The explicit length 8 keeps the NUL and the x that follow "/a.jpg", so they stay part of the
  // path.
  const std::filesystem::path with_nul = dir.path().native() + std::string("/a.jpg\0x", 8);
  EXPECT_TRUE(has_nul_byte(with_nul));
  EXPECT_FALSE(has_nul_byte(dir.file("a.jpg")));
  const auto file = open_regular_file(with_nul);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), std::errc::invalid_argument);
  // errno is cleared first, so the EINVAL checked below can only come from open_for_reading.
  errno = 0;
  EXPECT_FALSE(open_for_reading(with_nul).is_open());
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(open_regular_file(dir.file("a.jpg")).has_value());
}

}  // namespace
}  // namespace tovani
