// Text: fonts, inheritance, ellipsis, wrapping.
#include <gtest/gtest.h>

#include "ui/text_system.hpp"
#include "ui_test/harness.hpp"

namespace tovani::ui {
namespace {

using ui_test::TestAppContext;

// Opens a window of the given size whose root view calls build again on every render, so each
// render produces a fresh element tree; the returned reference is to the window held by the test
// context.
Window& render(TestAppContext& cx, Size size, std::function<AnyElement()> build) {
  return cx.open_window(size, [build](Window&, App& app) {
    return ui_test::function_view(app, [build](Window&, App&) { return build(); });
  });
}

TEST(Text, FontsCoverTheSymbolsAndChineseTheViewsUse) {
  TestAppContext cx;
  TextSystem& text = cx.app().text_system();
  // Each string, symbols and Chinese alike, must be renderable at 12 px by some font the text
  // system has; the streamed string names the one that fails.
  for (const char* s : {"◧", "▾", "⤢", "‹", "›", "↗", "×", "•", "…", "当前没有打开的画廊", "私 链 "}) {
    EXPECT_TRUE(text.can_render(s, 12)) << s;
  }
}

TEST(Text, SymbolsPaintVisibleGlyphs) {
  TestAppContext cx;
  Window& w = render(cx, {200, 60}, [] {
    Div row = div().size_full().bg(rgb(0x000000)).flex_row().text_size(px(16)).text_color(rgb(0xffffff));
    for (const char* s : {"◧", "▾", "⤢", "‹", "›", "↗", "×", "•"}) {
      row.child(div().id(ElementId(s)).w(px(24)).h(px(24)).child(s));
    }
    return row;
  });
  for (const char* s : {"◧", "▾", "⤢", "‹", "›", "↗", "×", "•"}) {
    Node* n = w.find(s);
    ASSERT_NE(n, nullptr);
    // On the black background, more than 3 pixels that are not black inside a symbol's 24 px box
    // show that something visible was painted for it.
    EXPECT_GT(ui_test::count_pixels_unlike(w, n->bounds, QColor(0, 0, 0)), 3) << s;
  }
}

TEST(Text, StyleIsInheritedAndOverridden) {
  TestAppContext cx;
  Window& w = render(cx, {200, 100}, [] {
    return div().text_size(px(13)).text_color(rgb(0xf4f4f5)).child(
        div().id("outer").child(text("a")).child(div().id("inner").text_size(rem(0.75f)).text_color(
            rgba(0x71717aff)).child("b")));
  });
  Node* outer = w.find("outer");
  Node* inner = w.find("inner");
  ASSERT_TRUE(outer && inner);
  // The outer div sets no text style of its own, so size and colour come from the root; the line
  // height of 20 for 13 px is derived by the text system.
  EXPECT_EQ(outer->text_style.size, 13);
  EXPECT_EQ(outer->text_style.line_height, 20);
  EXPECT_EQ(outer->text_style.color, rgb(0xf4f4f5));
  // rem(0.75f) is expected to resolve to 12, so one rem counts as 16 px here; the rgba colour with
  // alpha ff compares equal to the plain rgb one.
  EXPECT_EQ(inner->children[0]->text_style.size, 12);
  EXPECT_EQ(inner->children[0]->text_style.color, rgb(0x71717a));
}

TEST(Text, LongChineseLabelIsCutWithAnEllipsisAndClipped) {
  TestAppContext cx;
  const std::string label = "当前目录的照片均已选入右侧画廊当前目录的照片";
  Window& w = render(cx, {300, 60}, [&] {
    return div().size_full().bg(rgb(0x000000)).text_color(rgb(0xffffff)).text_size(px(12)).flex_row().child(
        div().id("label").max_w(px(88)).truncate().child(label));
  });
  Node* n = w.find("label");
  ASSERT_NE(n, nullptr);
  // max_w caps the truncated label at 88 px although the whole label is far wider.
  EXPECT_EQ(n->bounds.width, 88);
  std::string shown = ui_test::displayed_text(w, *n->children[0]);
  // The displayed text is UTF-8, where the ellipsis and each Chinese character take 3 bytes, hence
  // the three-byte substrings at either end.
  EXPECT_LT(shown.size(), label.size());
  EXPECT_EQ(shown.substr(shown.size() - 3), "…");
  EXPECT_EQ(shown.substr(0, 3), "当");
  // Nothing is painted past the label's box.
  EXPECT_EQ(ui_test::count_pixels_unlike(w, {89, 0, 200, 60}, QColor(0, 0, 0)), 0);
  EXPECT_GT(ui_test::count_pixels_unlike(w, {0, 0, 88, 20}, QColor(0, 0, 0)), 10);
}

TEST(Text, ShapedLineMapsOffsetsAndPositions) {
  TestAppContext cx;
  TextSystem& text = cx.app().text_system();
  // The euro sign takes 3 bytes in UTF-8, so byte indices are a 0, b 1, euro 2, d 5 and the end 6;
  // the one run of length 6 covers every byte.
  ShapedLine line = text.shape_line("ab€d", 16, {{6, rgb(0xffffff), false}});
  EXPECT_EQ(line.x_for_index(0), 0);
  float x_b = line.x_for_index(1), x_euro = line.x_for_index(2), x_d = line.x_for_index(5);
  EXPECT_LT(0, x_b);
  EXPECT_LT(x_b, x_euro);
  EXPECT_LT(x_euro, x_d);
  EXPECT_EQ(line.x_for_index(6), line.width());
  EXPECT_EQ(line.closest_index_for_x(x_euro + 0.4f), 2u);
  EXPECT_EQ(line.closest_index_for_x(line.width() + 10), 6u);
  // Nearest glyph start, the earlier one on a tie; past the last glyph's start, the end.
  EXPECT_EQ(line.closest_index_for_x(x_b - 0.4f), 1u);
  // Halfway between a at 0 and b at x_b is a tie, which goes to the earlier index, 0.
  EXPECT_EQ(line.closest_index_for_x(x_b / 2), 0u);
  EXPECT_EQ(line.closest_index_for_x(x_d + 0.5f), 6u);
  EXPECT_EQ(line.closest_index_for_x(x_d - 0.5f), 5u);
  // index_for_x gives the glyph under x rather than the nearest boundary, and no index at or
  // beyond the line's width.
  EXPECT_EQ(line.index_for_x(x_euro + 1), std::optional<std::size_t>(2));
  EXPECT_EQ(line.index_for_x(line.width()), std::nullopt);
}

}  // namespace
}  // namespace tovani::ui
