// The cache folder must be the user's own: a link into a photo folder, a
// folder of another user or one that others can write to is refused by
// every operation, and nothing in it or behind it is deleted.
#include "cache/cache_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "cache_test_support.hpp"
#include "fixtures/pictures.hpp"

namespace tovani::cache {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PreviewFileName, IsExactlyTheKeyForm) {
  for (const char* name : {"0123456789abcdef0123456789abcdef.jpg", "ffffffffffffffffffffffffffffffff.jpg",
                           "00000000000000000000000000000000.jpg"}) {
    EXPECT_TRUE(is_preview_file_name(name)) << name;
  }
  for (const char* name : {"IMG_0001.jpg", "0123456789ABCDEF0123456789ABCDEF.jpg", "0123456789abcdef0123456789abcdef.JPG",
                           "0123456789abcdef0123456789abcde.jpg", "0123456789abcdef0123456789abcdef0.jpg",
                           "0123456789abcdef0123456789abcdeg.jpg", "0123456789abcdef0123456789abcdef.jpeg",
                           "0123456789abcdef0123456789abcdef.jpg.part", "0123456789abcdef0123456789abcdef", ".jpg", ""}) {
    EXPECT_FALSE(is_preview_file_name(name)) << name;
  }
}

// Made new, the folder is private whatever the umask; its parents are
// ordinary folders.
TEST(CacheFolder, IsCreatedPrivate) {
  fixtures::TempDir scratch;
  const mode_t old_mask = ::umask(0);
  auto cache = PreviewCache::with_cap_gb(scratch / "cache" / "kestrova" / "previews", 1);
  ::umask(old_mask);
  ASSERT_TRUE(cache.has_value()) << cache.error().display();
  EXPECT_EQ(mode_of(cache->dir), 0700);
  EXPECT_EQ(mode_of(scratch / "cache" / "kestrova"), 0777);
}

// A folder of the user's own that others may read (as older versions made
// it) is kept, and closed to others.
TEST(CacheFolder, OwnFolderReadableByOthersIsMadePrivate) {
  fixtures::TempDir scratch;
  fs::create_directory(scratch / "previews");
  ::chmod((scratch / "previews").c_str(), 0755);
  ASSERT_TRUE(PreviewCache::with_cap_gb(scratch / "previews", 1).has_value());
  EXPECT_EQ(mode_of(scratch / "previews"), 0700);
}

// A fallback folder in the shared temporary directory is per user.
TEST(CacheFolder, TemporaryFallbackIsPerUser) {
  EXPECT_EQ(private_temp_cache_dir("/tmp"), fs::path("/tmp/kestrova-previews-" + std::to_string(::geteuid())));
}

struct Refusal {
  const char* what;
  std::function<void(const fs::path& dir, const fs::path& photos)> plant;
  const char* reason;
};

// Each planted folder holds (or leads to) a photographer's own JPEG and a
// file named like a preview. Opening the cache, generating, measuring,
// evicting and clearing are all refused with a message naming the folder and
// the reason, and both files stay.
TEST(CacheFolder, FolderThatIsNotTheUsersOwnIsRefusedAndNothingIsDeleted) {
  const Refusal refusals[] = {
      {"link to a photo folder",
       [](const fs::path& dir, const fs::path& photos) { fs::create_symlink(photos, dir); }, "it is a link to "},
      {"writable by others",
       [](const fs::path& dir, const fs::path&) {
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0777);
       },
       "other users can write to it"},
      {"writable by the group",
       [](const fs::path& dir, const fs::path&) {
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0770);
       },
       "other users can write to it"},
      {"owned by another user",
       [](const fs::path& dir, const fs::path&) {
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0755);
         // Only root can give a folder away; elsewhere the check is skipped.
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
         }
       },
       "it belongs to another user"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    if (std::string_view(refusal.what) == "owned by another user" && ::geteuid() != 0) continue;
    fixtures::TempDir scratch;
    const fs::path photos = scratch / "photos";
    const fs::path dir = scratch / "kestrova-previews";
    fs::create_directory(photos);
    refusal.plant(dir, photos);
    const fs::path inside = fs::is_symlink(dir) ? photos : dir;
    fixtures::write_jpeg(inside / "IMG_0001.jpg", 64, 48);
    fixtures::write_file(inside / preview_name(1), "looks like a preview");
    fixtures::write_jpeg(photos / "source.jpg", 64, 48);

    const auto expect_refused = [&](const CoreError& error) {
      EXPECT_TRUE(error.is<CoreError::Io>());
      const std::string text = error.display();
      EXPECT_EQ(text.rfind("cannot use the cache folder " + dir.native() + ": ", 0), 0u) << text;
      EXPECT_NE(text.find(refusal.reason), std::string::npos) << text;
    };
    auto opened = PreviewCache::with_cap_gb(dir, 0);
    ASSERT_FALSE(opened.has_value());
    expect_refused(opened.error());

    PreviewCache cache;  // as the studio keeps it when opening failed
    cache.dir = dir;
    cache.cap_bytes = 0;
    const auto generated = cache.get_or_generate(photos / "source.jpg", 1, false);
    ASSERT_FALSE(generated.has_value());
    expect_refused(generated.error());
    for (const auto& run : {std::function([&] { return cache.total_bytes(); }),
                            std::function([&] { return cache.evict_if_needed(); }),
                            std::function([&] { return cache.clear(); })}) {
      const auto result = run();
      ASSERT_FALSE(result.has_value());
      expect_refused(result.error());
    }
    EXPECT_TRUE(fs::exists(inside / "IMG_0001.jpg"));
    EXPECT_TRUE(fs::exists(inside / preview_name(1)));
    EXPECT_FALSE(fs::exists(photos / PreviewCache().cache_key(photos / "source.jpg", false).value()));
  }
}

}  // namespace
}  // namespace tovani::cache
