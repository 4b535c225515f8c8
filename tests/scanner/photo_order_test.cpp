/*
 * Tests three scanner helpers: the order photos are listed in, how a file's time becomes a capture
 * time, and the photo id. compare_photos is checked on each pair in both argument orders.
 * format_utc_seconds and file_time_taken_at are checked against fixed UTC strings while TZ names a
 * zone that is not UTC. photo_id is checked against one fixed value.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "scanner/folder_scanner.hpp"

namespace tovani::scanner {
namespace {

// Sets only the three fields the ordering cases vary; every other field keeps its default.
PhotoRecord record(std::string taken_at, std::string name, std::string id) {
  PhotoRecord r;
  r.taken_at = std::move(taken_at);
  r.name = std::move(name);
  r.id = std::move(id);
  return r;
}

TEST(PhotoOrder, TimeThenNameThenIdByteByByte) {
  struct Case {
    PhotoRecord a, b;
    std::strong_ordering expected;
  };
  // An empty time sorts before any time, even the epoch. Names compare as unsigned bytes, so
  // "IMG_10" comes before "IMG_9" and "Z" before "a".
  const std::vector<Case> cases{
      {record("2024-03-09 07:05:00", "b", "1"), record("2024-03-09 07:05:01", "a", "0"), std::strong_ordering::less},
      {record("", "z", "9"), record("1970-01-01 00:00:00", "a", "0"), std::strong_ordering::less},
      {record("2024-03-09 07:05:00", "IMG_10", "9"), record("2024-03-09 07:05:00", "IMG_9", "0"),
       std::strong_ordering::less},
      {record("t", "IMG", "1"), record("t", "IMG_1", "0"), std::strong_ordering::less},  // prefix first
      {record("t", "Z", "1"), record("t", "a", "0"), std::strong_ordering::less},        // bytes, not letters
      {record("t", "\xC3\xA9", "1"), record("t", "z", "0"), std::strong_ordering::greater},  // unsigned bytes
      {record("t", "n", "00aa"), record("t", "n", "00ab"), std::strong_ordering::less},
      {record("t", "n", "x"), record("t", "n", "x"), std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_photos(c.a, c.b), c.expected) << c.a.name << " vs " << c.b.name;
    // Swapping the arguments must flip the result: for less, 0 <=> (less <=> 0) gives greater, and
    // equal stays equal.
    EXPECT_EQ(compare_photos(c.b, c.a), 0 <=> (c.expected <=> 0)) << c.a.name << " vs " << c.b.name;
  }
}

TEST(FileTime, ShownInUtcByTheProlepticGregorianCalendar) {
  fixtures::TempDir scratch;
  // The local zone must not leak in.
  ::setenv("TZ", "Asia/Shanghai", 1);
  struct Case {
    long seconds;
    const char* expected;
  };
  // File systems cap the times they store (ext4 at 2446), so far dates are
  // checked on the formatter alone.
  EXPECT_EQ(format_utc_seconds(4'107'542'400), "2100-03-01 00:00:00");
  EXPECT_EQ(format_utc_seconds(253'402'300'799), "9999-12-31 23:59:59");
  // Times before the epoch, here and for -86'400 below, are shown as the epoch itself.
  EXPECT_EQ(format_utc_seconds(-1), "1970-01-01 00:00:00");
  for (const Case c : {Case{0, "1970-01-01 00:00:00"}, Case{1'709'967'900, "2024-03-09 07:05:00"},
                       Case{951'782'400, "2000-02-29 00:00:00"}, Case{951'868'799, "2000-02-29 23:59:59"},
                       Case{-86'400, "1970-01-01 00:00:00"}}) {
    const auto file = scratch / "f.jpg";
    fixtures::write_file(file, "x");
    // Sets the access time to whole seconds and the modification time to just under the next
    // second. The expected strings show the fraction is dropped: 951'868'799 stays at 23:59:59.
    const std::array<timespec, 2> times{timespec{c.seconds, 0}, timespec{c.seconds, 999'999'999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times.data(), 0), 0);
    EXPECT_EQ(file_time_taken_at(file), c.expected) << c.seconds;
  }
  // A file that does not exist also gives the epoch instead of failing.
  EXPECT_EQ(file_time_taken_at(scratch / "missing.jpg"), "1970-01-01 00:00:00");
  ::unsetenv("TZ");
}

TEST(PhotoId, ShaOfTheDirectoryAndLowerCasedStem) {
  // A directory that cannot be resolved is used as given.
  EXPECT_EQ(photo_id("/nonexistent-tovani-dir", "img_0001"), "2a5137bbe6364d49");
}

}  // namespace
}  // namespace tovani::scanner
