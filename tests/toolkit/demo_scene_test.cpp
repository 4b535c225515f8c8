// A scene with the hard cases of a studio window, written the way the views
// are written, with its geometry asserted.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>

#include "ui_test/harness.hpp"

namespace tovani::ui {
namespace {

using ui_test::near_color;
using ui_test::pixel_at;

// Thirty cells in three columns make ten rows of 104 with nine gaps of 10, so 1130 of content; the
// scroll test relies on this.
constexpr int kCells = 30;

// card_rows and list_rows drive the card's content, and set_rows raises them to push the card past
// its maximum height. photo holds the path that the fixture writes before the first render.
struct Scene {
  int card_rows = 3;
  int list_rows = 4;
  std::string photo;
  AnyElement render(Window& window, Context<Scene>& cx);
};

// Two shadows, both pushed down and pulled in by a negative spread, at 10% black. The card and the
// toast share them, and the toast test checks that there are two.
std::vector<BoxShadow> toast_shadows() {
  return {{{0, 10}, 15, -3, with_alpha(black(), 0.1f)}, {{0, 4}, 6, -4, with_alpha(black(), 0.1f)}};
}

// 44 high and unable to shrink, so main gets the rest of the 820. The bottom border leaves 43 for
// the sections. The left section's 360 matches the contact pane, so the two dividers line up, and
// its left padding of 78 puts the toggle at x 78.
AnyElement title_bar() {
  return div()
      .id("bar")
      .w_full()
      .h(px(44))
      .flex_shrink_0()
      .flex_row()
      .items_center()
      .bg(rgb(0x16161a))
      .border_b(1)
      .border_color(rgb(0x222227))
      .child(div()
                 .id("bar-left")
                 .w(px(360))
                 .h_full()
                 .pl(px(78))
                 .pr(px(10))
                 .flex_row()
                 .items_center()
                 .gap(rem(0.5f))
                 .border_r(1)
                 .border_color(rgb(0x222227))
                 .child(div().id("btn-toggle").w(px(26)).h(px(26)).rounded(6).center().flex_row().text_size(rem(0.75f)).child("◧"))
                 .child(div()
                            .id("folder-select")
                            .flex_1()
                            .min_w(px(0))
                            .h(px(26))
                            .px(rem(0.5f))
                            .flex_row()
                            .items_center()
                            .justify_between()
                            .text_size(rem(0.75f))
                            .child(div().id("folder-label").min_w(px(0)).truncate().child("旅行照片二零二五年夏天北海道和东京的街头"))
                            .child(div().text_color(rgb(0x71717a)).child("▾"))))
      .child(div().id("bar-right").flex_1().min_w(px(0)).h_full().px(px(10)).flex_row().items_center().gap(rem(0.5f)).child(
          div().id("tabs").flex_1().min_w(px(0)).overflow_x_scroll().flex_row().items_center().gap(rem(0.25f)).children([] {
            // Twelve tabs that cannot shrink overflow the tabs strip, which scrolls sideways
            // instead; the ellipsis test checks that tab 11 ends past the strip's right edge.
            std::vector<AnyElement> tabs;
            for (int i = 0; i < 12; ++i) {
              tabs.emplace_back(div().id(ElementId("tab", i)).h(px(30)).pl(px(10)).pr(px(6)).flex_shrink_0().flex_row().items_center().child(
                  div().max_w(px(128)).truncate().text_size(rem(0.75f)).child("很长的画廊标题第" + std::to_string(i) + "号")));
            }
            return tabs;
          }())));
}

// Cell 0 shows the photo with contain. Every other cell shows a loading label and a long name
// capped at 88 and truncated.
AnyElement contact_pane(const Scene& s) {
  Div grid = div().id("grid").w_full().grid(3).gap(px(10));
  for (int i = 0; i < kCells; ++i) {
    // The 4 px padding and 1 px border shrink the box the photo is fitted into: 105 wide less 10
    // gives 95, and 104 high less 10 gives 94.
    Div cell = div().id(ElementId("cell", i)).relative().w_full().h(px(104)).rounded(5).bg(rgb(0x0d0d0f)).border(1).p(px(4)).flex_row().center();
    if (i == 0) {
      cell.child(img(s.photo).id("cell-image").size_full().contain());
    } else {
      cell.child(div().flex_col().items_center().gap(rem(0.25f)).text_size(rem(0.75f)).text_color(rgb(0x71717a)).child("加载中").child(
          div().id(ElementId("cell-name", i)).max_w(px(88)).truncate().child("北海道旅行第" + std::to_string(i) + "张照片长文件名")));
    }
    grid.child(std::move(cell));
  }
  // The fixed 360, less 24 of padding and 1 of right border, leaves 335 for the grid.
  // flex_shrink_0 keeps the stage from squeezing the pane.
  return div().id("contact-pane").w(px(360)).h_full().flex_shrink_0().bg(rgb(0x131316)).border_r(1).border_color(rgb(0x222227)).overflow_y_scroll().p(px(12)).child(std::move(grid));
}

// The list caps itself at 280 and scrolls its own rows. The body scrolls the rest. The card grows
// with its content until max_h 680; after that the body gets what the head and border leave.
AnyElement card(const Scene& s) {
  // With 4 rows of 40 the list is 160, under the cap. With 20 rows it would be 800, so it stops at
  // 280 with 520 to scroll.
  Div list = div().id("list").flex_col().max_h(px(280)).overflow_y_scroll().flex_shrink_0();
  for (int i = 0; i < s.list_rows; ++i) list.child(div().id(ElementId("list-row", i)).h(px(40)).flex_shrink_0().child("row"));
  Div body = div().id("card-body").flex_col().overflow_y_scroll().gap(px(8)).child(std::move(list));
  // Each card row follows the list or the row before it after an 8 px gap.
  for (int i = 0; i < s.card_rows; ++i) body.child(div().id(ElementId("card-row", i)).h(px(50)).flex_shrink_0());
  return div()
      .id("card")
      .absolute()
      .top(px(12))
      .right(px(16))
      .w(px(340))
      .max_h(px(680))
      .flex_col()
      .rounded(10)
      .bg(rgb(0x1b1b20))
      .border(1)
      .border_color(rgb(0x35353f))
      .shadow(toast_shadows())
      .child(div().id("card-head").h(px(48)).flex_shrink_0())
      .child(std::move(body));
}

// Four rows of three 200x150 tiles with 16 px gaps, each tile filled with the photo using cover.
AnyElement stage(const Scene& s) {
  Div rows = div().id("rows").flex_col().gap(px(16)).w_full();
  for (int r = 0; r < 4; ++r) {
    Div row = div().flex_row().gap(px(16));
    for (int t = 0; t < 3; ++t) {
      int n = r * 3 + t;
      row.child(div().id(ElementId("stage-photo", n)).relative().w(px(200)).h(px(150)).rounded(2).child(
          img(s.photo).id(ElementId("stage-image", n)).size_full().rounded(2).cover()));
    }
    rows.child(std::move(row));
  }
  // flex_1 gives the stage 1280 - 360 = 920. The card is a child of this relative pane, so its top
  // 12 and right 16 measure from the pane's corner at y 44.
  return div()
      .id("stage-pane")
      .relative()
      .flex_1()
      .h_full()
      .min_w(px(0))
      .bg(rgb(0xf8f7f4))
      .text_color(rgb(0x1c1917))
      .child(div().id("studio-canvas").size_full().overflow_y_scroll().pt(px(44)).pr(px(40)).pb(px(64)).pl(px(40)).child(
          div().id("column").w(px(840)).max_w(px(960)).mx_auto().child(std::move(rows))))
      .child(card(s));
}

// Root column: the bar, then main, which takes the remaining 776 with flex_1. min_h 0 lets main
// shrink below its content so the panes scroll. The toast is placed absolutely against the root.
AnyElement Scene::render(Window&, Context<Scene>&) {
  return div()
      .id("root")
      .relative()
      .flex_col()
      .size_full()
      .bg(rgb(0x0d0d0f))
      .text_color(rgb(0xf4f4f5))
      .text_size(px(13))
      .child(title_bar())
      .child(div().id("main").relative().flex_row().flex_1().min_h(px(0)).child(contact_pane(*this)).child(stage(*this)))
      .child(div()
                 .id("toast")
                 .absolute()
                 .right(px(20))
                 .bottom(px(20))
                 .py(rem(0.5f))
                 .px(rem(0.75f))
                 .rounded(8)
                 .bg(rgb(0x222229))
                 .border(1)
                 .border_color(rgb(0x35353f))
                 .text_size(rem(0.75f))
                 .shadow(toast_shadows())
                 .child("已发布 · 2026-01-01"));
}

// Draws a 300x100 image with three 100 px bands: red, green at 0xc0, and blue. The image tests
// sample these colours to tell cover from contain. The file in the temp directory is rewritten on
// each run.
std::string write_photo() {
  auto dir = std::filesystem::temp_directory_path() / "tovani-toolkit-test";
  std::filesystem::create_directories(dir);
  std::string path = (dir / "demo-photo.png").string();
  QImage image(300, 100, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, 100, 100, QColor(0xff, 0, 0));
  p.fillRect(100, 0, 100, 100, QColor(0, 0xc0, 0));
  p.fillRect(200, 0, 100, 100, QColor(0, 0, 0xff));
  p.end();
  image.save(QString::fromStdString(path), "PNG");
  return path;
}

// Opens a 1280x820 test window whose root view is a Scene entity, and offers helpers that read
// laid-out bounds and change the row counts.
class DemoScene : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = write_photo();
    // The callback runs inside open_window, so scene_ is set before any test body reads it.
    window_ = &cx_.open_window({1280, 820}, [this](Window&, App& app) {
      scene_ = app.new_entity<Scene>([&](Context<Scene>&) {
        Scene s;
        s.photo = photo_;
        return s;
      });
      return any_view(scene_);
    });
  }
  // A missing id records a failure that names the key and yields an empty Rect, so the test goes
  // on with its other checks.
  Rect bounds(const ElementId& id) {
    Node* n = window_->find(id);
    EXPECT_NE(n, nullptr) << id.key();
    return n ? n->bounds : Rect{};
  }
  // notify marks the scene for a new render, and run_until_parked lets layout settle before the
  // caller reads bounds.
  void set_rows(int card_rows, int list_rows) {
    scene_.update(cx_.app(), [&](Scene& s, Context<Scene>& scx) {
      s.card_rows = card_rows;
      s.list_rows = list_rows;
      scx.notify();
    });
    cx_.run_until_parked();
  }

  ui_test::TestAppContext cx_;
  std::string photo_;
  Window* window_ = nullptr;
  Entity<Scene> scene_;
};

TEST_F(DemoScene, FrameGeometry) {
  EXPECT_EQ(bounds("root"), (Rect{0, 0, 1280, 820}));
  EXPECT_EQ(bounds("bar"), (Rect{0, 0, 1280, 44}));
  EXPECT_EQ(bounds("main"), (Rect{0, 44, 1280, 776}));
  EXPECT_EQ(bounds("contact-pane"), (Rect{0, 44, 360, 776}));
  // 360 + 920 = 1280: the stage fills the width beside the fixed pane.
  EXPECT_EQ(bounds("stage-pane"), (Rect{360, 44, 920, 776}));
  // The bar's bottom border leaves 43 for its sections.
  EXPECT_EQ(bounds("bar-left"), (Rect{0, 0, 360, 43}));
  EXPECT_EQ(bounds("bar-right"), (Rect{360, 0, 920, 43}));
  // The toggle is centred in the 43 px section: (43 - 26) / 2 = 8.5.
  EXPECT_EQ(bounds("btn-toggle"), (Rect{78, 8.5f, 26, 26}));
  // The folder button takes the rest of the left section, up to its
  // padding and right border.
  Rect folder = bounds("folder-select");
  // 78 padding plus the 26 px toggle plus the 0.5 rem gap, which comes out as 8 here.
  EXPECT_EQ(folder.x, 78 + 26 + 8);
  EXPECT_EQ(folder.right(), 360 - 1 - 10);
}

TEST_F(DemoScene, ContactGridOfThreeColumns) {
  // 360 less the padding (24) and the right border (1), less two gaps.
  const float column = (360.0f - 24 - 1 - 20) / 3;
  Rect first = bounds(ElementId("cell", 0));
  // The pane's 12 px padding, measured from the pane's top at y 44, gives y 56.
  EXPECT_EQ(first.origin(), (Point{12, 56}));
  EXPECT_FLOAT_EQ(first.width, column);
  EXPECT_EQ(first.height, 104);
  EXPECT_FLOAT_EQ(bounds(ElementId("cell", 1)).x, 12 + column + 10);
  EXPECT_FLOAT_EQ(bounds(ElementId("cell", 2)).right(), 360 - 12 - 1);
  EXPECT_EQ(bounds(ElementId("cell", 3)).y, 56 + 104 + 10);
  // Ten rows: 1130 of content in a 752-high viewport.
  window_->set_scroll_offset("contact-pane", {0, 10000});
  cx_.run_until_parked();
  EXPECT_EQ(window_->scroll_offset("contact-pane").y, 1130 - 752);
  // At the largest offset the last cell ends at the viewport's bottom padding, 12 above the
  // window's bottom.
  EXPECT_EQ(bounds(ElementId("cell", kCells - 1)).bottom(), 820 - 12);
}

TEST_F(DemoScene, StageGrowsBesideThePaneAndCentresItsColumn) {
  Rect column = bounds("column");
  EXPECT_EQ(column.width, 840);
  // The column spans 400 to 1240.
  EXPECT_EQ(column.x, 360 + 40);  // 920 - 80 = 840 leaves no margin
  EXPECT_EQ(column.y, 44 + 44);
  // Tile 4 is row 1, column 1: one tile and one gap right (200 + 16) and one tile and one gap down
  // (150 + 16).
  EXPECT_EQ(bounds(ElementId("stage-photo", 4)), (Rect{400 + 216, 88 + 166, 200, 150}));
}

TEST_F(DemoScene, CardGrowsWithContentUpToItsMaximumThenScrollsItsBody) {
  // 48 head + 4 list rows (160) + 8 gap + 3 rows of 50 with gaps.
  EXPECT_EQ(bounds("card").height, 2 + 48 + 160 + 3 * (8 + 50));
  EXPECT_EQ(bounds("card").right(), 1280 - 16);
  EXPECT_EQ(bounds("card").y, 44 + 12);
  EXPECT_EQ(bounds("list").height, 160);
  set_rows(20, 20);
  // With 20 card rows and the list at 280, the content far exceeds 680, so the card stops at its
  // max_h.
  EXPECT_EQ(bounds("card").height, 680);
  EXPECT_EQ(bounds("card-body").height, 680 - 2 - 48);
  EXPECT_EQ(bounds("list").height, 280);  // capped, scrolls its own rows
  window_->set_scroll_offset("card-body", {0, 100000});
  cx_.run_until_parked();
  // Scrolling the body to its end brings the last card row flush with the body's bottom.
  EXPECT_EQ(bounds(ElementId("card-row", 19)).bottom(), bounds("card-body").bottom());
  window_->set_scroll_offset("list", {0, 100000});
  cx_.run_until_parked();
  // 800 of rows in a 280 viewport leave 520 to scroll.
  EXPECT_EQ(window_->scroll_offset("list").y, 20 * 40 - 280);
}

TEST_F(DemoScene, ToastSitsTwentyPixelsFromTheCornerWithItsShadows) {
  Rect toast = bounds("toast");
  // 1280 - 20 and 820 - 20.
  EXPECT_EQ(toast.right(), 1260);
  EXPECT_EQ(toast.bottom(), 800);
  // 12 px text on an 18 px line, 8 + 8 padding, 1 + 1 border.
  EXPECT_EQ(toast.height, 36);
  Node* toast_node = window_->find("toast");
  ASSERT_NE(toast_node, nullptr);
  EXPECT_EQ(toast_node->style.shadows.size(), 2u);
  EXPECT_EQ(ui_test::element_text(*toast_node), "已发布 · 2026-01-01");
  // The stage is light, so the shadow under the toast is visible there.
  QColor under = pixel_at(*window_, {toast.x + toast.width / 2, toast.bottom() + 3});
  EXPECT_LT(under.red(), 0xf8);
  // 19 px below, the sample is back within near_color's default tolerance of the stage colour.
  EXPECT_TRUE(near_color(pixel_at(*window_, {toast.x + toast.width / 2, toast.bottom() + 19}), QColor(0xf8, 0xf7, 0xf4)));
}

TEST_F(DemoScene, ChineseLabelsAreCutWithAnEllipsis) {
  Node* folder = window_->find("folder-label");
  ASSERT_NE(folder, nullptr);
  std::string shown = ui_test::displayed_text(*window_, *folder->children[0]);
  // In UTF-8 the ellipsis takes 3 bytes, so the last three bytes of the displayed string are
  // compared.
  EXPECT_EQ(shown.substr(shown.size() - 3), "…");
  // The label ends before the folder button's right padding of 8.
  EXPECT_LE(folder->bounds.right(), bounds("folder-select").right() - 8);
  Node* name = window_->find(ElementId("cell-name", 1));
  ASSERT_NE(name, nullptr);
  // The name fills its max_w of 88 because the text is longer.
  EXPECT_EQ(name->bounds.width, 88);
  // Each of these Chinese characters takes 3 bytes, so the first three bytes are the first
  // character.
  EXPECT_EQ(ui_test::displayed_text(*window_, *name->children[0]).substr(0, 3), "北");
  // Tabs keep their width and scroll horizontally.
  Rect tabs = bounds("tabs");
  EXPECT_GT(bounds(ElementId("tab", 11)).right(), tabs.right());
}

TEST_F(DemoScene, ImagesCoverTheTilesAndFitInTheCells) {
  // Cover: the 3:1 photo is scaled to 450x150 to fill the 200x150 tile and
  // cropped to its middle: a red sliver, the green third, a blue sliver.
  Rect tile = bounds(ElementId("stage-photo", 0));
  // The 450 px scaled image is cropped from x 125, so red covers tile x 0 to 25, green 25 to 175
  // and blue 175 to 200. x + 10 falls in the red sliver.
  EXPECT_TRUE(near_color(pixel_at(*window_, {tile.x + 10, tile.y + 75}), QColor(0xff, 0, 0), 8));
  EXPECT_TRUE(near_color(pixel_at(*window_, {tile.x + 100, tile.y + 4}), QColor(0, 0xc0, 0), 8));
  EXPECT_TRUE(near_color(pixel_at(*window_, {tile.x + 190, tile.y + 75}), QColor(0, 0, 0xff), 8));
  // Contain: the photo is letterboxed in the cell's content box.
  Rect cell = window_->find("cell-image")->bounds;
  // Fitting 3:1 into 95x94 scales to the full width, so red and blue reach the left and right
  // edges at mid-height.
  EXPECT_TRUE(near_color(pixel_at(*window_, {cell.x + 2, cell.y + cell.height / 2}), QColor(0xff, 0, 0), 8));
  EXPECT_TRUE(near_color(pixel_at(*window_, {cell.right() - 2, cell.y + cell.height / 2}), QColor(0, 0, 0xff), 8));
  // The photo is only about 32 high, so just below the top edge the cell's own 0x0d0d0f background
  // shows.
  EXPECT_TRUE(near_color(pixel_at(*window_, {cell.x + cell.width / 2, cell.y + 2}), QColor(0x0d, 0x0d, 0x0f), 4));
}

TEST_F(DemoScene, FrameSavesAsPng) {
  auto path = std::filesystem::temp_directory_path() / "tovani-toolkit-test" / "demo-scene.png";
  ASSERT_TRUE(ui_test::save_frame_png(*window_, path.string()));
  QImage saved(QString::fromStdString(path.string()));
  // The saved frame keeps the window's pixel size.
  EXPECT_EQ(saved.size(), QSize(1280, 820));
}

}  // namespace
}  // namespace tovani::ui
