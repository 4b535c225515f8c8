// Scroll containers through the window: their thin bars (when they show,
// their thumb's size and place, dragging it, over a virtual list), offsets
// that go with their container, and the window's least size.
#include <gtest/gtest.h>

#include <chrono>

#include "ui/scrollbar.hpp"
#include "ui/virtual_list.hpp"
#include "ui/window_input.hpp"
#include "ui_test/simulator.hpp"

namespace tovani::ui {
namespace {

using ui_test::near_color;
using ui_test::pixel_at;
using ui_test::Simulator;
using ui_test::TestAppContext;

constexpr Color kPane = rgb(0x101010);
constexpr Color kRow = rgb(0x303030);
constexpr Color kLastRow = rgb(0x00c000);
constexpr Color kThumb = rgb(0x9a0000);
constexpr Color kThumbActive = rgb(0xff4040);
constexpr Color kPopover = rgb(0x2040a0);

constexpr std::size_t kRows = 100;
constexpr float kRowHeight = 30;
constexpr float kView = 300;  // the list's height; the pane has no padding
constexpr float kExtent = kRows * kRowHeight;
// The track: 2 px in from the pane's top, bottom and right edge.
constexpr float kTrackTop = 2, kTrackLength = kView - 4, kThumbX = 200 - 2 - 3;
constexpr float kThumbLength = kTrackLength * kView / kExtent;

struct Flags {
  bool pane_shown = true;
  bool popover = false;
};

// A 200 x 300 pane scrolling a virtual list of 100 rows of 30 px, the last
// one green, beside a strip that scrolls only sideways.
struct Scene {
  TestAppContext cx;
  std::shared_ptr<Flags> flags = std::make_shared<Flags>();
  Window* window = nullptr;
  std::unique_ptr<Simulator> sim;

  Scene() {
    auto f = flags;
    window = &cx.open_window({400, 300}, [f](Window&, App& app) {
      return ui_test::function_view(app, [f](Window&, App&) {
        Div root = div().id("root").relative().size_full().flex_row().scrollbar_colors(kThumb, kThumbActive);
        if (f->pane_shown) {
          root.child(div().id("pane").w(px(200)).h(px(kView)).flex_shrink_0().overflow_y_scroll().bg(kPane).child(
              virtual_list("rows", RowExtents::uniform(kRows, kRowHeight, 0), [](std::size_t row) {
                return AnyElement(div().w_full().bg(row + 1 == kRows ? kLastRow : kRow));
              })));
        }
        root.child(div().id("strip").w(px(120)).h(px(40)).overflow_x_scroll().flex_row().child(
            div().w(px(600)).h(px(40)).flex_shrink_0().bg(kRow)));
        if (f->popover) {
          // Over the pane's right edge, as a popover over a scrolling canvas.
          root.child(div().id("popover").absolute().top(px(0)).left(px(150)).w(px(100)).h(px(100)).bg(kPopover).on_click(
              [](const ClickEvent&, Window&, App&) {}));
        }
        return AnyElement(std::move(root));
      });
    });
    sim = std::make_unique<Simulator>(cx, *window);
  }

  float offset() { return window->scroll_offset("pane").y; }
  // The thumb's top for an offset, as the bar is specified: it travels the
  // track less its own length in proportion to the offset.
  static float thumb_top(float offset) {
    return kTrackTop + (kTrackLength - kThumbLength) * offset / (kExtent - kView);
  }
  QColor thumb_pixel(float offset) { return pixel_at(*window, {kThumbX, thumb_top(offset) + kThumbLength / 2}); }
};

QColor q(Color c) { return QColor(c.r, c.g, c.b); }

TEST(Scrollbar, ShowsWhileScrollingAndUnderThePointerOnly) {
  Scene s;
  EXPECT_TRUE(near_color(s.thumb_pixel(0), q(kRow))) << "no bar before anything happens";

  s.sim->wheel({100, 150}, {0, 90});
  ASSERT_EQ(s.offset(), 90);
  s.window->input().mouse_exit();  // the pointer leaves: the scrolling alone shows it
  s.cx.run_until_parked();
  EXPECT_TRUE(near_color(s.thumb_pixel(90), q(kThumb))) << "shown while scrolling";
  EXPECT_TRUE(near_color(pixel_at(*s.window, {kThumbX, s.thumb_top(90) - 2}), q(kRow))) << "the thumb starts there";
  EXPECT_TRUE(near_color(pixel_at(*s.window, {kThumbX, s.thumb_top(90) + kThumbLength + 2}), q(kRow)))
      << "and is as long as the view is of the content";
  EXPECT_TRUE(near_color(pixel_at(*s.window, {kThumbX - 6, s.thumb_top(90) + kThumbLength / 2}), q(kRow))) << "thin";

  s.cx.advance_clock(std::chrono::milliseconds(1000));
  EXPECT_TRUE(near_color(s.thumb_pixel(90), q(kRow))) << "gone once the scrolling rests";

  s.sim->mouse_move({100, 150});
  EXPECT_TRUE(near_color(s.thumb_pixel(90), q(kThumb))) << "shown under the pointer";
  s.sim->mouse_move({kThumbX, s.thumb_top(90) + 5});
  EXPECT_TRUE(near_color(s.thumb_pixel(90), q(kThumbActive))) << "lit on the bar";
  s.sim->mouse_move({300, 150});
  EXPECT_TRUE(near_color(s.thumb_pixel(90), q(kRow)));

  // A strip that scrolls only sideways has none, even under the pointer.
  s.sim->mouse_move({260, 20});
  EXPECT_FALSE(scrollbars_of(*s.window->find("strip")).x.has_value());
  EXPECT_EQ(ui_test::count_pixels_unlike(*s.window, {200, 30, 120, 10}, q(kRow), 8), 0);
}

TEST(Scrollbar, DraggingTheThumbTravelsAVirtualListToItsEnd) {
  Scene s;
  // Rows in view, a few more on either side, and the spacers.
  auto rows_in_tree = [&] { return s.window->find("rows")->children.size(); };
  EXPECT_LT(rows_in_tree(), 20u) << "only the rows in view are built";

  s.sim->mouse_down({kThumbX, s.thumb_top(0) + 5});
  s.sim->mouse_move({kThumbX, 150}, true);
  // The thumb follows the pointer: grabbed 5 px into it, now at 145.
  EXPECT_NEAR(s.offset(), (145 - kTrackTop) / (kTrackLength - kThumbLength) * (kExtent - kView), 0.5);
  EXPECT_TRUE(near_color(pixel_at(*s.window, {kThumbX, 150}), q(kThumbActive))) << "lit while dragged";
  s.sim->mouse_move({kThumbX, 900}, true);  // past the window's bottom
  s.sim->mouse_up({kThumbX, 900});
  EXPECT_EQ(s.offset(), kExtent - kView) << "at the end";
  Node* last = s.window->find(ElementId("rows/row", static_cast<std::int64_t>(kRows - 1)));
  ASSERT_NE(last, nullptr);
  EXPECT_NEAR(last->bounds.bottom(), kView, 0.5);
  EXPECT_TRUE(near_color(pixel_at(*s.window, {100, kView - kRowHeight / 2}), q(kLastRow))) << "the last row is drawn";
  EXPECT_LT(rows_in_tree(), 20u) << "nor at the end";

  // A press on the track away from the thumb brings the thumb's middle there.
  s.sim->mouse_down({kThumbX, 100});
  s.sim->mouse_up({kThumbX, 100});
  EXPECT_NEAR(s.thumb_top(s.offset()) + kThumbLength / 2, 100, 0.5);
}

TEST(Scrollbar, APressOnTheBarIsNoClickAndWhatLiesAboveKeepsItsPresses) {
  Scene s;
  s.flags->popover = true;
  s.window->refresh();
  s.cx.run_until_parked();
  // Under the popover the bar takes nothing: the popover is pressed.
  s.sim->mouse_move({kThumbX, 50});
  s.sim->mouse_down({kThumbX, 50});
  s.sim->mouse_move({kThumbX, 250}, true);
  s.sim->mouse_up({kThumbX, 250});
  EXPECT_EQ(s.offset(), 0);
  // Below it the bar is taken.
  s.sim->mouse_down({kThumbX, 200});
  s.sim->mouse_up({kThumbX, 200});
  EXPECT_GT(s.offset(), 0);
}

TEST(ScrollOffsets, GoWithTheirContainer) {
  Scene s;
  s.sim->wheel({100, 150}, {0, 400});
  ASSERT_EQ(s.offset(), 400);
  s.flags->pane_shown = false;
  s.window->refresh();
  s.cx.run_until_parked();
  s.flags->pane_shown = true;
  s.window->refresh();
  s.cx.run_until_parked();
  EXPECT_EQ(s.offset(), 0) << "a container shown again starts at its origin";
  EXPECT_TRUE(near_color(pixel_at(*s.window, {100, 15}), q(kRow)));

  // An offset given before its container is first drawn is kept for it.
  s.flags->pane_shown = false;
  s.window->refresh();
  s.cx.run_until_parked();
  s.window->set_scroll_offset("pane", {0, 600});
  s.flags->pane_shown = true;
  s.window->refresh();
  s.cx.run_until_parked();
  EXPECT_EQ(s.offset(), 600);
}

TEST(Window, IsNeverSmallerThanItsRootsMinimum) {
  TestAppContext cx;
  Window& w = cx.open_window({600, 400}, [](Window&, App& app) {
    return ui_test::function_view(app, [](Window&, App&) {
      return AnyElement(div().size_full().min_w(px(500)).min_h(px(300)).bg(kPane));
    });
  });
  EXPECT_EQ(w.minimum_size(), (Size{500, 300}));
  w.resize({200, 100});
  cx.run_until_parked();
  EXPECT_EQ(w.viewport_size(), (Size{500, 300}));
  EXPECT_EQ(w.frame().width(), 500);
  w.resize({640, 360});
  cx.run_until_parked();
  EXPECT_EQ(w.viewport_size(), (Size{640, 360}));
}

}  // namespace
}  // namespace tovani::ui
