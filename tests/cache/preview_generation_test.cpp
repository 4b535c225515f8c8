// Decoding, scaling, turning and encoding of previews.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "cache_test_support.hpp"
#include "fixtures/tiff_builder.hpp"
#include "fixtures/pictures.hpp"

namespace tovani::cache {
namespace {

using fixtures::PictureOptions;

enum class Kind { Jpeg, PngRgba, PngGrey, Png16, Webp };

void write_picture(Kind kind, const std::filesystem::path& path, int w, int h) {
  switch (kind) {
    case Kind::Jpeg: fixtures::write_jpeg(path, w, h); break;
    case Kind::PngRgba: fixtures::write_png(path, w, h, PictureOptions{.bands = 4}); break;
    case Kind::PngGrey: fixtures::write_png(path, w, h, PictureOptions{.bands = 1}); break;
    case Kind::Png16: fixtures::write_png(path, w, h, PictureOptions{.bands = 4, .sixteen_bits = true}); break;
    case Kind::Webp: fixtures::write_webp(path, w, h); break;
  }
}

struct SizeCase {
  const char* file;
  Kind kind;
  int width, height;
  std::uint8_t orientation;
  bool large;
  int expected_width, expected_height;
};

class PreviewSizes : public CacheTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PreviewSizes, FitWithinTheBoundUprightAsEightBitRgb) {
  const SizeCase& c = GetParam();
  write_picture(c.kind, photo(c.file), c.width, c.height);
  auto path = cache.get_or_generate(photo(c.file), c.orientation, c.large);
  ASSERT_TRUE(path.has_value()) << path.error().display();
  EXPECT_EQ(path->parent_path(), cache_dir);
  const auto m = fixtures::measure(*path);
  EXPECT_EQ(m.loader, "jpegload");
  EXPECT_EQ(m.width, c.expected_width);
  EXPECT_EQ(m.height, c.expected_height);
  EXPECT_EQ(m.bands, 3);
  // The grey canvas keeps its tone through every conversion (8/16 bits,
  // grey/RGB, alpha dropped).
  const auto grey = fixtures::pixel(*path, m.width / 2, m.height / 2);
  for (double channel : grey) EXPECT_NEAR(channel, 64.0, 6.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewSizes,
    ::testing::Values(SizeCase{"a.jpg", Kind::Jpeg, 4000, 3000, 1, true, 2048, 1536},
                      SizeCase{"a.jpg", Kind::Jpeg, 4000, 3000, 1, false, 480, 360},
                      SizeCase{"small.jpg", Kind::Jpeg, 1600, 1200, 1, true, 1600, 1200},
                      SizeCase{"exact.jpg", Kind::Jpeg, 480, 300, 1, false, 480, 300},
                      SizeCase{"tall.jpg", Kind::Jpeg, 3000, 4000, 1, false, 360, 480},
                      SizeCase{"turned.jpg", Kind::Jpeg, 4096, 3072, 6, true, 1536, 2048},
                      SizeCase{"left.jpg", Kind::Jpeg, 4000, 3000, 8, false, 360, 480},
                      SizeCase{"mirrored.jpg", Kind::Jpeg, 4000, 3000, 2, false, 480, 360},
                      SizeCase{"sliver.jpg", Kind::Jpeg, 10000, 10, 1, false, 480, 1},
                      SizeCase{"odd.jpg", Kind::Jpeg, 3001, 2001, 1, false, 480, 320},
                      SizeCase{"alpha.png", Kind::PngRgba, 1000, 500, 1, false, 480, 240},
                      SizeCase{"grey.png", Kind::PngGrey, 600, 600, 1, false, 480, 480},
                      SizeCase{"deep.png", Kind::Png16, 900, 600, 3, false, 480, 320},
                      SizeCase{"b.webp", Kind::Webp, 3000, 2000, 1, false, 480, 320},
                      SizeCase{"b.webp", Kind::Webp, 3000, 2000, 1, true, 2048, 1365}),
    [](const auto& case_info) { return "case" + std::to_string(case_info.index); });

// Where the red top-left block of a 400 x 300 picture ends up.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

struct OrientationCase {
  std::uint8_t orientation;
  Corner corner;
  bool swapped;
};

class PreviewOrientation : public CacheTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(PreviewOrientation, TurnsByThePhotoRecordsOrientation) {
  const auto& c = GetParam();
  fixtures::write_jpeg(photo("p.jpg"), 400, 300);
  auto path = cache.get_or_generate(photo("p.jpg"), c.orientation, false);
  ASSERT_TRUE(path.has_value()) << path.error().display();
  const auto m = fixtures::measure(*path);
  ASSERT_EQ(m.width, c.swapped ? 300 : 400);
  ASSERT_EQ(m.height, c.swapped ? 400 : 300);
  const int right = m.width - 6, bottom = m.height - 6;
  EXPECT_EQ(fixtures::is_red(fixtures::pixel(*path, 5, 5)), c.corner == Corner::TopLeft);
  EXPECT_EQ(fixtures::is_red(fixtures::pixel(*path, right, 5)), c.corner == Corner::TopRight);
  EXPECT_EQ(fixtures::is_red(fixtures::pixel(*path, 5, bottom)), c.corner == Corner::BottomLeft);
  EXPECT_EQ(fixtures::is_red(fixtures::pixel(*path, right, bottom)), c.corner == Corner::BottomRight);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewOrientation,
                         ::testing::Values(OrientationCase{0, Corner::TopLeft, false},
                                           OrientationCase{1, Corner::TopLeft, false},
                                           OrientationCase{2, Corner::TopRight, false},
                                           OrientationCase{3, Corner::BottomRight, false},
                                           OrientationCase{4, Corner::BottomLeft, false},
                                           OrientationCase{5, Corner::TopLeft, true},
                                           OrientationCase{6, Corner::TopRight, true},
                                           OrientationCase{7, Corner::BottomRight, true},
                                           OrientationCase{8, Corner::BottomLeft, true},
                                           OrientationCase{9, Corner::TopLeft, false}),
                         [](const auto& case_info) { return "orientation" + std::to_string(case_info.param.orientation); });

TEST_F(CacheTest, TheFilesOwnExifOrientationIsNotApplied) {
  fixtures::write_jpeg(photo("tagged.jpg"), 400, 300, PictureOptions{.orientation = 6});
  auto path = cache.get_or_generate(photo("tagged.jpg"), 1, false);
  ASSERT_TRUE(path.has_value()) << path.error().display();
  const auto m = fixtures::measure(*path);
  EXPECT_EQ(m.width, 400);
  EXPECT_EQ(m.height, 300);
  EXPECT_TRUE(fixtures::is_red(fixtures::pixel(*path, 5, 5)));
}

TEST_F(CacheTest, PreviewsCarryNoMetadataThatWouldTurnThemAgain) {
  fixtures::write_jpeg(photo("tagged.jpg"), 400, 300, PictureOptions{.orientation = 6});
  auto path = cache.get_or_generate(photo("tagged.jpg"), 6, false);
  ASSERT_TRUE(path.has_value()) << path.error().display();
  const std::string bytes = fixtures::read_file(*path);
  EXPECT_EQ(bytes.find("Exif"), std::string::npos);
}

TEST_F(CacheTest, FormatComesFromContentBeforeExtension) {
  fixtures::write_png(photo("really-a-png.jpg"), 800, 400);
  auto path = cache.get_or_generate(photo("really-a-png.jpg"), 1, false);
  ASSERT_TRUE(path.has_value()) << path.error().display();
  EXPECT_EQ(fixtures::measure(*path).width, 480);
}

struct FailureCase {
  const char* name;
  std::string content;  // empty: a real JPEG, cut or patched by `prepare`
};

using fixtures::read_file;
using fixtures::write_file;

// Every picture that cannot be decoded is an image error and leaves nothing
// behind in the cache folder.
TEST_F(CacheTest, UndecodablePicturesAreImageErrorsAndLeaveNoFiles) {
  fixtures::write_jpeg(photo("good.jpg"), 800, 600);
  const std::string good = read_file(photo("good.jpg"));

  std::string truncated = good.substr(0, good.size() / 2);
  std::string garbage_body = good.substr(0, 20) + std::string(4000, '\x5A');
  const std::vector<std::pair<std::string, std::string>> cases{
      {"truncated.jpg", truncated},       {"garbage.jpg", garbage_body},    {"text.png", "not a picture at all"},
      {"empty.webp", ""},                 {"riff.webp", "RIFF\x10\0\0\0WEBPVP8 junk"},
  };
  for (const auto& [name, bytes] : cases) {
    write_file(photo(name), bytes);
    auto path = cache.get_or_generate(photo(name), 1, false);
    ASSERT_FALSE(path.has_value()) << name;
    EXPECT_TRUE(path.error().is<CoreError::Image>()) << name << ": " << path.error().display();
    EXPECT_FALSE(path.error().display().empty());
  }
  EXPECT_TRUE(cache_files().empty());
}

// The frame header's size is patched to 20000 x 20000 (400 megapixels): the
// preview is refused from the header, before any pixel is decoded.
TEST_F(CacheTest, PicturesBeyondThePixelBudgetAreRefusedFromTheirHeader) {
  fixtures::write_jpeg(photo("small.jpg"), 64, 48);
  std::string bytes = read_file(photo("small.jpg"));
  const auto sof = bytes.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // FF C0, length (2), precision (1), height (2), width (2)
  bytes[sof + 5] = bytes[sof + 7] = '\x4E';
  bytes[sof + 6] = bytes[sof + 8] = '\x20';
  write_file(photo("huge.jpg"), bytes);
  auto path = cache.get_or_generate(photo("huge.jpg"), 1, true);
  ASSERT_FALSE(path.has_value());
  ASSERT_TRUE(path.error().is<CoreError::Image>()) << path.error().display();
  EXPECT_NE(path.error().display().find("20000x20000"), std::string::npos) << path.error().display();
  EXPECT_TRUE(cache_files().empty());
}

struct SourceCase {
  const char* name;
  bool supported;
};

class PreviewSources : public CacheTest, public ::testing::WithParamInterface<SourceCase> {};

// The extension decides what is accepted; the content is a JPEG throughout.
TEST_P(PreviewSources, AcceptedByExtensionIgnoringAsciiCase) {
  const auto& c = GetParam();
  fixtures::write_jpeg(photo(c.name), 200, 100);
  auto path = cache.get_or_generate(photo(c.name), 1, false);
  if (c.supported) {
    EXPECT_TRUE(path.has_value()) << path.error().display();
  } else {
    ASSERT_FALSE(path.has_value());
    const auto* unsupported = path.error().get_if<CoreError::UnsupportedPreviewSource>();
    ASSERT_NE(unsupported, nullptr) << path.error().display();
    EXPECT_EQ(unsupported->path, photo(c.name));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewSources,
                         ::testing::Values(SourceCase{"a.jpg", true}, SourceCase{"b.JPG", true},
                                           SourceCase{"c.Jpeg", true}, SourceCase{"d.PNG", true},
                                           SourceCase{"e.webp", true}, SourceCase{"f.gif", false},
                                           SourceCase{"g.tiff", false}, SourceCase{"noextension", false},
                                           SourceCase{".jpg", false}, SourceCase{"h.jpg.bak", false},
                                           SourceCase{"i.\xFFjpg", false}),
                         [](const auto& case_info) { return "source" + std::to_string(case_info.index); });

TEST_F(CacheTest, MissingSourceIsAnIoError) {
  auto path = cache.get_or_generate(photo("gone.jpg"), 1, false);
  ASSERT_FALSE(path.has_value());
  EXPECT_TRUE(path.error().is<CoreError::Io>()) << path.error().display();
}

TEST_F(CacheTest, SourceThatIsNotARegularFileIsAnIoErrorAndNeverBlocks) {
  ASSERT_EQ(::mkfifo(photo("pipe.jpg").c_str(), 0600), 0);
  std::filesystem::create_directory(photo("folder.png"));
  for (const char* name : {"pipe.jpg", "folder.png"}) {
    auto path = cache.get_or_generate(photo(name), 1, false);
    ASSERT_FALSE(path.has_value()) << name;
    EXPECT_TRUE(path.error().is<CoreError::Io>()) << name << ": " << path.error().display();
  }
  EXPECT_TRUE(cache_files().empty());
}

TEST_F(CacheTest, UnreadableSourceIsAnIoError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  fixtures::write_jpeg(photo("locked.jpg"), 64, 64);
  std::filesystem::permissions(photo("locked.jpg"), std::filesystem::perms::none);
  auto path = cache.get_or_generate(photo("locked.jpg"), 1, false);
  ASSERT_FALSE(path.has_value());
  EXPECT_TRUE(path.error().is<CoreError::Io>()) << path.error().display();
}

// A RAW file without a rendered twin: its embedded JPEG (here a real 1616 x
// 1080 picture in a SubIFD) is decoded instead of the sensor data.
TEST_F(CacheTest, RawFileIsPreviewedFromItsEmbeddedJpeg) {
  fixtures::write_jpeg(scratch / "embedded.jpg", 1616, 1080);
  const std::string jpeg = read_file(scratch / "embedded.jpg");
  fixtures::TiffBuilder tiff(true);
  const auto blob = tiff.add_blob(fixtures::Bytes(jpeg.begin(), jpeg.end()));
  const auto sub = tiff.add_ifd({fixtures::offset_to(0x0201, fixtures::blob_ref(blob)),
                                 fixtures::longs(0x0202, {jpeg.size()})});
  tiff.set_ifd0(tiff.add_ifd({fixtures::ascii(0x010F, "NIKON"), fixtures::offsets_to(0x014A, {fixtures::ifd_ref(sub)})}));
  fixtures::write_file(photo("DSC_0001.NEF"), tiff.build());

  auto large = cache.get_or_generate(photo("DSC_0001.NEF"), 6, true);
  ASSERT_TRUE(large.has_value()) << large.error().display();
  const auto m = fixtures::measure(*large);
  EXPECT_EQ(m.width, 1080);
  EXPECT_EQ(m.height, 1616);
  EXPECT_TRUE(fixtures::is_red(fixtures::pixel(*large, m.width - 6, 5)));  // top-left turned to top-right
  auto thumb = cache.get_or_generate(photo("DSC_0001.NEF"), 1, false);
  ASSERT_TRUE(thumb.has_value()) << thumb.error().display();
  EXPECT_EQ(fixtures::measure(*thumb).width, 480);
}

TEST_F(CacheTest, RawFileWithoutAnEmbeddedPictureIsUnsupported) {
  write_file(photo("DSC_0001.NEF"), "II*\0\x08\0\0\0" + std::string(64, '\0'));
  auto path = cache.get_or_generate(photo("DSC_0001.NEF"), 1, true);
  ASSERT_FALSE(path.has_value());
  EXPECT_TRUE(path.error().is<CoreError::UnsupportedPreviewSource>()) << path.error().display();
}

}  // namespace
}  // namespace tovani::cache
