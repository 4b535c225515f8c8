// A line wider than its box: it is cut at the box and scrolls so that the
// cursor stays in view while the input is focused; presses and drags map
// through the scroll. Checked by the pixels of the frame.
#include <gtest/gtest.h>

#include <string>

#include "input_scene.hpp"
#include "text_input/text_input_element.hpp"
#include "ui/input_handler.hpp"

namespace tovani::text_input::testing {
namespace {

const QColor kCursor = qcolor(0x3b82f6);
const QColor kFill = qcolor(0x111113);  // inside the dark field
// About twice what the 300 px field shows.
const std::string kLong = "the-quick-brown-fox-jumps-over-the-lazy-dog-0123456789";

// The middle of content offset `i` as painted (an all-ASCII text).
ui::Point painted_at(InputScene& scene, std::size_t i) {
  const ui::Rect laid = *scene.state().last_bounds();
  const ui::ShapedLine& line = *scene.state().last_layout();
  return {laid.x + line.x_for_index(i) + 0.3f, laid.y + laid.height / 2};
}

bool inside(const ui::Rect& box, ui::Point p) { return box.contains(p); }

TEST(TextInputScroll, TypingPastTheWidthKeepsTheCursorInTheField) {
  InputScene scene({});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  sim.type(kLong);
  ASSERT_EQ(scene.state().content(), kLong);
  const ui::Rect line = scene.line_bounds();
  const ui::Rect box = scene.box().bounds;
  ASSERT_GT(scene.state().last_layout()->width(), line.width) << "the text is wider than the field";
  EXPECT_GT(scene.state().scroll_x(), 0);

  // The cursor is drawn inside the line's box, at its right end.
  std::vector<int> cursor = columns_of(scene.window(), line, kCursor, 40);
  ASSERT_FALSE(cursor.empty()) << "the cursor is in view";
  EXPECT_GE(cursor.front(), static_cast<int>(line.x));
  EXPECT_LE(cursor.back(), static_cast<int>(line.right()));
  EXPECT_GT(static_cast<float>(cursor.front()), line.right() - 4);
  // The text runs up to the cursor and is cut at the line's box: nothing is
  // drawn in the padding on either side.
  EXPECT_FALSE(ink_columns(scene.window(), {line.x, line.y, line.width - 4, line.height}, kFill).empty());
  EXPECT_TRUE(ink_columns(scene.window(), {box.x + 1, line.y, line.x - box.x - 1, line.height}, kFill).empty());
  EXPECT_TRUE(ink_columns(scene.window(), {line.right() + 1, line.y, box.right() - line.right() - 2, line.height}, kFill)
                  .empty());

  // Home brings the start back, with the cursor at the left edge.
  sim.keystroke("home");
  EXPECT_EQ(scene.state().scroll_x(), 0);
  cursor = columns_of(scene.window(), line, kCursor, 40);
  ASSERT_FALSE(cursor.empty());
  EXPECT_LT(static_cast<float>(cursor.front()), line.x + 2);
  // Deleting back to a short text leaves no scroll.
  sim.keystroke("end");
  for (int i = 0; i < 40; ++i) sim.keystroke("backspace");
  EXPECT_EQ(scene.state().scroll_x(), 0);
}

TEST(TextInputScroll, PressesAndDragsMapThroughTheScroll) {
  InputScene scene({.text = kLong});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  const ui::Rect line = scene.line_bounds();
  ASSERT_GT(scene.state().scroll_x(), 0) << "the cursor at the end scrolled the line";
  const std::size_t n = kLong.size();

  // A press on a character shown near the right end puts the cursor there.
  const ui::Point near_end = painted_at(scene, n - 5);
  ASSERT_TRUE(inside(line, near_end));
  sim.click(near_end);
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{n - 5, n - 5}));

  // A drag between two shown characters selects what lies between them.
  const ui::Point from = painted_at(scene, n - 3), to = painted_at(scene, n - 12);
  ASSERT_TRUE(inside(line, to));
  sim.drag_to(from, to);
  sim.mouse_up(to);
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{n - 12, n - 3}));
  EXPECT_TRUE(scene.state().selection_reversed());

  // From the start, a drag held past the right edge scrolls on with each
  // move until it reaches the end of the text.
  sim.keystroke("home");
  ASSERT_EQ(scene.state().scroll_x(), 0);
  const ui::Point start = painted_at(scene, 2);
  sim.mouse_down(start);
  for (int i = 0; i < 30 && scene.state().selected_range().end < n; ++i) {
    sim.mouse_move({line.right() + 10, start.y}, true);
  }
  sim.mouse_up({line.right() + 10, start.y});
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{2, n}));
  EXPECT_GT(scene.state().scroll_x(), 0);
}

TEST(TextInputScroll, InputMethodsFindOnlyTheCharactersShown) {
  InputScene scene({.text = kLong});
  scene.focus();
  ui::InputHandler* ime = scene.window().input_handler();
  ASSERT_NE(ime, nullptr);
  const ui::Rect line = scene.line_bounds();
  const float mid = line.y + line.height / 2;
  const std::size_t n = kLong.size();
  EXPECT_EQ(ime->character_index_for_point(painted_at(scene, n - 5)), n - 5);
  EXPECT_FALSE(ime->character_index_for_point({line.x - 2, mid})) << "scrolled out, left of the box";
  // The candidate window goes where the cursor is drawn, inside the box.
  std::optional<ui::Rect> at_cursor = ime->bounds_for_range({n, n});
  ASSERT_TRUE(at_cursor);
  EXPECT_GT(at_cursor->x, line.right() - 4);
  EXPECT_LE(at_cursor->x, line.right());
}

TEST(TextInputScroll, ATextLoadedIntoAnUnfocusedFieldShowsItsStart) {
  InputScene scene({});
  scene.with([](TextInput& me, TextInput::Cx& cx) { me.set_text(kLong, cx); });
  EXPECT_EQ(scene.state().scroll_x(), 0);
  const ui::Rect line = scene.line_bounds();
  EXPECT_FLOAT_EQ(scene.state().last_bounds()->x, line.x);
  std::vector<int> ink = ink_columns(scene.window(), line, kFill);
  ASSERT_FALSE(ink.empty());
  EXPECT_LT(static_cast<float>(ink.front()), line.x + 3) << "the first letter at the left edge";
  // Focusing it (the cursor stands at the end) scrolls to the end; once
  // left, it shows its start again.
  scene.focus();
  EXPECT_GT(scene.state().scroll_x(), 0);
  EXPECT_FALSE(columns_of(scene.window(), line, kCursor, 40).empty());
  scene.window().blur();
  scene.settle();
  EXPECT_EQ(scene.state().scroll_x(), 0);
  EXPECT_FLOAT_EQ(scene.state().last_bounds()->x, line.x);
  ink = ink_columns(scene.window(), line, kFill);
  ASSERT_FALSE(ink.empty());
  EXPECT_LT(static_cast<float>(ink.front()), line.x + 3) << "the first letter at the left edge again";
  // Another text loaded (as another gallery's title) starts at its start.
  scene.with([](TextInput& me, TextInput::Cx& cx) { me.set_text("another-" + kLong, cx); });
  EXPECT_EQ(scene.state().scroll_x(), 0);
  EXPECT_FLOAT_EQ(scene.state().last_bounds()->x, line.x);
}

TEST(TextInputScroll, ACentredTitleScrollsOnceItNoLongerFits) {
  InputScene scene({.style = TextInputStyle::stage_title(), .page = 0xf8f7f4});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  sim.type("Kyoto");
  EXPECT_EQ(scene.state().scroll_x(), 0) << "a short title is centred, not scrolled";
  EXPECT_GT(scene.state().last_bounds()->x, scene.line_bounds().x + 50);
  sim.type(" in autumn, among maples and temples");
  const ui::Rect line = scene.line_bounds();
  EXPECT_GT(scene.state().scroll_x(), 0);
  std::vector<int> cursor = columns_of(scene.window(), line, kCursor, 40);
  ASSERT_FALSE(cursor.empty());
  EXPECT_LE(cursor.back(), static_cast<int>(line.right()));
}

}  // namespace
}  // namespace tovani::text_input::testing
