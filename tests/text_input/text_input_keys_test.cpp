// The input driven the way a user drives it: keystrokes through the key
// bindings, presses and drags of the pointer, and input-method events, all
// through the window's own dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_scene.hpp"

namespace tovani::text_input::testing {
namespace {

using Events = std::vector<TextInputEvent>;

const std::string kAccent = "e\u0301";                 // e + combining acute accent
const std::string kThumb = "\U0001F44D\U0001F3FD";     // thumbs up + medium skin tone

struct KeyCase {
  const char* name;
  std::string text;
  std::vector<std::string> keys;
  std::string expected;
  ByteRange selection;
  bool reversed = false;
};

class KeysTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeysTest, EditsThroughTheBindings) {
  const KeyCase& c = GetParam();
  InputScene scene({.text = c.text});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  for (const std::string& key : c.keys) sim.keystroke(key);
  EXPECT_EQ(scene.state().content(), c.expected);
  EXPECT_EQ(scene.state().selected_range(), c.selection);
  EXPECT_EQ(scene.state().selection_reversed(), c.reversed);
}

const KeyCase kKeyCases[] = {
    {"typing_appends", "abc", {"d"}, "abcd", {4, 4}},
    {"backspace", "abc", {"backspace"}, "ab", {2, 2}},
    {"backspace_accent", "a" + kAccent + "b", {"left", "backspace"}, "ab", {1, 1}},
    {"backspace_skin_tone", "a" + kThumb + "b", {"left", "backspace"}, "ab", {1, 1}},
    {"delete_accent", "a" + kAccent + "b", {"home", "right", "delete"}, "ab", {1, 1}},
    {"delete_skin_tone", "a" + kThumb + "b", {"home", "right", "delete"}, "ab", {1, 1}},
    {"left_over_accent", "a" + kAccent + "b", {"left", "left"}, "a" + kAccent + "b", {1, 1}},
    {"right_over_skin_tone", "a" + kThumb + "b", {"home", "right", "right"}, "a" + kThumb + "b", {9, 9}},
    {"select_left_reverses", "abcdef", {"home", "right", "right", "right", "shift-left"}, "abcdef", {2, 3}, true},
    {"ends_swap", "abcdef", {"home", "right", "right", "right", "shift-left", "shift-right", "shift-right"},
     "abcdef", {3, 4}, false},
    {"select_skin_tone", "a" + kThumb, {"shift-left"}, "a" + kThumb, {1, 9}, true},
    {"ctrl_a", "abcdef", {"ctrl-a"}, "abcdef", {0, 6}},
    {"cmd_a", "abcdef", {"cmd-a"}, "abcdef", {0, 6}},
    {"left_collapses_to_start", "abcdef", {"ctrl-a", "left"}, "abcdef", {0, 0}},
    {"right_collapses_to_end", "abcdef", {"home", "shift-right", "shift-right", "right"}, "abcdef", {2, 2}},
    {"typing_replaces_selection", "abc", {"ctrl-a", "x"}, "x", {1, 1}},
    {"home_end", "abc", {"home", "x", "end", "y"}, "xabcy", {5, 5}},
    {"backspace_at_start", "abc", {"home", "backspace"}, "abc", {0, 0}},
    {"delete_at_end", "abc", {"delete"}, "abc", {3, 3}},
    // Nothing else is bound: no word moves, no shift-home, no up or down, no undo.
    {"unbound_keys", "abc def", {"ctrl-left", "shift-home", "up", "down", "ctrl-z"}, "abc def", {7, 7}},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeysTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(TextInputKeys, BackspaceAtTheStartStillReportsChanged) {
  InputScene scene({.text = "abc"});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  sim.keystroke("home");
  sim.keystroke("backspace");
  EXPECT_EQ(scene.events, (Events{{TextInputEvent::Changed, "abc"}}));
}

TEST(TextInputKeys, KeysReachOnlyTheFocusedInput) {
  InputScene scene({.text = "abc"});
  ui_test::Simulator sim = scene.sim();
  sim.keystroke("backspace");
  sim.type("x");
  EXPECT_EQ(scene.state().content(), "abc");
  EXPECT_TRUE(scene.events.empty());
}

TEST(TextInputKeys, EnterSubmitsThenBlurs) {
  InputScene scene({.text = "Gallery"});
  scene.focus();
  scene.sim().keystroke("enter");
  EXPECT_EQ(scene.events, (Events{{TextInputEvent::Submitted, "Gallery"}, {TextInputEvent::Blurred, "Gallery"}}));
  EXPECT_FALSE(scene.window().focused());
  scene.sim().keystroke("x");
  EXPECT_EQ(scene.state().content(), "Gallery") << "no focus, no typing";
}

TEST(TextInputKeys, ClipboardKeys) {
  InputScene scene({.text = "hello world"});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  for (int i = 0; i < 5; ++i) sim.keystroke("shift-left");
  sim.keystroke("ctrl-c");
  EXPECT_EQ(scene.platform().clipboard, "world");
  sim.keystroke("cmd-x");
  EXPECT_EQ(scene.state().content(), "hello ");
  EXPECT_EQ(scene.platform().clipboard, "world");
  sim.keystroke("home");
  sim.keystroke("ctrl-v");
  EXPECT_EQ(scene.state().content(), "worldhello ");
  scene.platform().clipboard = "a\r\nb";
  sim.keystroke("cmd-v");
  EXPECT_EQ(scene.state().content(), "worlda  bhello ");
  scene.platform().clipboard.reset();
  sim.keystroke("ctrl-v");
  EXPECT_EQ(scene.state().content(), "worlda  bhello ") << "an empty clipboard pastes nothing";
}

TEST(TextInputKeys, TokenFieldKeepsTheClipboardClean) {
  InputScene scene({.text = "cf-token", .masked = true});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  scene.platform().clipboard = "abc";
  sim.keystroke("ctrl-a");
  sim.keystroke("ctrl-c");
  sim.keystroke("cmd-c");
  EXPECT_EQ(scene.platform().clipboard, "abc");
  sim.keystroke("ctrl-x");
  EXPECT_EQ(scene.platform().clipboard, "abc");
  EXPECT_EQ(scene.state().content(), "");
  sim.keystroke("ctrl-v");
  EXPECT_EQ(scene.state().content(), "abc");
  EXPECT_EQ(scene.state().last_layout()->text(), "\u2022\u2022\u2022");
}

// ---------------------------------------------------------------- pointer

TEST(TextInputPointer, PressFocusesAndPlacesTheCursor) {
  InputScene scene({.text = "abcdef"});
  ui_test::Simulator sim = scene.sim();
  const ui::Rect line = *scene.state().last_bounds();
  const ui::ShapedLine& shaped = *scene.state().last_layout();
  const float mid = line.y + line.height / 2;
  sim.click({line.x + shaped.x_for_index(2) + 0.3f, mid});
  EXPECT_TRUE(scene.window().is_focused(scene.state().focus_handle()));
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{2, 2}));
  sim.type("X");
  EXPECT_EQ(scene.state().content(), "abXcdef");
}

TEST(TextInputPointer, PressAboveOrBelowTheLineInsideTheBox) {
  InputScene scene({.text = "abcdef"});
  ui_test::Simulator sim = scene.sim();
  const ui::Rect line = *scene.state().last_bounds();
  sim.click({line.x + 20, line.y - 3});
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{0, 0})) << "above the line: the start";
  sim.click({line.x + 4, line.bottom() + 3});
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{6, 6})) << "below the line: the end";
}

TEST(TextInputPointer, DragSelectsAndReleaseOutsideEndsIt) {
  InputScene scene({.text = "abcdef"});
  ui_test::Simulator sim = scene.sim();
  const ui::Rect line = *scene.state().last_bounds();
  const ui::ShapedLine& shaped = *scene.state().last_layout();
  const float mid = line.y + line.height / 2;
  sim.drag_to({line.x + shaped.x_for_index(4) + 0.3f, mid}, {line.x + shaped.x_for_index(1) + 0.3f, mid});
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{1, 4}));
  EXPECT_TRUE(scene.state().selection_reversed());
  EXPECT_TRUE(scene.state().is_selecting());
  sim.mouse_move({line.x + 2, line.y + 100}, true);
  sim.mouse_up({line.x + 2, line.y + 100});
  EXPECT_FALSE(scene.state().is_selecting()) << "a release outside the box ends the drag";
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{4, 6})) << "dragging below the line reached the end";
  sim.mouse_move({line.x + shaped.x_for_index(5), mid});
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{4, 6})) << "moves after the release select nothing";
}

TEST(TextInputPointer, ShiftPressExtendsTheSelection) {
  InputScene scene({.text = "abcdef"});
  ui_test::Simulator sim = scene.sim();
  const ui::Rect line = *scene.state().last_bounds();
  const ui::ShapedLine& shaped = *scene.state().last_layout();
  const float mid = line.y + line.height / 2;
  sim.click({line.x + shaped.x_for_index(2) + 0.3f, mid});
  ui::Modifiers shift;
  shift.shift = true;
  scene.settle();
  sim.click({line.x + shaped.x_for_index(4) + 0.3f, mid}, 1, shift);
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{2, 4}));
  EXPECT_FALSE(scene.state().selection_reversed());
}

TEST(TextInputPointer, ClickOnABulletPutsTheCursorAtItsCharacter) {
  InputScene scene({.text = "k\u00e9\U0001F600y", .masked = true});
  ui_test::Simulator sim = scene.sim();
  const ui::Rect line = *scene.state().last_bounds();
  const ui::ShapedLine& shaped = *scene.state().last_layout();
  sim.click({line.x + shaped.x_for_index(6) + 0.3f, line.y + line.height / 2});
  EXPECT_EQ(scene.state().cursor_offset(), 3u) << "the third bullet is the emoji, which starts at byte 3";
  sim.keystroke("shift-right");
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{3, 7}));
}

TEST(TextInputPointer, ClickElsewhereBlurs) {
  InputScene scene({.text = "site"});
  ui_test::Simulator sim = scene.sim();
  sim.click(sim.center_of("field"));
  ASSERT_TRUE(scene.window().is_focused(scene.state().focus_handle()));
  sim.click(sim.center_of("other"));
  EXPECT_EQ(scene.events, (Events{{TextInputEvent::Blurred, "site"}}));
}

// ---------------------------------------------------------------- input methods

TEST(TextInputIme, PreeditThenCommit) {
  InputScene scene({.text = "ab"});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  sim.keystroke("left");
  sim.ime_preedit("n");
  sim.ime_preedit("ni");
  EXPECT_EQ(scene.state().content(), "anib");
  EXPECT_EQ(scene.state().marked_range(), (ByteRange{1, 3}));
  sim.ime_preedit("\u4f60", ui::Utf16Range{1, 1});
  EXPECT_EQ(scene.state().content(), "a\u4f60b");
  sim.ime_commit("\u4f60");
  EXPECT_EQ(scene.state().content(), "a\u4f60b");
  EXPECT_FALSE(scene.state().marked_range());
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{4, 4}));
  for (const auto& e : scene.events) EXPECT_EQ(e.kind, TextInputEvent::Changed);
  EXPECT_EQ(scene.events.back().text, "a\u4f60b");
}

TEST(TextInputIme, CancelledCompositionLeavesTheTextAsItWas) {
  InputScene scene({.text = "ab"});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  sim.ime_preedit("zh");
  EXPECT_EQ(scene.state().content(), "abzh");
  sim.ime_preedit("");
  EXPECT_EQ(scene.state().content(), "ab");
  EXPECT_FALSE(scene.state().marked_range());
}

TEST(TextInputIme, QueriesOfATokenFieldCarryNoSecret) {
  InputScene plain({.text = "visible"});
  plain.focus();
  EXPECT_EQ(plain.window().input().input_method_query(Qt::ImSurroundingText).toString().toStdString(), "visible");

  InputScene token({.text = "cf-secret", .masked = true});
  token.focus();
  ui::WindowInput& input = token.window().input();
  token.sim().keystroke("ctrl-a");
  EXPECT_TRUE(input.input_method_query(Qt::ImSurroundingText).toString().isEmpty());
  EXPECT_TRUE(input.input_method_query(Qt::ImCurrentSelection).toString().isEmpty());
  EXPECT_NE(input.input_method_query(Qt::ImHints).toInt() & static_cast<int>(Qt::ImhHiddenText), 0);
}

}  // namespace
}  // namespace tovani::text_input::testing
