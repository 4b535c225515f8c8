// Walk rules, grouping and pairing, labels, ids and de-duplication over
// photo trees built in the test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/child_process.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tiff_builder.hpp"
#include "raw/inspect.hpp"
#include "scanner/directory_photos.hpp"
#include "scanner/folder_scanner.hpp"
#include "scanner/image_size.hpp"
#include "util/unique_fd.hpp"

namespace tovani::scanner {
namespace {

namespace fs = std::filesystem;

class ScanTest : public ::testing::Test {
 protected:
  fs::path make_dir(const fs::path& rel) {
    fs::create_directories(scratch / rel);
    return scratch / rel;
  }
  fs::path jpeg(const fs::path& rel, int w = 32, int h = 24, long mtime = 1'700'000'000) {
    make_dir(rel.parent_path());
    fixtures::write_jpeg(scratch / rel, w, h);
    set_time(rel, mtime);
    return scratch / rel;
  }
  fs::path bytes(const fs::path& rel, const std::string& content, long mtime = 1'700'000'000) {
    make_dir(rel.parent_path());
    fixtures::write_file(scratch / rel, content);
    set_time(rel, mtime);
    return scratch / rel;
  }
  void set_time(const fs::path& rel, long seconds) { fixtures::set_file_time(scratch / rel, seconds); }
  std::vector<PhotoRecord> scan(const fs::path& rel) {
    auto records = scan_folder(scratch / rel);
    EXPECT_TRUE(records.has_value());
    return records ? *records : std::vector<PhotoRecord>{};
  }
  static std::vector<std::string> names(const std::vector<PhotoRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  fixtures::TempDir scratch;
};

TEST_F(ScanTest, WalksNestedFoldersAndLabelsThemWithTheScannedFolder) {
  jpeg("Trip/a.jpg");
  jpeg("Trip/day1/b.jpg");
  jpeg("Trip/day1/morning/deep/c.jpg");
  bytes("Trip/day1/notes.txt", "not a photo");
  bytes("Trip/day1/README", "no extension");
  const auto records = scan("Trip");
  EXPECT_EQ(names(records), (std::vector<std::string>{"a", "b", "c"}));
  for (const auto& r : records) {
    EXPECT_EQ(r.folder, "Trip");
    EXPECT_EQ(r.id.size(), 16U);
    EXPECT_EQ(r.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(r.raw_path.has_value());
  }
  // Trailing separators do not change the label.
  EXPECT_EQ(scan_folder((scratch / "Trip").native() + "/").value().front().folder, "Trip");
}

TEST_F(ScanTest, HiddenNamesAreSkippedBelowTheRootOnly) {
  jpeg(".dotroot/shown.jpg");
  jpeg(".dotroot/.x.jpg");
  jpeg(".dotroot/.cache/inside.jpg");
  jpeg(".dotroot/.cache/deeper/also.jpg");
  const auto records = scan(".dotroot");
  EXPECT_EQ(names(records), std::vector<std::string>{"shown"});
  EXPECT_EQ(records.front().folder, ".dotroot");
}

TEST_F(ScanTest, LinksBelowTheRootAreNeitherFollowedNorRead) {
  jpeg("elsewhere/outside.jpg");
  jpeg("lib/inside.jpg");
  fs::create_directory_symlink(scratch / "elsewhere", scratch / "lib/linked-dir");
  fs::create_symlink(scratch / "elsewhere/outside.jpg", scratch / "lib/linked.jpg");
  EXPECT_EQ(names(scan("lib")), std::vector<std::string>{"inside"});

  // The root itself is resolved when it is a link, and the id follows the
  // real directory, so both ways in give the same photo.
  fs::create_directory_symlink(scratch / "lib", scratch / "lib-link");
  const auto via_link = scan("lib-link");
  ASSERT_EQ(via_link.size(), 1U);
  EXPECT_EQ(via_link.front().folder, "lib-link");
  EXPECT_EQ(via_link.front().id, scan("lib").front().id);
}

TEST_F(ScanTest, RawAndRenderedTwinPairByDirectoryAndCaseInsensitiveStem) {
  const auto raw = bytes("shoot/IMG_1.CR3", "raw bytes");
  const auto rendered = jpeg("shoot/img_1.jpg", 64, 48);
  jpeg("shoot/other/IMG_1.jpg");  // same stem, other directory: another photo
  const auto records = scan("shoot");
  ASSERT_EQ(records.size(), 2U);
  const auto twin = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.raw_path; });
  ASSERT_NE(twin, records.end());
  EXPECT_EQ(twin->raw_path, raw);
  EXPECT_EQ(twin->rendered_path, rendered);
  EXPECT_TRUE(twin->name == "IMG_1" || twin->name == "img_1") << twin->name;
  EXPECT_EQ(twin->width, 64U);
  EXPECT_EQ(twin->height, 48U);
  EXPECT_NE(records[0].id, records[1].id);
}

TEST_F(ScanTest, BestRenderedFileWinsAndTheFirstRawStays) {
  jpeg("set/a.png");
  jpeg("set/a.webp");
  const auto best = jpeg("set/a.jpeg");
  bytes("set/B.CR2", "raw");
  bytes("set/b.nef", "raw");
  const auto records = scan("set");
  ASSERT_EQ(records.size(), 2U);
  for (const auto& r : records) {
    if (r.name == "a") {
      EXPECT_EQ(r.rendered_path, best);
    } else {
      EXPECT_FALSE(r.rendered_path.has_value());
      ASSERT_TRUE(r.raw_path.has_value());
      EXPECT_TRUE(r.raw_path->filename() == "B.CR2" || r.raw_path->filename() == "b.nef");
    }
  }
}

TEST_F(ScanTest, NamesThatAreNotUtf8AreSkippedBelowTheRoot) {
  jpeg("mixed/good.jpg");
  jpeg("mixed/bad\xFF.jpg");
  jpeg("mixed/dir\xFE/inside.jpg");
  jpeg("mixed/ext.\xFFjpg");
  EXPECT_EQ(names(scan("mixed")), std::vector<std::string>{"good"});

  // A root whose own name is not UTF-8 is scanned; its label is made valid.
  jpeg("root\xFF/x.jpg");
  const auto records = scan("root\xFF");
  ASSERT_EQ(records.size(), 1U);
  EXPECT_NE(records.front().folder.find("root\xEF\xBF\xBD"), std::string::npos);
}

// The lines of a child's report (each ended by a line break), sorted.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Scans `folder` in a child process running as an unprivileged user (root
// reads every directory, so permissions would not bite) and returns the
// sorted photo names.
std::vector<std::string> names_scanned_without_privileges(const fs::path& folder) {
  const auto drop_privileges = [] { return ::setgid(65534) == 0 && ::setuid(65534) == 0; };
  const auto scan_names = [&] {
    std::string out;
    for (const auto& r : scan_folder(folder).value_or(std::vector<PhotoRecord>{})) out += r.name + "\n";
    return out;
  };
  const auto text = fixtures::run_in_child(drop_privileges, scan_names);
  if (!text) return {"child failed: " + text.error()};
  return sorted_lines(*text);
}

TEST_F(ScanTest, UnreadableDirectoryIsSkippedAndTheWalkGoesOn) {
  jpeg("walk/a/one.jpg");
  jpeg("walk/locked/hidden-from-us.jpg");
  jpeg("walk/locked-too/deeper/also-hidden.jpg");
  jpeg("walk/z/two.jpg");
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(scratch / "walk/locked", fs::perms::owner_all);
  fs::permissions(scratch / "walk/locked-too", fs::perms::owner_all | fs::perms::others_exec);  // no listing
  const auto names = ::geteuid() == 0 ? names_scanned_without_privileges(scratch / "walk")
                                      : ScanTest::names(scan("walk"));
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ScanTest, CorruptOrExifLessJpegGetsFileTimeAndNoSize) {
  bytes("odd/broken.jpg", "\xFF\xD8 this is not really a jpeg", 1'709'967'900);
  jpeg("odd/plain.jpg", 40, 30, 1'709'967'900);
  const auto records = scan("odd");
  ASSERT_EQ(records.size(), 2U);
  for (const auto& r : records) {
    EXPECT_EQ(r.taken_at, "2024-03-09 07:05:00");
    EXPECT_EQ(r.camera, "");
    EXPECT_EQ(r.exif, "");
    EXPECT_EQ(r.orientation, 1);
    if (r.name == "broken") {
      EXPECT_EQ(r.width, 0U);
      EXPECT_EQ(r.height, 0U);
    } else {
      EXPECT_EQ(r.width, 40U);
      EXPECT_EQ(r.height, 30U);
    }
  }
}

TEST_F(ScanTest, APhotoFileGivenAsTheFolderIsThatOnePhoto) {
  const auto file = jpeg("single/IMG_0001.JPG", 50, 20);
  const auto records = scan_folder(file).value();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records.front().name, "IMG_0001");
  EXPECT_EQ(records.front().folder, "IMG_0001.JPG");
  EXPECT_EQ(records.front().rendered_path, file);
  // Same photo as when its directory is scanned.
  EXPECT_EQ(records.front().id, scan("single").front().id);

  bytes("single/notes.txt", "x");
  EXPECT_TRUE(scan_folder(scratch / "single/notes.txt").value().empty());
}

TEST_F(ScanTest, MissingFolderGivesNothingAndDoesNotDisturbOthers) {
  EXPECT_TRUE(scan("nowhere").empty());
  jpeg("here/a.jpg");
  const std::vector<fs::path> folders{scratch / "nowhere", scratch / "here"};
  EXPECT_EQ(names(scan_folders(folders)), std::vector<std::string>{"a"});
  EXPECT_TRUE(scan_folders({}).empty());
}

TEST_F(ScanTest, FoldersListedTwiceOrNestedGiveEachPhotoOnceUnderTheEarlierLabel) {
  jpeg("parent/top.jpg", 32, 24, 1'700'000'000);
  jpeg("parent/child/low.jpg", 32, 24, 1'700'000'100);
  fs::create_directory_symlink(scratch / "parent", scratch / "alias");
  const std::vector<fs::path> folders{scratch / "parent/child", scratch / "parent", scratch / "alias",
                                      scratch / "parent"};
  const auto records = scan_folders(folders);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].name, "top");
  EXPECT_EQ(records[0].folder, "parent");
  EXPECT_EQ(records[1].name, "low");
  EXPECT_EQ(records[1].folder, "child");

  // Rescanning gives the same ids.
  const auto again = scan_folders(folders);
  ASSERT_EQ(again.size(), 2U);
  EXPECT_EQ(again[0].id, records[0].id);
  EXPECT_EQ(again[1].id, records[1].id);
}

TEST_F(ScanTest, IdSurvivesExtensionAndAsciiCaseChangesOfTheStem) {
  jpeg("ids/Sunset.jpg");
  const std::string before = scan("ids").front().id;
  fs::rename(scratch / "ids/Sunset.jpg", scratch / "ids/SUNSET.jpeg");
  EXPECT_EQ(scan("ids").front().id, before);
  fs::rename(scratch / "ids/SUNSET.jpeg", scratch / "ids/sunset2.jpeg");
  EXPECT_NE(scan("ids").front().id, before);
}

TEST_F(ScanTest, ResultIsInPhotoOrder) {
  jpeg("order/IMG_9.jpg", 32, 24, 1'700'000'000);
  jpeg("order/IMG_10.jpg", 32, 24, 1'700'000'000);
  jpeg("order/early.jpg", 32, 24, 1'600'000'000);
  const auto records = scan("order");
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].name, "early");
  EXPECT_EQ(records[1].name, "IMG_10");
  EXPECT_EQ(records[2].name, "IMG_9");
  EXPECT_EQ(records[1].taken_at, "2023-11-14 22:13:20");
}

// Files listed by the walk that are gone or changed kind when the scan
// opens them: deleted, a FIFO or a link renamed over a photo. They count as
// not listed; none blocks the scan or yields a photo dated 1970 at 0 x 0.
TEST_F(ScanTest, FilesGoneOrReplacedAfterTheListingCountAsNotListed) {
  jpeg("later/a.jpg", 40, 30);
  jpeg("later/f.png", 20, 10);
  fixtures::TiffBuilder nef;
  const fixtures::Bytes preview = fixtures::make_jpeg({.width = 1616, .height = 1080});
  const auto blob = nef.add_blob(preview);
  nef.add_ifd({fixtures::offset_to(0x0201, fixtures::blob_ref(blob)), fixtures::longs(0x0202, {preview.size()})});
  fixtures::write_file(scratch / "later/E.NEF", nef.build());
  ASSERT_EQ(::mkfifo((scratch / "later/pipe.jpg").c_str(), 0600), 0);
  fs::create_symlink(scratch / "later/a.jpg", scratch / "later/link.jpg");

  // As listed: "gone.jpg" was deleted since; "e.jpg" (the NEF's twin) and
  // "f.jpeg" (better than f.png) too; the FIFO and the link were renamed
  // over photos.
  const std::vector<std::string> listed{"a.jpg", "gone.jpg", "pipe.jpg", "link.jpg", "e.jpg", "E.NEF", "f.jpeg", "f.png"};
  const fs::path path = scratch / "later";
  // In a child process: a scan that opened the FIFO waiting for a writer
  // would wait for ever, and is killed so that this test fails by name.
  const auto described = fixtures::run_in_child([] { return true; }, [&] {
    const UniqueFd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.is_open()) return std::string("cannot open the folder");
    const auto file_name = [&](const std::optional<fs::path>& file) {
      return file ? file->lexically_relative(path).string() : std::string("-");
    };
    std::string out;
    for (const auto& r : directory_photos({directory.get(), path, listed, FinalLink::refuse}, "later")) {
      out += r.name + " " + file_name(r.rendered_path) + " " + file_name(r.raw_path) + " " + std::to_string(r.width) +
             (r.taken_at == "1970-01-01 00:00:00" ? " undated" : " dated") + "\n";
    }
    return out;
  });
  ASSERT_TRUE(described.has_value()) << described.error();
  // The twin whose JPEG is gone is a RAW photo, named by the file still there.
  EXPECT_EQ(sorted_lines(*described), (std::vector<std::string>{"E - E.NEF 1616 dated", "a a.jpg - 40 dated", "f f.png - 20 dated"}));
}

// The system would take a NUL for the end of a path: "<tree>/A\0x" would
// scan "<tree>/A" (and "/\0x" the whole disk). Such paths name nothing.
TEST_F(ScanTest, PathsHoldingNulNameNothing) {
  const fs::path photo = jpeg("A/a.jpg", 40, 30, 1'700'000'000);
  jpeg("B/b.jpg");
  const auto with_nul = [](const fs::path& path) { return fs::path(path.native() + std::string("\0x", 2)); };

  const auto records = scan_folder(with_nul(scratch / "A"));
  ASSERT_FALSE(records.has_value());
  EXPECT_TRUE(records.error().is<CoreError::Io>());
  EXPECT_EQ(names(scan_folders(std::vector<fs::path>{with_nul(scratch / "A"), scratch / "B"})),
            std::vector<std::string>{"b"});

  // Every other way in by path.
  EXPECT_EQ(file_time_taken_at(with_nul(photo)), "1970-01-01 00:00:00");
  EXPECT_EQ(read_image_size(with_nul(photo)), std::nullopt);
  EXPECT_FALSE(raw::inspect_raw_file(with_nul(photo)).has_value());
  EXPECT_NE(photo_id(with_nul(scratch / "A"), "a"), photo_id(scratch / "A", "a"));
  EXPECT_EQ(file_time_taken_at(photo), "2023-11-14 22:13:20");  // the same calls without the NUL
  EXPECT_EQ(read_image_size(photo), (PixelSize{40, 30}));
}

}  // namespace
}  // namespace tovani::scanner
