// The three looks rendered offscreen: placeholder colour and position,
// border and focus border, selection, cursor. Each frame is also saved as a
// PNG next to the test program for a person to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <string>

#include "input_scene.hpp"
#include "text_input/text_input_element.hpp"

namespace tovani::text_input::testing {
namespace {

using ui_test::near_color;
using ui_test::pixel_at;

// Builds the path from the TEXT_INPUT_ARTIFACT_DIR macro plus the name and ".png". A failed save
// is only a non-fatal expectation that reports the path, so the pixel checks that follow still
// run.
void save_artifact(ui::Window& window, const std::string& name) {
  std::string path = std::string(TEXT_INPUT_ARTIFACT_DIR) + "/" + name + ".png";
  EXPECT_TRUE(ui_test::save_frame_png(window, path)) << path;
}

// One parameter set for LooksTest. page is the colour behind the box as 0xRRGGBB; the test expects
// to see it wherever the style gives no background or no border.
struct Look {
  const char* name;
  TextInputStyle style;
  std::uint32_t page;
  const char* placeholder;
};

// Each entry becomes one instance of LooksTest. Its name is the prefix of the saved PNGs and, with
// hyphens removed, the test's own name.
const Look kLooks[] = {
    {"dark-panel", TextInputStyle::dark_panel(), 0x18181b, "\u641c\u7d22\u753b\u5eca\u6807\u9898\u2026"},
    {"stage-title", TextInputStyle::stage_title(), 0xf8f7f4, "\u753b\u5eca\u6807\u9898"},
    {"stage-description", TextInputStyle::stage_description(), 0xf8f7f4,
     "\u6dfb\u52a0\u4e00\u53e5\u7b80\u77ed\u7684\u5f71\u96c6\u5f15\u8a00"},
};

// The colour inside the box where nothing is drawn on it.
// An opaque colour as 0xRRGGBB.
std::uint32_t hex(ui::Color c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }

// The expected colour inside the box. A style background wins whether or not the box is focused.
// Without one, an unfocused box shows the page, and a focused box shows the page blended toward
// black by 0x0d. For example, stage-title has no background, so unfocused it gives 0xf8f7f4.
std::uint32_t fill_of(const Look& look, bool focused) {
  if (look.style.background) return hex(*look.style.background);
  if (!focused) return look.page;
  // The blended QColor is packed back into 0xRRGGBB so that all three branches return the same
  // form.
  QColor tinted = blend(look.page, 0x000000, 0x0d);
  return static_cast<std::uint32_t>((tinted.red() << 16) | (tinted.green() << 8) | tinted.blue());
}

class LooksTest : public ::testing::TestWithParam<Look> {};

// A single scene is walked through placeholder, focus, text, select-all and blur in that order.
// Each phase starts from the state the previous one left, and the box and line rectangles taken
// here are reused throughout.
TEST_P(LooksTest, PlaceholderBorderCursorAndSelection) {
  const Look& look = GetParam();
  InputScene scene({.placeholder = look.placeholder, .style = look.style, .page = look.page});
  ui::Window& w = scene.window();
  const ui::Rect box = scene.box().bounds;
  const ui::Rect line = scene.line_bounds();
  // The vertical middle of the box, where the left border column is sampled in every phase.
  const float mid_y = box.y + box.height / 2;

  // ---- unfocused, empty: the placeholder in its colour
  EXPECT_FLOAT_EQ(line.height, look.style.line_height);
  // The box height comes from the style alone: line height, padding above and below, and 2 more
  // pixels. With stage-title's 32 px line and padding_y p, it is 34 + 2p.
  EXPECT_FLOAT_EQ(box.height, look.style.line_height + 2 * look.style.padding_y + 2);
  EXPECT_TRUE(has_pixel_near(w, line, qcolor(look.style.placeholder_color), 14)) << "placeholder colour";
  EXPECT_FALSE(has_pixel_near(w, line, qcolor(look.style.text_color), 6)) << "no text colour";
  // Columns that differ from the unfocused fill mark where the placeholder is painted; front and
  // back give its left and right extent. The scene is not focused yet, so the unfocused fill is
  // the right background to compare against.
  std::vector<int> ink = ink_columns(w, line, qcolor(fill_of(look, false)));
  ASSERT_FALSE(ink.empty());
  if (look.style.centered) {
    float left_gap = static_cast<float>(ink.front()) - line.x;
    // back() is the index of the last inked column, so its right edge is one pixel further on.
    // With line.x 10, right 110 and ink from 40 to 79, both gaps are 30.
    float right_gap = line.right() - static_cast<float>(ink.back() + 1);
    EXPECT_NEAR(left_gap, right_gap, 4.0f) << "the placeholder is centred";
  } else {
    EXPECT_GE(static_cast<float>(ink.front()), line.x);
    // A left-aligned placeholder may begin up to three pixels inside the line's left edge, but
    // never before it.
    EXPECT_LE(static_cast<float>(ink.front()), line.x + 3) << "the placeholder starts at the left padding";
  }
  // With no border colour, the edge pixel must show the page. The same check therefore also proves
  // that no border is drawn.
  std::uint32_t unfocused_edge = look.style.border_color ? hex(*look.style.border_color) : look.page;
  EXPECT_TRUE(near_color(pixel_at(w, {box.x + 0.5f, mid_y}), qcolor(unfocused_edge), 2)) << "border unfocused";
  save_artifact(w, std::string(look.name) + "-placeholder");

  // ---- focused: focus border, tint, the cursor at the placeholder's start
  scene.focus();
  // Focus must not move or resize the box, or the rectangles captured before focusing would no
  // longer match what is drawn.
  EXPECT_EQ(scene.box().bounds, box) << "focusing does not resize the box";
  // focus_border_color is dereferenced without a check, so every entry in kLooks must define one.
  EXPECT_TRUE(near_color(pixel_at(w, {box.x + 0.5f, mid_y}), qcolor(*look.style.focus_border_color), 2))
      << "focus border";
  // Sampled 10.5 px in and 1.5 px down, past the border, where the tinted fill should show.
  EXPECT_TRUE(near_color(pixel_at(w, {box.x + 10.5f, box.y + 1.5f}), qcolor(fill_of(look, true)), 2)) << "box fill";
  ASSERT_TRUE(scene.state().last_bounds());
  const float origin_x = scene.state().last_bounds()->x;
  // With empty content the laid-out line is the placeholder, so its origin must sit within 3 px of
  // the first inked column found above.
  EXPECT_NEAR(origin_x, static_cast<float>(ink.front()), 3.0f) << "the line starts where the placeholder shows";
  // A 1.5 px wide strip at the line origin, extended 2 px above and below the line. Any row
  // differing from the focused fill there is the cursor.
  std::vector<int> cursor_rows =
      ink_rows(w, {std::floor(origin_x), line.y - 2, 1.5f, line.height + 4}, qcolor(fill_of(look, true)));
  ASSERT_FALSE(cursor_rows.empty()) << "cursor at the start of the placeholder";
  EXPECT_TRUE(has_pixel_near(w, {std::floor(origin_x), line.y, 2, line.height}, qcolor(0x3b82f6), 40));
  save_artifact(w, std::string(look.name) + "-focused");

  // ---- text with the cursor at its end: a cursor two pixels shorter than the line
  scene.with([](TextInput& me, TextInput::Cx& cx) { me.set_text("Hello", cx); });
  const QColor fill = qcolor(fill_of(look, true));
  // The layout origin plus the shaped line's width is the right end of "Hello", which is where the
  // cursor stands after set_text.
  const float end_x = scene.state().last_bounds()->x + scene.state().last_layout()->width();
  std::vector<int> rows = ink_rows(w, {std::floor(end_x), line.y - 2, 2, line.height + 4}, fill);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), static_cast<int>(line.y) + 1) << "the cursor starts one pixel below the top";
  // The cursor leaves one pixel free at each end of the line. A 32 px line at y 20 gives a first
  // row of 21 and 30 rows in all.
  EXPECT_EQ(static_cast<int>(rows.size()), static_cast<int>(line.height) - 2) << "cursor height";
  EXPECT_TRUE(has_pixel_near(w, line, qcolor(look.style.text_color), 14)) << "text colour";
  save_artifact(w, std::string(look.name) + "-text");

  // ---- everything selected: the highlight over the text, no cursor
  scene.with([&](TextInput& me, TextInput::Cx& cx) { me.on_select_all({}, w, cx); });
  const ui::Rect& laid = *scene.state().last_bounds();
  // The selection's left end is the layout's x for byte 0 and its right end is the full width,
  // because select-all covers the whole text.
  const float sel_left = laid.x + scene.state().last_layout()->x_for_index(0);
  const float sel_right = laid.x + scene.state().last_layout()->width();
  // The expected highlight is the focused fill blended toward 0x3b82f6 by 0x48.
  QColor highlighted = blend(fill_of(look, true), 0x3b82f6, 0x48);
  // The line's top row lies above the glyphs.
  EXPECT_TRUE(near_color(pixel_at(w, {(sel_left + sel_right) / 2, line.y + 0.5f}), highlighted, 3)) << "selection";
  // A pixel 3.5 px past the highlighted text still shows the plain fill, because no cursor is
  // drawn while a selection exists.
  EXPECT_TRUE(near_color(pixel_at(w, {sel_right + 3.5f, line.y + 4.5f}), fill, 2)) << "no cursor after the text";
  save_artifact(w, std::string(look.name) + "-selection");

  // ---- the selection stays after the focus goes; the border goes back
  w.blur();
  // settle lets the scene redraw after the blur before any pixels are read.
  scene.settle();
  // The highlight is now expected over the unfocused fill, since the focus tint is gone. The
  // selection ends computed while focused are reused, which holds only if blurring leaves a short
  // text like "Hello" where it was.
  EXPECT_TRUE(near_color(pixel_at(w, {(sel_left + sel_right) / 2, line.y + 0.5f}),
                         blend(fill_of(look, false), 0x3b82f6, 0x48), 3))
      << "selection kept while unfocused";
  EXPECT_TRUE(near_color(pixel_at(w, {box.x + 0.5f, mid_y}), qcolor(unfocused_edge), 2));
}

// gtest parameter names may hold only letters, digits and underscores, so hyphens are erased:
// "dark-panel" becomes "darkpanel".
INSTANTIATE_TEST_SUITE_P(ThreeLooks, LooksTest, ::testing::ValuesIn(kLooks),
                         [](const auto& look_info) {
                           std::string n = look_info.param.name;
                           std::erase(n, '-');
                           return n;
                         });

TEST(TextInputLooks, ShortLineGetsATenPixelCursor) {
  TextInputStyle style = TextInputStyle::dark_panel();
  style.line_height = 8;
  InputScene scene({.text = "ab", .style = style});
  scene.focus();
  ui::Window& w = scene.window();
  const ui::Rect line = scene.line_bounds();
  const float end_x = scene.state().last_bounds()->x + scene.state().last_layout()->width();
  // The padding box ends 6 pixels below the line: the cursor runs past the line, not into the border.
  std::vector<int> rows = ink_rows(w, {std::floor(end_x), line.y - 2, 2, line.height + 8}, qcolor(0x111113));
  // The search strip starts at line.y - 2 and is 16 px tall, so it reaches line.y + 14 and can see
  // a cursor that overruns the line.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), static_cast<int>(line.y) + 1);
  // On failure, the rows, the cursor x and the line top are printed so the mismatch can be traced.
  EXPECT_EQ(rows.size(), 10u) << ::testing::PrintToString(rows) << " end " << end_x << " line " << line.y;
  save_artifact(w, "short-line-cursor");
}

// The same strip at the text's end is read before and after focusing. 0x111113 is dark_panel's
// background, the fill of the scene's default field.
TEST(TextInputLooks, CursorOnlyWhileFocused) {
  InputScene scene({.text = "abc"});
  ui::Window& w = scene.window();
  const ui::Rect line = scene.line_bounds();
  const float end_x = scene.state().last_bounds()->x + scene.state().last_layout()->width();
  const ui::Rect cursor_area{std::floor(end_x), line.y, 2, line.height};
  EXPECT_TRUE(ink_rows(w, cursor_area, qcolor(0x111113)).empty());
  scene.focus();
  EXPECT_FALSE(ink_rows(w, cursor_area, qcolor(0x111113)).empty());
}

TEST(TextInputLooks, TokenFieldShowsOneBulletPerCharacter) {
  // "a", a four-byte emoji and "b" make 6 content bytes but only three characters, so the field
  // shows three bullets.
  InputScene scene({.text = "a\U0001F600b", .masked = true});
  ASSERT_TRUE(scene.state().last_layout());
  const ui::ShapedLine& shown = *scene.state().last_layout();
  EXPECT_EQ(shown.text(), "\u2022\u2022\u2022") << "the four-byte emoji is one bullet";

  // Select the first two characters: exactly two bullets are highlighted.
  ui::Window& w = scene.window();
  scene.focus();
  scene.with([&](TextInput& me, TextInput::Cx& cx) {
    me.on_home({}, w, cx);
    me.on_select_right({}, w, cx);
    me.on_select_right({}, w, cx);
  });
  // The selection is measured in content bytes: 1 for "a" plus 4 for the emoji gives 5.
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{0, 5}));
  const ui::ShapedLine& line = *scene.state().last_layout();
  const ui::Rect bounds = *scene.state().last_bounds();
  const ui::Rect area = scene.line_bounds();
  QColor highlighted = blend(0x111113, 0x3b82f6, 0x48);
  // The layout is indexed by display bytes, and each bullet takes 3. Two bullets therefore end at
  // 6, not 5.
  float two_bullets = line.x_for_index(6);
  EXPECT_TRUE(near_color(pixel_at(w, {bounds.x + two_bullets - 1.5f, area.y + 0.5f}), highlighted, 3));
  // Pixels 1.5 px on either side of the second bullet's end must differ: highlighted before it,
  // plain after it.
  EXPECT_FALSE(near_color(pixel_at(w, {bounds.x + two_bullets + 1.5f, area.y + 0.5f}), highlighted, 3));
  save_artifact(w, "token-selection");
}

// Frames of the line with and without a composition, compared row by row.
bool underline_changes_frame(bool masked) {
  InputScene scene({.text = "abc", .masked = masked});
  ui::Window& w = scene.window();
  scene.with([](TextInput& me, TextInput::Cx& cx) {
    // Marks "xyz" at the cursor, which stands at the end of "abc", with no sub-range. The frame is
    // copied because the same frame is redrawn after the unmark.
    me.handle_replace_and_mark_text_in_range(std::nullopt, "xyz", std::nullopt, cx);
  });
  QImage marked = w.frame().copy();
  scene.with([](TextInput& me, TextInput::Cx&) { me.handle_unmark_text(); });
  w.refresh();
  scene.settle();
  EXPECT_EQ(scene.state().content(), "abcxyz");
  return marked != w.frame();
}

TEST(TextInputLooks, CompositionIsUnderlinedOnlyInPlainFields) {
  // A plain field must change its frame when the composition ends; a masked field must draw both
  // states identically.
  EXPECT_TRUE(underline_changes_frame(false));
  EXPECT_FALSE(underline_changes_frame(true));
}

}  // namespace
}  // namespace tovani::text_input::testing
