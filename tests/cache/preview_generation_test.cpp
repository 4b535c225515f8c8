// Decoding, scaling, turning and encoding of previews.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <stdexcept>
#include <utility>

#include "cache/preview_image.hpp"
#include "cache_test_support.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/tiff_builder.hpp"
#include "util/unique_fd.hpp"
#include "util/whole_file.hpp"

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

  struct Case {
    const char* name;
    std::string bytes;
    const char* display;  // the picture could not be decoded: nothing was wrong with encoding
  };
  // Cut right after its first scan header: no picture data at all.
  const std::size_t scan = good.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  const std::size_t scan_header = 2 + std::size_t{static_cast<unsigned char>(good[scan + 2])} * 256 +
                                   static_cast<unsigned char>(good[scan + 3]);
  const std::vector<Case> cases{
      {"no-data.jpg", good.substr(0, scan + scan_header), "cannot decode image: no picture data in the file"},
      {"garbage.jpg", good.substr(0, 20) + std::string(4000, '\x5A'),
       "cannot decode image: no picture data in the file"},
      {"headers-only.jpg", good.substr(0, scan), "cannot decode image: no picture data in the file"},
      {"text.png", "not a picture at all", "cannot decode image: not a valid PNG file"},
      {"empty.webp", "", "cannot decode image: the file is empty"},
      {"riff.webp", std::string("RIFF\x10\0\0\0WEBPVP8 junk", 20), "cannot decode image: webp: unable to parse image"},
  };
  for (const auto& c : cases) {
    write_file(photo(c.name), c.bytes);
    auto path = cache.get_or_generate(photo(c.name), 1, false);
    ASSERT_FALSE(path.has_value()) << c.name;
    EXPECT_TRUE(path.error().is<CoreError::Image>()) << c.name;
    EXPECT_EQ(path.error().display(), c.display) << c.name;
  }
  EXPECT_TRUE(cache_files().empty());
}

// Folders made one inside the other through descriptors, each named
// `name`, and removed the same way: the scratch folder's own clean-up goes
// by path and cannot reach them.
class DeepFolders {
 public:
  DeepFolders(const std::filesystem::path& top, const std::string& name) : name_(name) {
    levels_.emplace_back(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  ~DeepFolders() {
    ::unlinkat(levels_.back().get(), "photo.jpg", 0);
    for (std::size_t i = levels_.size() - 1; i > 0; --i) {
      levels_.pop_back();
      ::unlinkat(levels_[i - 1].get(), name_.c_str(), AT_REMOVEDIR);
    }
  }
  bool go_deeper() {
    if (!levels_.back().is_open() || ::mkdirat(levels_.back().get(), name_.c_str(), 0700) != 0) return false;
    levels_.emplace_back(::openat(levels_.back().get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return levels_.back().is_open();
  }
  int deepest() const { return levels_.back().get(); }

 private:
  std::string name_;
  std::vector<UniqueFd> levels_;
};

// A photo deeper than one system call reaches (its path over 4,096 bytes,
// as the folder scan lists it) still gets its preview, and its key.
TEST_F(CacheTest, PhotoWithAPathLongerThanTheSystemTakesGetsItsPreview) {
  const std::string name(200, 'd');
  DeepFolders folders(photos, name);
  std::filesystem::path deep = photos;
  while (deep.native().size() <= 4200) {
    ASSERT_TRUE(folders.go_deeper());
    deep /= name;
  }
  const fixtures::Bytes jpeg = fixtures::real_jpeg(800, 600);
  {
    const UniqueFd file(::openat(folders.deepest(), "photo.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file.is_open());
    ASSERT_TRUE(write_all(file.get(), std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())));
  }
  const std::filesystem::path source = deep / "photo.jpg";
  ASSERT_GT(source.native().size(), 4096U);
  struct stat by_path {};
  ASSERT_NE(::stat(source.c_str(), &by_path), 0);  // too long for one call
  ASSERT_EQ(errno, ENAMETOOLONG);

  EXPECT_TRUE(cache.cache_key(source, false).has_value());
  auto preview = cache.get_or_generate(source, 1, false);
  ASSERT_TRUE(preview.has_value()) << preview.error().display();
  EXPECT_EQ(fixtures::measure(*preview).width, 480);
  EXPECT_EQ(cache.get_or_generate(source, 1, false), preview);
}

// A JPEG cut short, as a failing card leaves it, gets a preview of what it
// holds: its top as in the whole file, the missing rest grey, so the
// photographer sees the damage.
TEST_F(CacheTest, TruncatedJpegShowsWhatItHolds) {
  const fixtures::Bytes whole = fixtures::real_jpeg(1500, 1000);  // green grows downwards
  write_file(photo("whole.jpg"), std::string(whole.begin(), whole.end()));
  const auto half = static_cast<std::ptrdiff_t>(whole.size() / 2);
  write_file(photo("cut.jpg"), std::string(whole.begin(), whole.begin() + half));
  auto whole_preview = cache.get_or_generate(photo("whole.jpg"), 1, false);
  auto cut_preview = cache.get_or_generate(photo("cut.jpg"), 1, false);
  ASSERT_TRUE(whole_preview.has_value()) << whole_preview.error().display();
  ASSERT_TRUE(cut_preview.has_value()) << cut_preview.error().display();
  const auto m = fixtures::measure(*cut_preview);
  EXPECT_EQ(m.width, 480);
  EXPECT_EQ(m.height, 320);
  const auto top_whole = fixtures::pixel(*whole_preview, 100, 10);
  const auto top_cut = fixtures::pixel(*cut_preview, 100, 10);
  for (std::size_t band = 0; band < 3; ++band) EXPECT_NEAR(top_cut[band], top_whole[band], 8.0) << band;
  EXPECT_GT(fixtures::pixel(*whole_preview, 100, 310)[1], 220.0);
  const auto bottom_cut = fixtures::pixel(*cut_preview, 100, 310);
  EXPECT_NEAR(bottom_cut[1], 128.0, 24.0);
}

// The budget counts the bytes the decoder produces after shrink-on-load,
// not the header's pixels: a 20000 x 12000 JPEG panorama decodes at 1/8
// into 11 MB and is accepted, while a 14000 x 14000 interlaced 16-bit RGBA
// PNG (1.5 GiB, no shrink-on-load) is refused from its header alone.
TEST_F(CacheTest, PanoramaDecodesWithinTheBudgetThatRefusesADeepHugePng) {
  write_black_jpeg(photo("pano.jpg"), 20000, 12000);
  auto pano = cache.get_or_generate(photo("pano.jpg"), 1, false);
  ASSERT_TRUE(pano.has_value()) << pano.error().display();
  const auto m = fixtures::measure(*pano);
  EXPECT_EQ(m.width, 480);
  EXPECT_EQ(m.height, 288);

  fixtures::write_file(photo("huge.png"), png_header_only(14000, 14000, 16, PngColour::Rgba, true));
  auto huge = cache.get_or_generate(photo("huge.png"), 1, true);
  ASSERT_FALSE(huge.has_value());
  ASSERT_TRUE(huge.error().is<CoreError::Image>()) << huge.error().display();
  // How much beyond its 1.5 GiB frame depends on the threads of libvips.
  const std::string said = huge.error().display();
  EXPECT_TRUE(said.starts_with("image too large: 14000x14000, decoding it needs ")) << said;
  EXPECT_TRUE(said.ends_with(" MiB of memory, more than the limit of 1024 MiB")) << said;
  EXPECT_EQ(cache_files(), std::vector<std::string>{std::filesystem::path(*pano).filename()});
}

// Slivers whose short side is smaller than the JPEG decoder's reduction:
// the reduction is chosen so neither side drops below 1 pixel (libvips
// aborts the process on a side of 0), and the sizes are still the bound's.
struct SliverCase {
  int width, height;
  bool large;
  int expected_width, expected_height;
};

class PreviewSlivers : public CacheTest, public ::testing::WithParamInterface<SliverCase> {};

TEST_P(PreviewSlivers, NeverLoseASide) {
  const SliverCase& c = GetParam();
  fixtures::write_jpeg(photo("sliver.jpg"), c.width, c.height);
  auto path = cache.get_or_generate(photo("sliver.jpg"), 1, c.large);
  ASSERT_TRUE(path.has_value()) << path.error().display();
  const auto m = fixtures::measure(*path);
  EXPECT_EQ(m.width, c.expected_width);
  EXPECT_EQ(m.height, c.expected_height);
}

std::vector<SliverCase> sliver_cases() {
  std::vector<SliverCase> cases{{20000, 1, false, 480, 1}, {7000, 7, false, 480, 1}, {3000, 3, false, 480, 1},
                                {961, 1, false, 480, 1},   {4095, 1, true, 2048, 1}, {1, 20000, false, 1, 480},
                                {3839, 100, false, 480, 13}};
  // Short sides 1 to 8 against long sides at the 1/8 boundary of each size.
  for (int side = 1; side <= 8; ++side) {
    cases.push_back({8 * 480, side, false, 480, 1});
    cases.push_back({side, 8 * 480 + 7, false, 1, 480});
    cases.push_back({8 * 2048, side, true, 2048, 1});
    // 8191 is just below the 1/4 boundary; 6 x 2048 / 8191 rounds to 2.
    cases.push_back({side, 4 * 2048 - 1, true, side <= 5 ? 1 : 2, 2048});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewSlivers, ::testing::ValuesIn(sliver_cases()), [](const auto& case_info) {
  const SliverCase& c = case_info.param;
  return std::to_string(c.width) + "x" + std::to_string(c.height) + (c.large ? "_large" : "_thumb");
});

// The same for the JPEG inside a RAW file.
TEST_F(CacheTest, RawFileWithASliverOfAnEmbeddedJpeg) {
  const fixtures::Bytes jpeg = fixtures::real_jpeg(7000, 7);
  fixtures::TiffBuilder tiff(true);
  const auto blob = tiff.add_blob(jpeg);
  tiff.set_ifd0(tiff.add_ifd({fixtures::ascii(0x010F, "NIKON"), fixtures::offset_to(0x0201, fixtures::blob_ref(blob)),
                              fixtures::longs(0x0202, {jpeg.size()})}));
  fixtures::write_file(photo("DSC_0002.NEF"), tiff.build());
  for (const bool large : {false, true}) {
    auto path = cache.get_or_generate(photo("DSC_0002.NEF"), 1, large);
    ASSERT_TRUE(path.has_value()) << path.error().display();
    const auto m = fixtures::measure(*path);
    EXPECT_EQ(m.width, large ? 2048 : 480);
    EXPECT_EQ(m.height, large ? 2 : 1);  // 7 x 2048 / 7000 rounds to 2
  }
}

struct ShrinkCase {
  PixelSize full, target;
  int shrink;
};

// libvips rounds the reduced sides down: the reduction must cover the
// target on both sides, so the resize after it only ever reduces.
TEST(JpegShrink, LargestReductionThatStillCoversTheTargetOnBothSides) {
  for (const ShrinkCase& c : {ShrinkCase{{4000, 3000}, {480, 360}, 8}, ShrinkCase{{4000, 3000}, {2048, 1536}, 1},
                              ShrinkCase{{8192, 6144}, {2048, 1536}, 4}, ShrinkCase{{3840, 8}, {480, 1}, 8},
                              ShrinkCase{{3839, 100}, {480, 13}, 4}, ShrinkCase{{7000, 7}, {480, 1}, 4},
                              ShrinkCase{{961, 1}, {480, 1}, 1}, ShrinkCase{{3000, 3}, {480, 1}, 2},
                              ShrinkCase{{480, 480}, {480, 480}, 1}}) {
    EXPECT_EQ(jpeg_shrink_for(c.full, c.target), c.shrink) << c.full.width << "x" << c.full.height;
  }
}

// The standard quantisation table a JPEG encoder scales by its quality, in
// the zig-zag order a DQT segment stores it.
std::array<int, 64> luminance_table_at(int quality) {
  static constexpr std::array<int, 64> kAnnexK{
      16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24,  49,
      35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69,  55,
      56, 80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::array<int, 64> table{};
  for (std::size_t i = 0; i < 64; ++i) table[i] = std::clamp((kAnnexK[i] * scale + 50) / 100, 1, 255);
  return table;
}

// The first quantisation table of a JPEG file (8-bit precision).
std::array<int, 64> first_luminance_table(const std::string& jpeg) {
  const auto dqt = jpeg.find("\xFF\xDB");
  if (dqt == std::string::npos || dqt + 5 + 64 > jpeg.size()) throw std::runtime_error("no DQT segment");
  std::array<int, 64> table{};
  for (std::size_t i = 0; i < 64; ++i) table[i] = static_cast<unsigned char>(jpeg[dqt + 5 + i]);
  return table;
}

// Thumbnails are encoded at quality 82 and large previews at 88: read back
// from the quantisation table each preview carries.
TEST_F(CacheTest, PreviewsAreEncodedAtTheirVariantsQuality) {
  fixtures::write_jpeg(photo("q.jpg"), 3000, 2000, PictureOptions{.quality = 97});
  for (const auto& [large, quality] : {std::pair{false, 82}, std::pair{true, 88}}) {
    auto path = cache.get_or_generate(photo("q.jpg"), 1, large);
    ASSERT_TRUE(path.has_value()) << path.error().display();
    EXPECT_EQ(first_luminance_table(fixtures::read_file(*path)), luminance_table_at(quality)) << quality;
  }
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

// The JPEG a RAW file embeds is planned like any other: a progressive
// 30000 x 30000 one (1.8 GB of coefficients whatever the shrink, in a file
// of a few hundred bytes) is refused before it is decoded, and so is one
// with more scans than any encoder writes.
TEST_F(CacheTest, RawFilesEmbeddedJpegIsHeldToTheSameBudgetAndScanLimit) {
  struct Case {
    const char* name;
    fixtures::JpegSpec spec;
    const char* display_start;
  };
  const Case cases[] = {
      {"huge.NEF", {.sof = 0xC2, .width = 30000, .height = 30000, .components = 1, .scans = 6},
       "image too large: 30000x30000"},
      {"scans.NEF", {.sof = 0xC2, .width = 1600, .height = 1200, .components = 1, .scan_bytes = 4, .scans = 600},
       "cannot decode image: more than 500 scans"},
  };
  for (const Case& c : cases) {
    const fixtures::Bytes jpeg = fixtures::make_jpeg(c.spec);
    fixtures::TiffBuilder tiff(true);
    const auto blob = tiff.add_blob(jpeg);
    tiff.add_ifd({fixtures::offset_to(0x0201, fixtures::blob_ref(blob)), fixtures::longs(0x0202, {jpeg.size()})});
    fixtures::write_file(photo(c.name), tiff.build());
    auto path = cache.get_or_generate(photo(c.name), 1, true);
    ASSERT_FALSE(path.has_value()) << c.name;
    EXPECT_TRUE(path.error().is<CoreError::Image>()) << c.name;
    EXPECT_TRUE(path.error().display().starts_with(c.display_start)) << c.name << ": " << path.error().display();
  }
  EXPECT_TRUE(cache_files().empty());
}

TEST_F(CacheTest, RawFileWithoutAnEmbeddedPictureIsUnsupported) {
  write_file(photo("DSC_0001.NEF"), "II*\0\x08\0\0\0" + std::string(64, '\0'));
  auto path = cache.get_or_generate(photo("DSC_0001.NEF"), 1, true);
  ASSERT_FALSE(path.has_value());
  EXPECT_TRUE(path.error().is<CoreError::UnsupportedPreviewSource>()) << path.error().display();
}

}  // namespace
}  // namespace tovani::cache
