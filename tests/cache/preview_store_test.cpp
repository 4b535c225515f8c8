// Cache keys, hits, listing, totals, eviction, clearing, folders and
// concurrent writers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <regex>
#include <thread>

#include "cache/cache_entries.hpp"
#include "cache/source_file.hpp"
#include "cache_test_support.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/scoped_env.hpp"

namespace tovani::cache {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

void write_text(const std::filesystem::path& path, const std::string& text) { fixtures::write_file(path, text); }

// A file of `size` bytes that takes no disk space.
void make_sparse(const std::filesystem::path& path, std::uint64_t size, long mtime) {
  fixtures::write_sparse_file(path, size);
  set_file_time(path, mtime);
}

struct CapCase {
  std::uint64_t gb;
  std::uint64_t bytes;
};

TEST(PreviewCacheCap, GigabytesBecomeBytesAndSaturate) {
  fixtures::TempDir scratch;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (const CapCase c : {CapCase{0, 0}, CapCase{1, 1ULL << 30}, CapCase{20, 21'474'836'480ULL},
                          CapCase{(1ULL << 34) - 1, ((1ULL << 34) - 1) << 30}, CapCase{1ULL << 34, max},
                          CapCase{max, max}}) {
    auto cache = PreviewCache::with_cap_gb(scratch / "a" / "b", c.gb);
    ASSERT_TRUE(cache.has_value());
    EXPECT_EQ(cache->cap_bytes, c.bytes) << c.gb;
  }
  EXPECT_TRUE(std::filesystem::is_directory(scratch / "a" / "b"));
}

// Each says what is in the way, not just "File exists".
TEST(PreviewCacheCap, FolderThatCannotBeCreatedIsAnIoErrorSayingWhy) {
  fixtures::TempDir scratch;
  write_text(scratch / "file", "x");
  std::filesystem::create_symlink(scratch / "nowhere", scratch / "dangling");
  const std::string base = scratch.path().native();
  const std::vector<std::pair<std::filesystem::path, std::string>> cases{
      {scratch / "file" / "previews",
       "cannot create the cache folder " + base + "/file/previews: Not a directory"},
      {scratch / "file", "cannot use the cache folder " + base + "/file: a file that is not a folder has its name"},
      {scratch / "dangling", "cannot use the cache folder " + base + "/dangling: it is a link to " + base +
                                 "/nowhere, and previews are kept only in a folder of their own"},
  };
  for (const auto& [dir, text] : cases) {
    auto cache = PreviewCache::with_cap_gb(dir, 1);
    ASSERT_FALSE(cache.has_value()) << dir;
    EXPECT_TRUE(cache.error().is<CoreError::Io>());
    EXPECT_EQ(cache.error().display(), text);
  }
  // get_or_generate makes the folder too, and says the same.
  PreviewCache dangling;
  dangling.dir = scratch / "dangling";
  write_text(scratch / "a.jpg", "x");
  auto path = dangling.get_or_generate(scratch / "a.jpg", 1, false);
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error().display(), cases[2].second);
}

class DefaultCacheDir : public ::testing::Test {
 protected:
  fixtures::ScopedEnv cache_home_{"XDG_CACHE_HOME"};
  fixtures::ScopedEnv home_{"HOME"};
};

TEST_F(DefaultCacheDir, FollowsXdgCacheHomeElseHomeCache) {
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CACHE_HOME", "/var/cache/me", 1);
  EXPECT_EQ(PreviewCache::default_cache_dir().value(), "/var/cache/me/kestrova/previews");
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored
  EXPECT_EQ(PreviewCache::default_cache_dir().value(), "/home/someone/.cache/kestrova/previews");
  ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(PreviewCache::default_cache_dir().value(), "/home/someone/.cache/kestrova/previews");
}

struct KeyCase {
  const char* path;
  std::uint64_t size;
  Uint128 mtime_ns;
  bool large;
  const char* key;
};

// Fixed inputs and their keys, worked out independently: the variant tag,
// a 0x00, the path (invalid UTF-8 replaced by U+FFFD), a 0x00, the size as
// 8 bytes and the time as 16 bytes, both little-endian. Any change to the
// order, the widths or the byte order gives every cached preview a new name.
TEST(PreviewKey, IsTheFirstHalfOfTheSha256OfTheDocumentedInput) {
  for (const KeyCase& c : {
           KeyCase{"/photos/DSC_0001.jpg", 0x123456789, 1'700'000'000'123'456'789, false,
                   "1939fb4d4fc148a9297a528d699a7aa5.jpg"},
           KeyCase{"/photos/DSC_0001.jpg", 0x123456789, 1'700'000'000'123'456'789, true,
                   "566a62e67b31c2233e52eb86406c8a15.jpg"},
           KeyCase{"/photos/caf\xE9.jpg", 5000, (Uint128{1} << 64) + 7, false, "b1328a79dda34db80fe83525b8f7a290.jpg"},
           KeyCase{"relative/a.JPG", 0, 0, true, "4b65f99293ba3088729f479d283b9389.jpg"},
       }) {
    EXPECT_EQ(preview_key(c.path, c.size, c.mtime_ns, c.large), c.key) << c.path;
  }
}

// The public key is the same function of the source's metadata.
TEST_F(CacheTest, CacheKeyIsTheKeyOfTheSourcesSizeAndTime) {
  fixtures::write_jpeg(photo("a.jpg"), 64, 48);
  set_file_time(photo("a.jpg"), 1'700'000'000);
  const auto size = std::filesystem::file_size(photo("a.jpg"));
  EXPECT_EQ(cache.cache_key(photo("a.jpg"), true).value(),
            preview_key(photo("a.jpg"), size, Uint128{1'700'000'000} * 1'000'000'000U, true));
}

TEST_F(CacheTest, KeyNamesVariantAndChangesWithTheSourceFile) {
  fixtures::write_jpeg(photo("a.jpg"), 64, 48);
  set_file_time(photo("a.jpg"), 1'700'000'000);
  const std::string thumb = cache.cache_key(photo("a.jpg"), false).value();
  const std::string large = cache.cache_key(photo("a.jpg"), true).value();
  EXPECT_TRUE(std::regex_match(thumb, std::regex("[0-9a-f]{32}\\.jpg"))) << thumb;
  EXPECT_NE(thumb, large);
  EXPECT_EQ(cache.cache_key(photo("a.jpg"), false).value(), thumb);

  // The path as passed in, not its canonical form.
  EXPECT_NE(cache.cache_key(photos / "." / "a.jpg", false).value(), thumb);
  set_file_time(photo("a.jpg"), 1'700'000'001);
  EXPECT_NE(cache.cache_key(photo("a.jpg"), false).value(), thumb);
  set_file_time(photo("a.jpg"), 1'700'000'000);
  EXPECT_EQ(cache.cache_key(photo("a.jpg"), false).value(), thumb);
  std::filesystem::resize_file(photo("a.jpg"), std::filesystem::file_size(photo("a.jpg")) + 1);
  set_file_time(photo("a.jpg"), 1'700'000'000);
  EXPECT_NE(cache.cache_key(photo("a.jpg"), false).value(), thumb);

  auto missing = cache.cache_key(photo("gone.jpg"), false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<CoreError::Io>());
}

// A hit decodes nothing: the source is overwritten with garbage of the same
// size and time, which could not be decoded, and the hit still succeeds and
// becomes the most recently used file, its access time untouched.
TEST_F(CacheTest, HitReturnsTheSamePathWithoutDecodingAndRefreshesItsTime) {
  fixtures::write_jpeg(photo("a.jpg"), 1200, 800);
  set_file_time(photo("a.jpg"), 1'600'000'000);
  const auto first = cache.get_or_generate(photo("a.jpg"), 1, false).value();

  const auto size = std::filesystem::file_size(photo("a.jpg"));
  write_text(photo("a.jpg"), std::string(size, 'z'));
  set_file_time(photo("a.jpg"), 1'600'000'000);
  set_file_time(first, 1'000'000'000);

  const auto second = cache.get_or_generate(photo("a.jpg"), 1, false);
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_EQ(*second, first);
  EXPECT_GT(modification_ns(first), 1'600'000'000LL * 1'000'000'000LL);
  struct stat info {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_atim.tv_sec, 1'000'000'000);
}

TEST_F(CacheTest, TouchedSourceGetsANewPreviewUnderANewName) {
  fixtures::write_jpeg(photo("a.jpg"), 640, 480);
  set_file_time(photo("a.jpg"), 1'600'000'000);
  const auto before = cache.get_or_generate(photo("a.jpg"), 1, false).value();
  set_file_time(photo("a.jpg"), 1'600'000'060);
  const auto after = cache.get_or_generate(photo("a.jpg"), 1, false).value();
  EXPECT_NE(before, after);
  EXPECT_TRUE(std::filesystem::exists(before));
  EXPECT_TRUE(std::filesystem::exists(after));
}

// A link planted under a key's name is not a preview: handing it out would
// let the studio show, and the site publish, whatever it points at.
TEST_F(CacheTest, LinkUnderAKeysNameIsReplacedNotFollowed) {
  fixtures::write_jpeg(photo("a.jpg"), 640, 480);
  write_text(scratch / "secret.txt", "private");
  const std::string key = cache.cache_key(photo("a.jpg"), true).value();
  std::filesystem::create_symlink(scratch / "secret.txt", cache_dir / key);

  const auto path = cache.get_or_generate(photo("a.jpg"), 1, true);
  ASSERT_TRUE(path.has_value()) << path.error().display();
  EXPECT_FALSE(std::filesystem::is_symlink(*path));
  EXPECT_EQ(fixtures::measure(*path).width, 640);
  EXPECT_EQ(fixtures::read_file(scratch / "secret.txt"), "private");
}

// Temporary names are created exclusively: links planted under every name
// this process could use make generation fail rather than write through them.
TEST_F(CacheTest, PlantedTemporaryNamesAreNeverWrittenThrough) {
  fixtures::write_jpeg(photo("a.jpg"), 64, 64);
  write_text(scratch / "victim", "untouched");
  for (int n = 0; n < 2000; ++n) {
    std::filesystem::create_symlink(scratch / "victim",
                                    cache_dir / (".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part"));
  }
  const auto path = cache.get_or_generate(photo("a.jpg"), 1, false);
  ASSERT_FALSE(path.has_value());
  EXPECT_TRUE(path.error().is<CoreError::Io>()) << path.error().display();
  EXPECT_EQ(fixtures::read_file(scratch / "victim"), "untouched");
}

// Only regular files named in the key form are previews. Anything else that
// ends up in the folder (a photo copied there by hand, a name that merely
// looks like a key, a link, a folder) is not counted, so eviction and
// clearing never delete it.
TEST_F(CacheTest, ListingKeepsOnlyRegularFilesOfTheKeyForm) {
  make_sparse(cache_dir / preview_name(1), 10, 100);
  make_sparse(cache_dir / preview_name(0xabcdef), 20, 100);
  for (const char* foreign : {".tmp-1-2.part", "notes.txt", "x.jpeg", ".jpg", "UPPER.JPG", "IMG_0001.jpg",
                              "0123456789ABCDEF0123456789ABCDEF.jpg", "0123456789abcdef0123456789abcdef.JPG",
                              "0123456789abcdef0123456789abcde.jpg", "0123456789abcdef0123456789abcdef0.jpg",
                              "0123456789abcdef0123456789abcdeg.jpg", "0123456789abcdef0123456789abcdef.jpg.part"}) {
    make_sparse(cache_dir / foreign, 1000, 100);
  }
  std::filesystem::create_directory(cache_dir / preview_name(3));
  std::filesystem::create_symlink(cache_dir / preview_name(1), cache_dir / preview_name(4));
  EXPECT_EQ(cache.total_bytes().value(), 30U);

  auto entries = list_cache_entries(cache_dir).value();
  ASSERT_EQ(entries.size(), 2U);
  for (const auto& entry : entries) EXPECT_EQ(entry.mtime_ns, Uint128{100} * 1'000'000'000U);
}

// A listing reads the folder and writes nothing to it, not even its access
// time: set older than the folder's last change, which a reading would
// otherwise refresh, it stays as it was.
TEST_F(CacheTest, ListingLeavesTheFoldersAccessTimeAsItWas) {
  make_sparse(cache_dir / preview_name(1), 10, 100);
  const std::array<timespec, 2> times{timespec{1000, 0}, timespec{0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, cache_dir.c_str(), times.data(), 0), 0);
  EXPECT_EQ(list_cache_entries(cache_dir).value().size(), 1U);
  EXPECT_EQ(cache.total_bytes().value(), 10U);
  struct stat info {};
  ASSERT_EQ(::stat(cache_dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_atim.tv_sec, 1000);
}

TEST_F(CacheTest, MissingFolderListsAsEmpty) {
  std::filesystem::remove_all(cache_dir);
  EXPECT_EQ(cache.total_bytes().value(), 0U);
  EXPECT_EQ(cache.evict_if_needed().value(), 0U);
  EXPECT_EQ(cache.clear().value(), 0U);
}

// 1.2 GB of sparse previews against a 1 GB cap: the oldest go first until
// the rest fits; temporary files, links and other files are never counted.
TEST_F(CacheTest, EvictionDeletesLeastRecentlyUsedUntilTheTotalFits) {
  cache = PreviewCache::with_cap_gb(cache_dir, 1).value();
  const std::string a = preview_name(1), b = preview_name(2), c = preview_name(3), d = preview_name(4);
  make_sparse(cache_dir / c, 400 * kMiB, 3000);
  make_sparse(cache_dir / a, 100 * kMiB, 1000);
  make_sparse(cache_dir / d, 1228 * kMiB + 838861 - 800 * kMiB, 4000);  // brings the total to 1.2 GiB
  make_sparse(cache_dir / b, 300 * kMiB, 2000);
  make_sparse(cache_dir / ".tmp-7-7.part", 2048 * kMiB, 10);
  make_sparse(cache_dir / "IMG_0001.jpg", 2048 * kMiB, 10);  // older than all, and no preview
  std::filesystem::create_symlink(cache_dir / c, cache_dir / "old-link.jpg");

  EXPECT_GT(cache.total_bytes().value(), cache.cap_bytes);
  EXPECT_EQ(cache.evict_if_needed().value(), 400 * kMiB);
  EXPECT_EQ(cache_files(), (std::vector<std::string>{".tmp-7-7.part", c, d, "IMG_0001.jpg", "old-link.jpg"}));
  EXPECT_LE(cache.total_bytes().value(), cache.cap_bytes);
  EXPECT_EQ(cache.evict_if_needed().value(), 0U);
}

TEST_F(CacheTest, ClearDeletesPreviewsOnly) {
  make_sparse(cache_dir / preview_name(1), 5 * kMiB, 1000);
  make_sparse(cache_dir / preview_name(2), 7 * kMiB, 1000);
  make_sparse(cache_dir / ".tmp-1-1.part", 11, 1000);
  make_sparse(cache_dir / "DSC_0002.JPG", 13, 1000);
  make_sparse(cache_dir / "IMG_0001.jpg", 17, 1000);
  write_text(cache_dir / "notes.txt", "keep");
  EXPECT_EQ(cache.clear().value(), 12 * kMiB);
  EXPECT_EQ(cache_files(), (std::vector<std::string>{".tmp-1-1.part", "DSC_0002.JPG", "IMG_0001.jpg", "notes.txt"}));
}

// With a cap of 0 every older preview goes, but never the one just made:
// its path is returned and must exist.
TEST_F(CacheTest, ZeroCapKeepsTheNewPreview) {
  cache = PreviewCache::with_cap_gb(cache_dir, 0).value();
  fixtures::write_jpeg(photo("a.jpg"), 640, 480);
  fixtures::write_jpeg(photo("b.jpg"), 640, 480);
  const auto a = cache.get_or_generate(photo("a.jpg"), 1, false);
  ASSERT_TRUE(a.has_value()) << a.error().display();
  EXPECT_TRUE(std::filesystem::exists(*a));
  const auto b = cache.get_or_generate(photo("b.jpg"), 1, false);
  ASSERT_TRUE(b.has_value()) << b.error().display();
  EXPECT_TRUE(std::filesystem::exists(*b));
  EXPECT_FALSE(std::filesystem::exists(*a));
}

TEST_F(CacheTest, NewPreviewEvictsOlderOnesOverTheCap) {
  cache = PreviewCache::with_cap_gb(cache_dir, 1).value();
  make_sparse(cache_dir / preview_name(1), 1024 * kMiB, 1000);
  fixtures::write_jpeg(photo("a.jpg"), 640, 480);
  const auto a = cache.get_or_generate(photo("a.jpg"), 1, false).value();
  EXPECT_EQ(cache_files(), std::vector<std::string>{a.filename()});
}

TEST_F(CacheTest, ConcurrentWritersOfOneKeyLeaveOneFileAndNoTemporaries) {
  fixtures::write_jpeg(photo("a.jpg"), 3000, 2000);
  constexpr int kThreads = 8;
  std::vector<std::optional<Result<std::filesystem::path>>> results(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        PreviewCache copy = cache;  // tasks get copies of the studio's cache
        results[static_cast<std::size_t>(i)] = copy.get_or_generate(photo("a.jpg"), 6, true);
      });
    }
  }
  const std::filesystem::path expected = cache_dir / cache.cache_key(photo("a.jpg"), true).value();
  for (const auto& result : results) {
    ASSERT_TRUE(result->has_value()) << result->error().display();
    EXPECT_EQ(**result, expected);
  }
  EXPECT_EQ(cache_files(), std::vector<std::string>{expected.filename()});
  const auto m = fixtures::measure(expected);
  EXPECT_EQ(m.width, 1365);
  EXPECT_EQ(m.height, 2048);
}

}  // namespace
}  // namespace tovani::cache
