// Layout: flexbox, grid, absolute positioning, scrolling, measured text.
#include <gtest/gtest.h>

#include "ui_test/harness.hpp"

namespace tovani::ui {
namespace {

using ui_test::TestAppContext;

// Renders `build` in a window of `size` and returns the window.
Window& render(TestAppContext& cx, Size size, std::function<AnyElement()> build) {
  // The view calls build on every render, so a test can change captured state and refresh to lay
  // out again.
  return cx.open_window(size, [build](Window&, App& app) {
    return ui_test::function_view(app, [build](Window&, App&) { return build(); });
  });
}

// Finds the node by id; when it is missing, records a failure naming the key and returns an empty
// Rect so the test can go on.
Rect bounds(Window& w, const ElementId& id) {
  Node* n = w.find(id);
  EXPECT_NE(n, nullptr) << id.key();
  return n ? n->bounds : Rect{};
}

TEST(Layout, RootFillsWindowAndBlockChildrenStack) {
  TestAppContext cx;
  Window& w = render(cx, {400, 300}, [] {
    return div().id("root").p(px(10)).child(div().id("a").h(px(20))).child(div().id("b").h(px(30)).mt(px(5)));
  });
  // Root fills the 400 by 300 window; a sits inside the 10 px padding, 380 wide; b stacks below at
  // 10 + 20 + its 5 px top margin = 35.
  EXPECT_EQ(bounds(w, "root"), (Rect{0, 0, 400, 300}));
  EXPECT_EQ(bounds(w, "a"), (Rect{10, 10, 380, 20}));
  EXPECT_EQ(bounds(w, "b"), (Rect{10, 35, 380, 30}));
}

// One flex-row case: factories for the container and the items, and the expected bounds of item i
// in order. Factories are needed because the view rebuilds the tree on each render.
struct FlexCase {
  const char* name;
  std::function<Div()> container;
  std::vector<std::function<Div()>> items;
  std::vector<Rect> expected;
};

TEST(Layout, FlexRowCases) {
  // Worked numbers: grow splits the free 300 - 100 = 200 in 1:3, giving widths 100 and 200; shrink
  // removes 100 in proportion to equal bases, leaving 50 each; with max, each flex_1 would take
  // 150, the first stops at 50 and the second takes the other 250; with min, equal shrinking would
  // give 50 each, but the first stops at 80 and the second gets the remaining 20.
  std::vector<FlexCase> cases = {
      {"grow shares free space by factor",
       [] { return div().flex_row().w(px(300)).h(px(10)); },
       {[] { return div().w(px(50)).flex_grow(1); }, [] { return div().w(px(50)).flex_grow(3); }},
       {{0, 0, 100, 10}, {100, 0, 200, 10}}},
      {"shrink by factor times basis",
       [] { return div().flex_row().w(px(100)).h(px(10)); },
       {[] { return div().flex_basis(px(100)); }, [] { return div().flex_basis(px(100)); }},
       {{0, 0, 50, 10}, {50, 0, 50, 10}}},
      {"max clamps growth and frees space for others",
       [] { return div().flex_row().w(px(300)).h(px(10)); },
       {[] { return div().flex_1().max_w(px(50)); }, [] { return div().flex_1(); }},
       {{0, 0, 50, 10}, {50, 0, 250, 10}}},
      {"min stops shrinking",
       [] { return div().flex_row().w(px(100)).h(px(10)); },
       {[] { return div().w(px(100)).min_w(px(80)); }, [] { return div().w(px(100)); }},
       {{0, 0, 80, 10}, {80, 0, 20, 10}}},
      {"gap and justify center",
       [] { return div().flex_row().w(px(100)).h(px(10)).gap(px(10)).justify_center(); },
       {[] { return div().w(px(20)); }, [] { return div().w(px(20)); }},
       {{25, 0, 20, 10}, {55, 0, 20, 10}}},
      {"space between",
       [] { return div().flex_row().w(px(100)).h(px(10)).justify_between(); },
       {[] { return div().w(px(20)); }, [] { return div().w(px(20)); }, [] { return div().w(px(20)); }},
       {{0, 0, 20, 10}, {40, 0, 20, 10}, {80, 0, 20, 10}}},
      {"items centred on the cross axis, stretch by default",
       [] { return div().flex_row().w(px(100)).h(px(40)).items_center(); },
       {[] { return div().w(px(10)).h(px(10)); }, [] { return div().w(px(10)).self_stretch(); },
        [] { return div().w(px(10)).h(px(20)).self_stretch(); }},
       {{0, 15, 10, 10}, {10, 0, 10, 40}, {20, 0, 10, 20}}},
      {"auto margin pushes to the end",
       [] { return div().flex_row().w(px(100)).h(px(10)); },
       {[] { return div().w(px(10)); }, [] { return div().w(px(10)).ml(auto_length()); }},
       {{0, 0, 10, 10}, {90, 0, 10, 10}}},
      {"percent sizes resolve against the container",
       [] { return div().flex_row().w(px(200)).h(px(50)); },
       {[] { return div().w(percent(25)).h(percent(50)); }},
       {{0, 0, 50, 25}}},
      {"column with basis 0 grows equally",
       [] { return div().flex_col().w(px(10)).h(px(100)); },
       {[] { return div().flex_1(); }, [] { return div().flex_1(); }},
       {{0, 0, 10, 50}, {0, 50, 10, 50}}},
  };
  // More numbers: centring 20 + 10 + 20 leaves 50, 25 per side; space-between spreads 40 over two
  // gaps; a 10 px item centred in 40 sits at 15, a stretched one without height fills 40, one with
  // h 20 keeps 20 at the top; the auto margin takes all 80 free px; 25% of 200 is 50 and 50% of 50
  // is 25; the column splits 100 evenly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestAppContext cx;
    // A new context and window per case, so no state crosses cases.
    Window& w = render(cx, {400, 300}, [&] {
      Div container = c.container();
      container.id("c");
      // Items get ids keyed by index, which the check below looks up.
      for (std::size_t i = 0; i < c.items.size(); ++i) container.child(c.items[i]().id(ElementId("item", static_cast<std::int64_t>(i))));
      // The container is the first child of the outer row, so it sits at the window origin and the
      // expected rects are window coordinates.
      return div().flex_row().items_start().child(container);
    });
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(bounds(w, ElementId("item", static_cast<std::int64_t>(i))), c.expected[i]) << "item " << i;
    }
  }
}

TEST(Layout, AutoMinimumSizeKeepsTextWholeUnlessZeroed) {
  TestAppContext cx;
  Window& w = render(cx, {400, 300}, [] {
    return div()
        .flex_col()
        .items_start()
        .child(div().id("row").flex_row().w(px(40)).text_size(px(12)).child(div().id("word").child("abcdefghijkl")))
        .child(div().id("row2").flex_row().w(px(40)).text_size(px(12)).child(
            div().id("cut").min_w(px(0)).truncate().child("abcdefghijkl")));
  });
  // The word cannot break, so its box keeps its content width; with a zero
  // minimum it shrinks to the row and the text is cut.
  EXPECT_GT(bounds(w, "word").width, 40);
  // With a zero minimum the box shrinks to the row's 40 px.
  EXPECT_EQ(bounds(w, "cut").width, 40);
  Node* cut = w.find("cut");
  ASSERT_NE(cut, nullptr);
  // children[0] is the text node; it keeps its first character and shows an ellipsis where
  // truncate cut it.
  EXPECT_EQ(ui_test::displayed_text(w, *cut->children[0]).substr(0, 1), "a");
  EXPECT_NE(ui_test::displayed_text(w, *cut->children[0]).find("…"), std::string::npos);
}

TEST(Layout, ContentSizedBoxesMeasureText) {
  TestAppContext cx;
  Window& w = render(cx, {400, 300}, [] {
    return div().flex_row().items_start().text_size(px(12)).child(
        div().id("chip").px(px(8)).py(px(4)).border(1).child("Hi"));
  });
  Rect chip = bounds(w, "chip");
  // 12 px text has an 18 px line; padding and border add 8 + 2.
  EXPECT_EQ(chip.height, 28);
  // Width depends on glyph widths, so only a range is checked: above the 16 px padding plus 2 px
  // border, below 40.
  EXPECT_GT(chip.width, 18);
  EXPECT_LT(chip.width, 40);
}

TEST(Layout, WrappedTextGrowsInLines) {
  TestAppContext cx;
  Window& w = render(cx, {400, 300}, [] {
    return div().flex_row().items_start().child(
        div().id("para").w(px(60)).text_size(px(10)).child("one two three four five six seven"));
  });
  // Several 15 px lines (1.5 x 10).
  float h = bounds(w, "para").height;
  // At least three lines, and the height is a whole number of lines.
  EXPECT_GE(h, 45);
  EXPECT_EQ(static_cast<int>(h) % 15, 0);
}

TEST(Layout, GridOfEqualColumns) {
  TestAppContext cx;
  Window& w = render(cx, {400, 300}, [] {
    Div grid = div().id("grid").w(px(330)).grid(3).gap(px(10));
    for (int i = 0; i < 5; ++i) grid.child(div().id(ElementId("cell", i)).h(px(20)));
    return div().p(px(5)).child(grid);
  });
  Rect first = bounds(w, ElementId("cell", 0));
  EXPECT_EQ(first.origin(), (Point{5, 5}));
  // The 330 px grid loses two 10 px gaps, leaving 310 for three equal columns; the outer padding
  // places it at 5,5.
  EXPECT_FLOAT_EQ(first.width, 310.0f / 3);
  EXPECT_FLOAT_EQ(bounds(w, ElementId("cell", 2)).x, 5 + 2 * (310.0f / 3 + 10));
  // Cell 3 wraps to the second row at 5 + 20 + 10 = 35; two rows and a gap make the grid 50 tall.
  EXPECT_EQ(bounds(w, ElementId("cell", 3)).y, 35);
  EXPECT_EQ(bounds(w, "grid").height, 50);
}

TEST(Layout, AbsoluteInsetsAgainstNearestPositionedAncestor) {
  TestAppContext cx;
  Window& w = render(cx, {400, 300}, [] {
    return div().relative().child(div().id("outer").relative().ml(px(50)).mt(px(40)).w(px(200)).h(px(100)).child(
        div().p(px(7)).child(div().id("badge").absolute().top(px(6)).left(px(6)).w(px(10)).h(px(10)))
            .child(div().id("br").absolute().right(px(4)).bottom(px(4)).w(px(10)).h(px(10)))
            .child(div().id("fill").absolute().inset(px(0)))));
  });
  // The padded div in between is not positioned, so insets resolve against outer at 50,40 and that
  // padding is ignored: badge at 56,46; br at 50 + 200 - 4 - 10 = 236 and 40 + 100 - 4 - 10 = 126;
  // fill takes outer's rect.
  EXPECT_EQ(bounds(w, "badge"), (Rect{56, 46, 10, 10}));
  EXPECT_EQ(bounds(w, "br"), (Rect{236, 126, 10, 10}));
  EXPECT_EQ(bounds(w, "fill"), (Rect{50, 40, 200, 100}));
}

TEST(Layout, ScrollOffsetsAreKeptByIdAndClamped) {
  TestAppContext cx;
  Window& w = render(cx, {400, 300}, [] {
    Div list = div().id("list").h(px(100)).overflow_y_scroll();
    for (int i = 0; i < 10; ++i) list.child(div().id(ElementId("row", i)).h(px(30)));
    return div().child(list);
  });
  EXPECT_EQ(bounds(w, ElementId("row", 0)).y, 0);
  // Ten 30 px rows make 300 px of content in a 100 px viewport; offset 45 moves row 0 to y -45.
  w.set_scroll_offset("list", {0, 45});
  cx.run_until_parked();
  EXPECT_EQ(bounds(w, ElementId("row", 0)).y, -45);
  EXPECT_EQ(w.scroll_offset("list").y, 45);
  // Past the end: clamped to content (300) less the viewport (100).
  w.set_scroll_offset("list", {0, 1000});
  cx.run_until_parked();
  EXPECT_EQ(w.scroll_offset("list").y, 200);
  EXPECT_EQ(bounds(w, ElementId("row", 9)).bottom(), 100);
  // The offset survives a re-render of a new tree.
  w.refresh();
  cx.run_until_parked();
  EXPECT_EQ(bounds(w, ElementId("row", 9)).bottom(), 100);
}

TEST(Layout, AChildIsBroughtIntoViewOncePerNewKey) {
  // A strip of ten 100 px tabs in 300 px; `active` names the marked one.
  TestAppContext cx;
  // Shared so the test can mark another tab and refresh.
  auto active = std::make_shared<int>(7);
  Window& w = render(cx, {400, 100}, [active] {
    Div strip = div().id("strip").w(px(300)).h(px(30)).overflow_x_scroll().flex_row();
    for (int i = 0; i < 10; ++i) {
      Div tab = div().id(ElementId("tab", i)).w(px(100)).h(px(30)).flex_shrink_0();
      // Only the marked tab carries a key, one per tab index, so marking another tab gives a new
      // key.
      if (i == *active) tab.bring_into_view("tab-" + std::to_string(i));
      strip.child(std::move(tab));
    }
    return div().child(std::move(strip));
  });
  auto shown = [&](int i) {
    const Rect tab = bounds(w, ElementId("tab", i)), strip = bounds(w, "strip");
    return tab.x >= strip.x && tab.right() <= strip.right();
  };
  // Tab 7 spans 700..800; the least scrolling that shows it in 300 px puts its right edge at the
  // view's right: 800 - 300 = 500.
  EXPECT_EQ(w.scroll_offset("strip").x, 500) << "the least scrolling that shows the eighth tab";
  EXPECT_TRUE(shown(7));
  // The user scrolls away; the same tab stays marked: nothing pulls back.
  w.set_scroll_offset("strip", {100, 0});
  cx.run_until_parked();
  EXPECT_EQ(w.scroll_offset("strip").x, 100);
  // Another tab is marked: it comes into view, from either side.
  *active = 0;
  w.refresh();
  cx.run_until_parked();
  EXPECT_EQ(w.scroll_offset("strip").x, 0);
  *active = 9;
  w.refresh();
  cx.run_until_parked();
  EXPECT_EQ(w.scroll_offset("strip").x, 700);
  EXPECT_TRUE(shown(9));
  *active = 8;
  w.refresh();
  cx.run_until_parked();
  EXPECT_EQ(w.scroll_offset("strip").x, 700) << "already in view: no move";
}

TEST(Layout, AMarkedChildIsShownAgainWhenTheLayoutMovesItOrTheViewResizes) {
  // The active tab (7) of a strip whose width and tab widths change.
  TestAppContext cx;
  struct Strip {
    float width = 300;
    float first_tab = 100;
  };
  // Strip width and first tab width, read on each render; the test changes them and refreshes.
  auto strip_of = std::make_shared<Strip>();
  Window& w = render(cx, {1000, 100}, [strip_of] {
    Div strip = div().id("strip").w(px(strip_of->width)).h(px(30)).overflow_x_scroll().flex_row();
    for (int i = 0; i < 10; ++i) {
      Div tab = div().id(ElementId("tab", i)).w(px(i == 0 ? strip_of->first_tab : 100)).h(px(30)).flex_shrink_0();
      if (i == 7) tab.bring_into_view("tab-7");
      strip.child(std::move(tab));
    }
    // Deeper than a direct child: the nearest scroll container shows it.
    return div().child(div().id("outer").w(px(1000)).child(std::move(strip)));
  });
  auto shown = [&](int i) {
    const Rect tab = bounds(w, ElementId("tab", i)), strip = bounds(w, "strip");
    return tab.x >= strip.x && tab.right() <= strip.right();
  };
  ASSERT_TRUE(shown(7));
  // The window grows: the strip shows tabs 5 to 9 from offset 500.
  strip_of->width = 500;
  w.refresh();
  cx.run_until_parked();
  EXPECT_TRUE(shown(7));
  // The strip narrows again: the least scrolling keeps tab 7 at its end.
  strip_of->width = 200;
  w.refresh();
  cx.run_until_parked();
  EXPECT_TRUE(shown(7)) << "after the strip narrowed";
  // At width 200 the old offset 500 shows 500..700, leaving tab 7 (700..800) outside; the least
  // move puts 800 at the right edge, 800 - 200 = 600.
  EXPECT_EQ(w.scroll_offset("strip").x, 600);
  // A tab before it is retitled wider: tab 7 moves right and is followed.
  strip_of->first_tab = 400;
  // A 400 px first tab shifts tab 7 to 1000..1100.
  w.refresh();
  cx.run_until_parked();
  EXPECT_TRUE(shown(7)) << "after a tab before it grew";
  // The user scrolls it away: neither a new frame nor a new layout pulls
  // it back.
  w.set_scroll_offset("strip", {0, 0});
  cx.run_until_parked();
  w.refresh();
  cx.run_until_parked();
  EXPECT_EQ(w.scroll_offset("strip").x, 0);
  strip_of->width = 250;
  w.refresh();
  cx.run_until_parked();
  EXPECT_EQ(w.scroll_offset("strip").x, 0) << "scrolled away by the user before the strip narrowed";
}

TEST(Layout, ContentOutOfSightIsLaidOutWhenNeeded) {
  TestAppContext cx;
  Window& w = render(cx, {200, 100}, [] {
    Div list = div().id("list").h(px(100)).overflow_y_scroll();
    for (int i = 0; i < 10; ++i) {
      list.child(div().id(ElementId("row", i)).h(px(50)).p(px(5)).child(div().id(ElementId("inner", i)).h_full()));
    }
    // The root has a background but no handlers.
    return div().bg(rgb(0x000000)).child(list);
  });
  // Row 9 lies below the viewport: a query still sees its content placed.
  EXPECT_EQ(bounds(w, ElementId("inner", 9)), (Rect{5, 455, 190, 40}));
  // Row 9 starts at 9 × 50 = 450, plus 5 padding gives 455; the inner div is 190 wide inside 200
  // and 40 tall inside 50; scrolled by 400 it sits at 55.
  w.set_scroll_offset("list", {0, 400});
  cx.run_until_parked();
  EXPECT_EQ(bounds(w, ElementId("inner", 9)), (Rect{5, 55, 190, 40}));
  // Only the scroll container takes hits (for the wheel); its rows have no handlers.
  ASSERT_EQ(w.hit_test({10, 60}).size(), 1u);
  // (10,60) lies over row 9 and its inner div, yet the list is the only hit.
  EXPECT_EQ(w.hit_test({10, 60}).front()->id, ElementId("list"));
}

TEST(Layout, SafeCentringInsideScrollContainers) {
  TestAppContext cx;
  Window& w = render(cx, {400, 300}, [] {
    return div()
        .child(div().id("scroll").w(px(100)).h(px(100)).overflow_scroll().flex_row().center().child(
            div().id("big").w(px(300)).h(px(300)).flex_shrink_0()))
        .child(div().id("plain").w(px(100)).h(px(100)).flex_row().center().child(
            div().id("small").w(px(20)).h(px(20))));
  });
  // Overflowing content starts at the start edge, so all of it can be
  // scrolled to; content that fits is centred.
  EXPECT_EQ(bounds(w, "big").x, 0);
  EXPECT_EQ(bounds(w, "big").y, 0);
  // plain follows the 100 px scroll box, so it starts at y 100 and centres its 20 px child at
  // 40,40 within itself.
  EXPECT_EQ(bounds(w, "small"), (Rect{40, 140, 20, 20}));
}

TEST(Layout, CardGrowsWithContentUpToMaxThenScrollsBody) {
  for (int rows : {3, 30}) {
    SCOPED_TRACE(rows);
    TestAppContext cx;
    Window& w = render(cx, {800, 800}, [rows] {
      Div body = div().id("body").flex_col().overflow_y_scroll();
      for (int i = 0; i < rows; ++i) body.child(div().h(px(40)));
      return div().flex_row().items_start().child(
          div().id("card").flex_col().w(px(300)).max_h(px(680)).child(div().id("head").h(px(50)).flex_shrink_0()).child(body));
    });
    // Three rows: 50 head + 3 × 40 = 170, under the max. Thirty rows: 50 + 1200 exceeds 680, so
    // the card stops at 680 and the body shrinks to 630 and scrolls; the head keeps 50 since it
    // does not shrink.
    float expected = rows == 3 ? 50.0f + 120.0f : 680.0f;
    EXPECT_EQ(bounds(w, "card").height, expected);
    EXPECT_EQ(bounds(w, "body").height, expected - 50);
    EXPECT_EQ(bounds(w, "head").height, 50);
  }
}

TEST(Layout, RemIsSixteenPixelsWhateverTheTextSize) {
  TestAppContext cx;
  Window& w = render(cx, {400, 300}, [] {
    return div().text_size(px(13)).child(div().id("a").w(rem(2)).h(rem(0.75f)));
  });
  // 2 rem is 32 px and 0.75 rem 12 px, unaffected by the 13 px text size.
  EXPECT_EQ(bounds(w, "a").width, 32);
  EXPECT_EQ(bounds(w, "a").height, 12);
}

}  // namespace
}  // namespace tovani::ui
