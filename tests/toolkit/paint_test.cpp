// Painting: pixel checks on the frame, no golden images.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>

#include "ui/image_cache.hpp"
#include "ui/shadow_cache.hpp"
#include "ui_test/harness.hpp"
#include "ui_test/simulator.hpp"

namespace tovani::ui {
namespace {

using ui_test::near_color;
using ui_test::pixel_at;
using ui_test::TestAppContext;

// kBackground matches the root fill that render() paints (0x101010). kGreen matches the 0x00c000
// used by the green box and the hover border, so near_color can compare against both.
const QColor kBackground(0x10, 0x10, 0x10);
const QColor kRed(0xff, 0, 0);
const QColor kBlue(0, 0, 0xff);
const QColor kGreen(0, 0xc0, 0);

// Puts build() under a full-size, relative root with the kBackground fill, so absolutely placed
// children are positioned from the window's top-left corner. build runs inside the view's render
// closure.
Window& render(TestAppContext& cx, Size size, std::function<AnyElement()> build) {
  return cx.open_window(size, [build](Window&, App& app) {
    return ui_test::function_view(app, [build](Window&, App&) {
      return div().size_full().relative().bg(rgb(0x101010)).child(build());
    });
  });
}

// A PNG whose left half is red and right half blue.
std::string write_two_tone_png(const std::string& name, int w, int h) {
  // Every file goes into one folder under the system temp directory. create_directories does
  // nothing if the folder already exists, so repeated calls are harmless.
  auto dir = std::filesystem::temp_directory_path() / "tovani-toolkit-test";
  std::filesystem::create_directories(dir);
  std::string path = (dir / name).string();
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, w / 2, h, kRed);
  // w - w / 2 keeps odd widths fully covered: for w = 5, red takes 2 columns and blue takes the
  // other 3.
  p.fillRect(w / 2, 0, w - w / 2, h, kBlue);
  p.end();
  // This is EXPECT rather than ASSERT because gtest's fatal assertions only work in functions that
  // return void.
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
  return path;
}

// The red box spans 10..110 with radius 30. (11,11) lies outside the arc around corner centre
// (40,40), while (60,11) sits on the straight top edge between x 40 and 80. The blue box has no
// fill and only a 4 px left border (x 120..124), so its other points show the background.
TEST(Paint, BackgroundRoundedCornersAndBorders) {
  TestAppContext cx;
  Window& w = render(cx, {200, 200}, [] {
    return div()
        .child(div().absolute().left(px(10)).top(px(10)).size(px(100)).rounded(30).bg(rgb(0xff0000)))
        .child(div().absolute().left(px(120)).top(px(10)).w(px(60)).h(px(60)).border_l(4).border_color(rgb(0x0000ff)));
  });
  EXPECT_TRUE(near_color(pixel_at(w, {60, 60}), kRed));
  EXPECT_TRUE(near_color(pixel_at(w, {11, 11}), kBackground));  // outside the rounded corner
  EXPECT_TRUE(near_color(pixel_at(w, {60, 11}), kRed));          // the straight top edge
  EXPECT_TRUE(near_color(pixel_at(w, {121, 40}), kBlue));
  EXPECT_TRUE(near_color(pixel_at(w, {178, 40}), kBackground));  // no right border
  EXPECT_TRUE(near_color(pixel_at(w, {150, 11}), kBackground));  // no top border
}

// The 1 px top border runs along y 10..11, and sampling at y 10.5 hits its centre. Starting at x
// 20 avoids the corners. Of the 130 samples, dashes and gaps must each take more than 30, which a
// solid line or no line would fail.
TEST(Paint, DashedBorderLeavesGaps) {
  TestAppContext cx;
  Window& w = render(cx, {200, 100}, [] {
    return div().absolute().left(px(10)).top(px(10)).w(px(150)).h(px(50)).border(1).border_dashed().border_color(
        rgb(0x0000ff));
  });
  int blue = 0, gaps = 0;
  for (int x = 20; x < 150; ++x) {
    QColor c = pixel_at(w, {static_cast<float>(x), 10.5f});
    if (c.blue() > 0x80) ++blue;
    if (near_color(c, kBackground, 16)) ++gaps;
  }
  EXPECT_GT(blue, 30);
  EXPECT_GT(gaps, 30);
}

// Blue is added after red, so in their 30..60 overlap it must win. The green child is 100 px
// inside a rounded 50 px parent at 100..150 with overflow hidden. (170,125) is past the parent's
// edge and (101,101) is outside its radius-20 corner.
TEST(Paint, LaterChildrenAboveEarlierAndClipping) {
  TestAppContext cx;
  Window& w = render(cx, {200, 200}, [] {
    return div()
        .child(div().absolute().left(px(0)).top(px(0)).size(px(60)).bg(rgb(0xff0000)))
        .child(div().absolute().left(px(30)).top(px(30)).size(px(60)).bg(rgb(0x0000ff)))
        .child(div().absolute().left(px(100)).top(px(100)).size(px(50)).rounded(20).overflow_hidden().child(
            div().w(px(100)).h(px(100)).bg(rgb(0x00c000))));
  });
  EXPECT_TRUE(near_color(pixel_at(w, {45, 45}), kBlue));
  EXPECT_TRUE(near_color(pixel_at(w, {10, 10}), kRed));
  EXPECT_TRUE(near_color(pixel_at(w, {125, 125}), kGreen));
  EXPECT_TRUE(near_color(pixel_at(w, {170, 125}), kBackground));  // clipped to the parent
  EXPECT_TRUE(near_color(pixel_at(w, {101, 101}), kBackground));  // clipped by the rounded corner
}

// Both reds must composite as one layer before the 0.5 opacity, so the 50..100 overlap matches the
// single-coverage area. Per-child opacity would stack two half reds there. The expected red lies
// half way to the background: (255 + 16) / 2 = 135.
TEST(Paint, OpacityAppliesToTheSubtreeAsAGroup) {
  TestAppContext cx;
  Window& w = render(cx, {200, 100}, [] {
    return div().absolute().left(px(0)).top(px(0)).w(px(150)).h(px(50)).opacity(0.5f).child(
        div().absolute().left(px(0)).top(px(0)).w(px(100)).h(px(50)).bg(rgb(0xff0000))).child(
        div().absolute().left(px(50)).top(px(0)).w(px(100)).h(px(50)).bg(rgb(0xff0000)));
  });
  QColor single = pixel_at(w, {25, 25}), overlap = pixel_at(w, {75, 25});
  EXPECT_TRUE(near_color(single, overlap)) << single.name().toStdString() << " vs " << overlap.name().toStdString();
  EXPECT_NEAR(single.red(), (0xff + 0x10) / 2, 4);
}

TEST(Paint, OpacityZeroPaintsNothing) {
  TestAppContext cx;
  Window& w = render(cx, {100, 100}, [] {
    return div().absolute().inset(px(0)).opacity(0).bg(rgb(0xff0000));
  });
  EXPECT_TRUE(near_color(pixel_at(w, {50, 50}), kBackground));
}

// The 0xf0f0f0 toast spans x 100..200, y 50..90 on white, and both shadows fall downwards. So 5 px
// below (y 95) is darker than the fill, y 150 is beyond any blur and must be exactly white, and 6
// px above is lighter than below.
TEST(Paint, BoxShadowsDarkenBelowTheBox) {
  // Against a light root so the dark shadow shows.
  TestAppContext cx;
  Window& light = cx.open_window({300, 200}, [](Window&, App& app) {
    return ui_test::function_view(app, [](Window&, App&) {
      return div().size_full().relative().bg(rgb(0xffffff)).child(
          div().id("toast").absolute().left(px(100)).top(px(50)).w(px(100)).h(px(40)).rounded(8).bg(rgb(0xf0f0f0)).shadow(
              {{{0, 10}, 15, -3, with_alpha(black(), 0.5f)}, {{0, 4}, 6, -4, with_alpha(black(), 0.5f)}}));
    });
  });
  QColor below = pixel_at(light, {150, 95});
  QColor far = pixel_at(light, {150, 150});
  QColor above = pixel_at(light, {150, 44});
  EXPECT_LT(below.red(), 0xf0);
  EXPECT_EQ(far, QColor(0xff, 0xff, 0xff));
  EXPECT_GT(above.red(), below.red());  // offset downwards
}

// Equal size, radii, shadow and scale return the same QImage and keep one entry. A width 1 px
// larger makes a second entry.
TEST(Paint, ShadowCacheKeepsOneImagePerShape) {
  ShadowCache cache;
  BoxShadow s{{0, 10}, 15, -3, with_alpha(black(), 0.1f)};
  const QImage& a = cache.get({100, 40}, {8, 8, 8, 8}, s, 1);
  const QImage& b = cache.get({100, 40}, {8, 8, 8, 8}, s, 1);
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(cache.size(), 1u);
  cache.get({101, 40}, {8, 8, 8, 8}, s, 1);
  EXPECT_EQ(cache.size(), 2u);
}

// Both fits of the same file at 100 px are cached as separate entries. Cover scales the 200x100
// image by max(0.5, 1) = 1 and keeps columns 50..150. Contain scales it by 0.5 to 100x50 and
// places it at y 25..75 in the box at x 150..250.
TEST(Paint, ImagesCoverAndContainAfterDecodingOffThread) {
  std::string path = write_two_tone_png("two-tone.png", 200, 100);
  TestAppContext cx;
  Window& w = render(cx, {300, 150}, [path] {
    return div()
        .child(img(path).id("cover").absolute().left(px(0)).top(px(0)).size(px(100)).cover())
        .child(img(path).id("contain").absolute().left(px(150)).top(px(0)).size(px(100)).contain());
  });
  // open_window ran until parked: the decodes have landed and the frame
  // that followed shows them.
  EXPECT_EQ(cx.app().image_cache().entries(), 2u);
  // Cover fills the box; the scaled 200x100 image is cropped to its middle.
  EXPECT_TRUE(near_color(pixel_at(w, {2, 2}), kRed, 6));
  EXPECT_TRUE(near_color(pixel_at(w, {97, 97}), kBlue, 6));
  // Contain: 100x50 centred vertically.
  EXPECT_TRUE(near_color(pixel_at(w, {200, 10}), kBackground));
  EXPECT_TRUE(near_color(pixel_at(w, {160, 50}), kRed, 6));
  EXPECT_TRUE(near_color(pixel_at(w, {240, 50}), kBlue, 6));
}

// Hover applies the 2 px green left border. Green must show 1 px in, but not 3 px in or at the
// right edge. The 40 tolerance keeps the red or blue content beneath from counting as green.
TEST(Paint, ABorderAddedByALookIsDrawnOverWhatFillsTheBox) {
  // The look changes no layout: the photo and the box still fill their
  // parents, and the border lies over their left edge.
  std::string path = write_two_tone_png("edge.png", 100, 100);
  TestAppContext cx;
  auto edge = [](StyleBuilder& b) { b.border_l(2).border_color(rgb(0x00c000)); };
  Window& w = render(cx, {300, 150}, [path, edge] {
    return div()
        .child(div().id("photo-tile").absolute().left(px(10)).top(px(10)).size(px(100)).rounded(2).hover(edge).child(
            img(path).size_full().rounded(2).cover()))
        .child(div().id("box-tile").absolute().left(px(150)).top(px(10)).size(px(100)).hover(edge).child(
            div().size_full().bg(rgb(0x0000ff))));
  });
  ui_test::Simulator sim(cx, w);
  for (const char* id : {"photo-tile", "box-tile"}) {
    const Rect tile = w.find(id)->bounds;
    // The pointer goes to the tile's centre so that its hover look is applied.
    sim.mouse_move({tile.x + 50, tile.y + 50});
    EXPECT_TRUE(near_color(pixel_at(w, {tile.x + 1, tile.y + 50}), kGreen)) << id;
    EXPECT_FALSE(near_color(pixel_at(w, {tile.x + 3, tile.y + 50}), kGreen, 40)) << id << ": 2 px wide";
    EXPECT_FALSE(near_color(pixel_at(w, {tile.right() - 1, tile.y + 50}), kGreen, 40)) << id << ": left edge only";
  }
}

// Opening straight from the App runs nothing yet. One tick draws the first frame, which starts the
// decode but cannot show it. After parking, (10,10) falls in the red left half of the 64 px image.
TEST(Paint, FirstFrameShowsNothingUntilTheDecodeLands) {
  std::string path = write_two_tone_png("pending.png", 64, 64);
  TestAppContext cx;
  App& app = cx.app();
  WindowOptions options;
  options.bounds = {0, 0, 100, 100};
  auto opened = app.open_window(options, [path](Window&, App& a) {
    return ui_test::function_view(a, [path](Window&, App&) {
      return div().size_full().bg(rgb(0x101010)).child(img(path).size(px(64)));
    });
  });
  ASSERT_TRUE(opened.has_value());
  Window& w = **opened;
  cx.dispatcher().tick();  // the first frame only
  EXPECT_EQ(app.image_cache().in_flight(), 1u);
  EXPECT_TRUE(near_color(pixel_at(w, {10, 10}), kBackground));
  cx.run_until_parked();
  EXPECT_TRUE(near_color(pixel_at(w, {10, 10}), kRed, 6));
}

// A contained picture with a click handler over a backdrop with one: only
// the drawn picture is the picture's, whatever the element's box; covered
// pictures fill their box and take all of it.
TEST(Paint, AContainedPictureTakesPointerHitsOnlyWhereItIsDrawn) {
  // Every handler stops propagation, so each click logs exactly one name. The log is a shared_ptr
  // because the handlers are copied into the element tree.
  std::string path = write_two_tone_png("wide-hits.png", 200, 100);
  TestAppContext cx;
  App& app = cx.app();
  auto log = std::make_shared<std::vector<std::string>>();
  auto note = [log](std::string what) {
    return [log, what](const ClickEvent&, Window& w, App&) {
      log->push_back(what);
      w.stop_propagation();
    };
  };
  WindowOptions options;
  options.bounds = {0, 0, 300, 150};
  auto opened = app.open_window(options, [path, note](Window&, App& a) {
    return ui_test::function_view(a, [path, note](Window&, App&) {
      return div()
          .id("backdrop")
          .size_full()
          .relative()
          .bg(rgb(0x101010))
          .on_click(note("backdrop"))
          .child(img(path).id("contain").absolute().left(px(0)).top(px(0)).size(px(100)).contain().on_click(
              note("contain")))
          .child(img(path).id("cover").absolute().left(px(150)).top(px(0)).size(px(100)).cover().on_click(
              note("cover")));
    });
  });
  ASSERT_TRUE(opened.has_value());
  Window& w = **opened;
  cx.dispatcher().tick();  // the first frame only: nothing decoded yet
  ASSERT_EQ(app.image_cache().in_flight(), 2u);
  // Before any decode, the contained picture has an empty hit area, so a hit at its centre goes to
  // the backdrop.
  EXPECT_EQ(w.hit_test({50, 50}).front()->id, ElementId("backdrop")) << "no picture drawn, none to hit";
  EXPECT_TRUE(w.hit_area(*w.find("contain")).empty());

  cx.run_until_parked();
  // The 200 x 100 picture contained in the 100 px box: 100 x 50, centred.
  EXPECT_TRUE(near_color(pixel_at(w, {25, 20}), kBackground));
  EXPECT_TRUE(near_color(pixel_at(w, {25, 30}), kRed, 6));
  const Rect drawn = w.hit_area(*w.find("contain"));
  EXPECT_EQ(drawn.y, 25);
  EXPECT_EQ(drawn.height, 50);
  EXPECT_EQ(drawn.width, 100);
  ui_test::Simulator sim(cx, w);
  sim.click({25, 20});  // the band above the picture
  sim.click({25, 30});  // the picture
  sim.click({25, 80});  // the band below
  // y 5 is above where a contained picture draws, but the cover picture fills its whole box there.
  sim.click({200, 5});  // the covered picture's top edge
  EXPECT_EQ(*log, (std::vector<std::string>{"backdrop", "contain", "backdrop", "cover"}));
}

// The 500 px spacer pushes the 32 px image below the pane's 100 px viewport, so no decode is
// started or finished.
TEST(Paint, ImagesOutOfViewAreNotDecoded) {
  std::string path = write_two_tone_png("hidden.png", 32, 32);
  TestAppContext cx;
  render(cx, {100, 100}, [path] {
    return div().id("pane").h(px(100)).overflow_y_scroll().child(div().h(px(500))).child(img(path).size(px(32)));
  });
  EXPECT_EQ(cx.app().image_cache().entries(), 0u);
  EXPECT_EQ(cx.app().image_cache().in_flight(), 0u);
}

// The cap is 100*100*4 + 10 = 40010 bytes, and one 100x100 decode at four bytes a pixel takes
// 40000, so only one fits. The 50x50 files are stored at the requested size. get returns null
// while a decode is pending. Once b lands, a has been evicted and asking for it starts a new
// decode.
TEST(Paint, ImageCacheEvictsLeastRecentlyUsedOverItsByteCap) {
  ui_test::ensure_qt_application();
  std::string a = write_two_tone_png("lru-a.png", 50, 50);
  std::string b = write_two_tone_png("lru-b.png", 50, 50);
  ui_test::TestDispatcher dispatcher;
  ImageCache cache(dispatcher, 100 * 100 * 4 + 10);  // room for one 100x100 image
  EXPECT_EQ(cache.get(a, {100, 100}, ObjectFit::Cover), nullptr);
  dispatcher.run_until_parked();
  ASSERT_NE(cache.get(a, {100, 100}, ObjectFit::Cover), nullptr);
  EXPECT_EQ(cache.bytes(), 40000u);
  EXPECT_EQ(cache.get(b, {100, 100}, ObjectFit::Cover), nullptr);
  dispatcher.run_until_parked();
  EXPECT_NE(cache.get(b, {100, 100}, ObjectFit::Cover), nullptr);
  EXPECT_EQ(cache.entries(), 1u);
  EXPECT_EQ(cache.get(a, {100, 100}, ObjectFit::Cover), nullptr);  // evicted: decoding again
  EXPECT_EQ(cache.in_flight(), 1u);
}

// A missing file is recorded as failed for that path, size and fit. Asking again returns null
// without another decode, so in_flight stays 0.
TEST(Paint, UnreadableImagesFailOnceAndPaintNothing) {
  ui_test::ensure_qt_application();
  ui_test::TestDispatcher dispatcher;
  ImageCache cache(dispatcher);
  std::string missing = (std::filesystem::temp_directory_path() / "tovani-no-such-image.png").string();
  EXPECT_EQ(cache.get(missing, {10, 10}, ObjectFit::Contain), nullptr);
  dispatcher.run_until_parked();
  EXPECT_TRUE(cache.failed(missing, {10, 10}, ObjectFit::Contain));
  EXPECT_EQ(cache.get(missing, {10, 10}, ObjectFit::Contain), nullptr);
  EXPECT_EQ(cache.in_flight(), 0u);
}

}  // namespace
}  // namespace tovani::ui
