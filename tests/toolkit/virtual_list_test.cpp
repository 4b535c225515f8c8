// Virtualised lists: only the rows in view are built, and what is built
// looks and behaves exactly as the whole list would.
#include "ui/virtual_list.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ui_test/simulator.hpp"

namespace tovani::ui {
namespace {

using ui_test::Simulator;
using ui_test::TestAppContext;

// ---------------------------------------------------------------- extents

TEST(RowExtents, FindTheRowsOfABand) {
  const RowExtents uniform = RowExtents::uniform(10, 100, 10);  // rows at 0, 110, 220, ...
  const float heights[] = {50, 200, 10, 100};
  const RowExtents varying = RowExtents::varying(heights, 20);  // rows at 0, 70, 290, 320
  struct Case {
    const RowExtents& rows;
    float y0, y1;
    std::size_t first, end;
  };
  const Case cases[] = {
      {uniform, 0, 100, 0, 1},     {uniform, 105, 215, 0, 2},  // from the gap after row 0 into the gap after row 1
      {uniform, 330, 331, 3, 4},   {uniform, -50, 20, 0, 1},  {uniform, 1085, 5000, 9, 10},
      {uniform, 1090, 5000, 0, 0},  // below the last row
      {uniform, 50, 50, 0, 0},      // an empty band
      {varying, 0, 60, 0, 1},      {varying, 60, 71, 0, 2},   {varying, 291, 300, 2, 3},
      {varying, 319, 321, 2, 4},   {varying, 400, 419, 3, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rows.rows_between(c.y0, c.y1), std::make_pair(c.first, c.end)) << c.y0 << ".." << c.y1;
  }
  EXPECT_EQ(uniform.total(), 1090);
  EXPECT_EQ(uniform.top(3), 330);
  EXPECT_EQ(varying.total(), 420);
  EXPECT_EQ(varying.top(2), 290);
  EXPECT_EQ(varying.height(1), 200);
  EXPECT_EQ(RowExtents::uniform(0, 100, 10).total(), 0);
}

// Extents brought up to date after the rows from one on changed are the
// extents summed afresh, bit for bit: heights with fractions, so that tops
// moved by a difference would round otherwise.
TEST(RowExtents, VaryingAfterEqualsSummingAgain) {
  std::vector<float> older;
  for (int i = 0; i < 300; ++i) older.push_back(100.0f + 0.37f * static_cast<float>((i * 7919) % 113));
  const auto expect_same = [](const RowExtents& got, const RowExtents& expected, const char* what) {
    ASSERT_EQ(got.count(), expected.count()) << what;
    EXPECT_EQ(got.gap(), expected.gap()) << what;
    for (std::size_t r = 0; r <= expected.count(); ++r) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got.top(r)), std::bit_cast<std::uint32_t>(expected.top(r)))
          << what << ", row " << r;
    }
    EXPECT_EQ(got.total(), expected.total()) << what;
  };
  struct Case {
    const char* what;
    std::size_t kept;
    std::vector<float> later;
  };
  const std::vector<float> shifted(older.begin() + 151, older.end());  // one row fewer after row 150
  const Case cases[] = {
      {"a row taken out", 150, shifted}, {"everything again", 0, {older.begin() + 1, older.end()}},
      {"nothing after", 300, {}},        {"rows added at the end", 300, {3.3f, 7.1f}},
      {"all taken out", 0, {}},          {"a negative height counts as none", 10, {-5.0f, 40.5f}},
  };
  const RowExtents before = RowExtents::varying(older, 16.5f);
  for (const Case& c : cases) {
    std::vector<float> all(older.begin(), older.begin() + static_cast<std::ptrdiff_t>(c.kept));
    all.insert(all.end(), c.later.begin(), c.later.end());
    expect_same(RowExtents::varying_after(before, c.kept, c.later), RowExtents::varying(all, 16.5f), c.what);
  }
  // Equal rows, and no rows at all, before.
  const float equal[] = {33.3f, 33.3f, 33.3f, 10.1f};
  expect_same(RowExtents::varying_after(RowExtents::uniform(3, 33.3f, 7.7f), 3, std::span(equal).last(1)),
              RowExtents::varying(equal, 7.7f), "equal rows before");
  expect_same(RowExtents::varying_after(RowExtents{}, 5, equal), RowExtents::varying(equal, 0), "nothing before");
}

// ------------------------------------------------------------------ scenes

int count_nodes(const Node& n) {
  int count = 1;
  for (const auto& child : n.children) count += count_nodes(*child);
  return count;
}

int count_ids(const Node& n, const std::string& name) {
  int count = n.id.name() == name ? 1 : 0;
  for (const auto& child : n.children) count += count_ids(*child, name);
  return count;
}

struct Clicks {
  std::vector<std::size_t> opened;
  std::vector<std::string> dropped;
};

// A contact-sheet-like pane: cells of 104 px in three columns, 10 px apart,
// each with a click handler that shares one list of labels.
AnyElement cell(std::size_t i, const std::shared_ptr<const std::vector<std::string>>& labels, Clicks& clicks) {
  return div()
      .id(ElementId("cell", static_cast<std::int64_t>(i)))
      .h(px(104))
      .rounded(5)
      .bg(rgb(0x202020 + static_cast<std::uint32_t>(i % 7) * 0x101010))
      .border(1)
      .border_color(rgb(0x2a2a30))
      .flex_row()
      .center()
      .on_click([labels, i, &clicks](const ClickEvent&, Window&, App&) { clicks.opened.push_back(i); })
      .on_drag<std::string>((*labels)[i], [](const std::string&, Point, Window&, App&) { return AnyView(); })
      .child((*labels)[i]);
}

struct Sheet {
  TestAppContext cx;
  Clicks clicks;
  std::shared_ptr<const std::vector<std::string>> labels;
  Window* window = nullptr;
  std::unique_ptr<Simulator> sim;

  Sheet(std::size_t count, bool virtualised) {
    auto list = std::make_shared<std::vector<std::string>>();
    for (std::size_t i = 0; i < count; ++i) list->push_back(std::to_string(i));
    labels = list;
    window = &cx.open_window({600, 400}, [this, count, virtualised](Window&, App& app) {
      return ui_test::function_view(app, [this, count, virtualised](Window&, App&) {
        Div pane = div().id("pane").w(px(360)).h_full().overflow_y_scroll().p(px(12)).bg(rgb(0x131316));
        if (virtualised) {
          pane.child(
              virtual_grid("grid", count, 3, 104, 10, 10, [this](std::size_t i) { return cell(i, labels, clicks); }));
        } else {
          Div grid = div().w_full().grid(3).gap(px(10));
          for (std::size_t i = 0; i < count; ++i) grid.child(cell(i, labels, clicks));
          pane.child(std::move(grid));
        }
        return div()
            .size_full()
            .flex_row()
            .bg(rgb(0x0d0d0f))
            .text_size(px(12))
            .text_color(rgb(0xa1a1aa))
            .child(std::move(pane))
            .child(div().id("target").flex_1().h_full().on_drop<std::string>(
                [this](const std::string& label, Window&, App&) { clicks.dropped.push_back(label); }));
      });
    });
    sim = std::make_unique<Simulator>(cx, *window);
  }
  void scroll_to(float y) {
    window->set_scroll_offset("pane", {0, y});
    cx.run_until_parked();
  }
};

TEST(VirtualGrid, DrawsTheSamePixelsAsTheWholeGrid) {
  Sheet whole(600, false);
  Sheet virt(600, true);
  for (float offset : {0.0f, 5321.0f, 1e6f}) {
    whole.scroll_to(offset);
    virt.scroll_to(offset);
    EXPECT_EQ(virt.window->scroll_offset("pane"), whole.window->scroll_offset("pane"));
    EXPECT_EQ(virt.window->frame(), whole.window->frame()) << "at offset " << offset;
    // The cells in view sit where the whole grid puts them.
    for (std::int64_t i : {0, 150, 300, 599}) {
      Node* expected = whole.window->find(ElementId("cell", i));
      Node* got = virt.window->find(ElementId("cell", i));
      const bool in_view = expected && expected->bounds.intersects({0, 0, 600, 400});
      if (in_view) {
        ASSERT_TRUE(got) << i;
        EXPECT_EQ(got->bounds, expected->bounds) << i;
      }
    }
  }
}

TEST(VirtualGrid, BuildsOnlyTheRowsInViewOfTwentyThousandCells) {
  Sheet sheet(20000, true);
  // 400 px show four rows of 114; two rows more below.
  EXPECT_EQ(count_ids(*sheet.window->root_node(), "cell"), 6 * 3);
  EXPECT_LT(count_nodes(*sheet.window->root_node()), 100);
  const Node* pane = sheet.window->find("pane");
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->scroll_extent.height, 6667 * 114.0f - 10.0f) << "every row counts in the extent";

  // Wheel down a little: the rows follow.
  sheet.sim->wheel({100, 200}, {0, 1140});
  EXPECT_FALSE(sheet.window->find(ElementId("cell", 0)));
  EXPECT_TRUE(sheet.window->find(ElementId("cell", 30)));
  EXPECT_LE(count_ids(*sheet.window->root_node(), "cell"), 9 * 3);

  // To the end: the last cell, in view, under its own id.
  sheet.scroll_to(1e6f);
  Node* last = sheet.window->find(ElementId("cell", 19999));
  ASSERT_TRUE(last);
  EXPECT_EQ(ui_test::element_text(*last), "19999");
  EXPECT_LE(last->bounds.bottom(), 400.0f);
  EXPECT_GE(last->bounds.y, 0.0f);
  EXPECT_LE(count_ids(*sheet.window->root_node(), "cell"), 7 * 3);
}

TEST(VirtualGrid, FarCellsClickAndDragAsBuiltCells) {
  Sheet sheet(20000, true);
  sheet.scroll_to(1000 * 114.0f);  // row 1000 at the top of the pane's content
  const ElementId far("cell", 3001);
  ASSERT_TRUE(sheet.window->find(far));
  sheet.sim->click(sheet.sim->center_of(far));
  EXPECT_EQ(sheet.clicks.opened, (std::vector<std::size_t>{3001}));

  sheet.sim->drag_to(sheet.sim->center_of(ElementId("cell", 3004)), {500, 200});
  sheet.sim->mouse_up({500, 200});
  EXPECT_EQ(sheet.clicks.dropped, (std::vector<std::string>{"3004"}));
}

TEST(VirtualGrid, ARowMarkedToBeShownIsScrolledToAndBuilt) {
  // Cell 3000 of 20,000 (row 1000) is far below the rows built at the top.
  TestAppContext cx;
  struct Mark {
    std::size_t cell = 3000;
    std::string key = "first";
  };
  auto mark = std::make_shared<Mark>();
  Window& window = cx.open_window({600, 400}, [mark](Window&, App& app) {
    return ui_test::function_view(app, [mark](Window&, App&) {
      Div grid = virtual_grid("grid", 20000, 3, 104, 10, 10, [](std::size_t i) {
        return AnyElement(div().id(ElementId("cell", static_cast<std::int64_t>(i))).h(px(104)).bg(rgb(0x336699)));
      });
      return AnyElement(div().id("pane").w(px(360)).h_full().overflow_y_scroll().p(px(12)).child(
          bring_row_into_view(std::move(grid), mark->cell / 3, mark->key)));
    });
  });
  auto shown = [&](std::int64_t i) {
    Node* cell = window.find(ElementId("cell", i));
    return cell && cell->bounds.y >= 12 && cell->bounds.bottom() <= 388;
  };
  EXPECT_TRUE(shown(3000));
  EXPECT_EQ(window.scroll_offset("pane").y, 1000 * 114.0f + 104 - 376) << "the least scrolling: the row at the bottom";
  EXPECT_TRUE(ui_test::near_color(ui_test::pixel_at(window, {100, 380}), QColor(0x33, 0x66, 0x99)));

  // Upwards, to a row above the view.
  mark->cell = 30;
  mark->key = "second";
  window.refresh();
  cx.run_until_parked();
  EXPECT_TRUE(shown(30));
  EXPECT_EQ(window.scroll_offset("pane").y, 10 * 114.0f) << "the row at the top";
}

// A list below content of its own height inside a scrolling canvas, as the
// stage's rows sit below the gallery's title: it finds its rows when it
// first appears at a scroll offset, and when the content above it grows.
TEST(VirtualList, FindsItsRowsBelowAHeaderThatChangesAndWhenItAppearsScrolled) {
  TestAppContext cx;
  struct Shown {
    bool list = false;
    float header = 250;
  };
  auto shown = std::make_shared<Shown>();
  std::vector<float> heights;
  for (int i = 0; i < 500; ++i) heights.push_back(static_cast<float>(100 + (i * 37) % 150));
  const RowExtents rows = RowExtents::varying(heights, 16);
  Window& window = cx.open_window({400, 300}, [&](Window&, App& app) {
    return ui_test::function_view(app, [&, shown](Window&, App&) {
      Div canvas = div().id("canvas").size_full().overflow_y_scroll().pt(px(44)).px(px(40));
      canvas.child(div().id("header").h(px(shown->header)).mb(px(36)));
      if (shown->list) {
        canvas.child(virtual_list("rows", rows, [&](std::size_t r) {
          return AnyElement(div().id(ElementId("row", static_cast<std::int64_t>(r))).bg(rgb(0x336699)));
        }));
      } else {
        canvas.child(div().id("placeholder").h(px(rows.total())));
      }
      return AnyElement(std::move(canvas));
    });
  });
  auto expect_rows_in_view = [&](const char* when) {
    const float offset = window.scroll_offset("canvas").y;
    ASSERT_EQ(offset, 20000) << when;
    const float list_top = 44 + shown->header + 36;
    const auto [first, end] = rows.rows_between(offset - list_top, offset - list_top + 300);
    ASSERT_LT(first, end);
    for (std::size_t r = first; r < end; ++r) {
      Node* row = window.find(ElementId("row", static_cast<std::int64_t>(r)));
      ASSERT_TRUE(row) << when << ": row " << r;
      EXPECT_EQ(row->bounds.y, list_top + rows.top(r) - offset) << when << ": row " << r;
      EXPECT_EQ(row->bounds.height, rows.height(r)) << when << ": row " << r;
    }
    EXPECT_FALSE(window.find(ElementId("row", 0))) << when;
    EXPECT_EQ(window.find("canvas")->scroll_extent.height, shown->header + 36 + rows.total()) << when;
  };

  auto draw_one_frame = [&] {
    const std::uint64_t drawn = window.frames_drawn();
    while (window.frames_drawn() == drawn && cx.dispatcher().tick()) {
    }
  };
  // The first frame drawn shows the rows in the view: every row's colour
  // across the canvas, from the top of the window to the bottom, but in the
  // gaps between rows.
  auto expect_drawn_rows = [&](const char* when) {
    int rows_seen = 0;
    for (float y = 0.5f; y < 300; y += 1.0f) {
      if (ui_test::near_color(ui_test::pixel_at(window, {200, y}), QColor(0x33, 0x66, 0x99))) ++rows_seen;
    }
    EXPECT_GT(rows_seen, 300 - 3 * 16) << when << ": lines of the window showing a row";
  };

  window.set_scroll_offset("canvas", {0, 20000});
  cx.run_until_parked();
  // The list appears for the first time, at that offset: built once for
  // the top of the view, and again, before it is drawn, for its band.
  shown->list = true;
  window.refresh();
  std::uint64_t before = window.frames_drawn();
  draw_one_frame();
  expect_drawn_rows("first appearance");
  cx.run_until_parked();
  EXPECT_EQ(window.frames_drawn() - before, 1u);
  expect_rows_in_view("first appearance");

  // The header grows by more than the overscan: built again as well.
  shown->header = 900;
  window.refresh();
  before = window.frames_drawn();
  draw_one_frame();
  expect_drawn_rows("header grown");
  cx.run_until_parked();
  EXPECT_EQ(window.frames_drawn() - before, 1u);
  expect_rows_in_view("header grown");

  // At rest nothing is drawn again.
  window.refresh();
  before = window.frames_drawn();
  cx.run_until_parked();
  EXPECT_EQ(window.frames_drawn() - before, 1u);
}

}  // namespace
}  // namespace tovani::ui
