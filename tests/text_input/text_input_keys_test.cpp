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

// Three bytes drawn as one glyph, so a single move or delete must cross all of them.
const std::string kAccent = "e\u0301";                 // e + combining acute accent
// Eight bytes, two four-byte code points drawn as one glyph; in "a" + kThumb + "b", the b starts
// at byte 9.
const std::string kThumb = "\U0001F44D\U0001F3FD";     // thumbs up + medium skin tone

// One row of the table: the starting text, the keys in order, then the expected content, byte
// selection and direction.
struct KeyCase {
  const char* name;
  std::string text;
  std::vector<std::string> keys;
  std::string expected;
  ByteRange selection;
  // True when the cursor sits at the selection's start, as after shift-left.
  bool reversed = false;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeysTest : public ::testing::TestWithParam<KeyCase> {};

// Each case starts from a fresh, focused scene with the cursor at the end of the text;
// typing_appends shows this, since one letter on abc leaves {4, 4}.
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

// A trace of backspace_accent: the cursor starts at 5, left moves it to 4, and backspace removes
// bytes 1 to 4, leaving ab with the cursor at 1. In select_left_reverses, home and three rights
// put the cursor at 3, and shift-left selects {2, 3} reversed. In ends_swap, two further
// shift-rights carry the moving end past the anchor at 3, giving {3, 4} forward.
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

// Each row is named after its case, so a failure reports under that name.
INSTANTIATE_TEST_SUITE_P(Keys, KeysTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Backspace at the start edits nothing, yet it still emits Changed with the whole text.
TEST(TextInputKeys, BackspaceAtTheStartStillReportsChanged) {
  InputScene scene({.text = "abc"});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  sim.keystroke("home");
  sim.keystroke("backspace");
  EXPECT_EQ(scene.events, (Events{{TextInputEvent::Changed, "abc"}}));
}

// The scene is never focused, so neither the key nor the typed text reaches the input, and nothing
// is emitted.
TEST(TextInputKeys, KeysReachOnlyTheFocusedInput) {
  InputScene scene({.text = "abc"});
  ui_test::Simulator sim = scene.sim();
  sim.keystroke("backspace");
  sim.type("x");
  EXPECT_EQ(scene.state().content(), "abc");
  EXPECT_TRUE(scene.events.empty());
}

// Enter emits Submitted and then Blurred, and the window is left unfocused, so the later keystroke
// is dropped.
TEST(TextInputKeys, EnterSubmitsThenBlurs) {
  InputScene scene({.text = "Gallery"});
  scene.focus();
  scene.sim().keystroke("enter");
  EXPECT_EQ(scene.events, (Events{{TextInputEvent::Submitted, "Gallery"}, {TextInputEvent::Blurred, "Gallery"}}));
  EXPECT_FALSE(scene.window().focused());
  scene.sim().keystroke("x");
  EXPECT_EQ(scene.state().content(), "Gallery") << "no focus, no typing";
}

// The clipboard keys, on a plain field and on the token field, which never
// writes the clipboard (cut still deletes there) but takes a paste.
struct ClipboardCase {
  const char* name;
  std::string text;
  bool masked;
  // Written to the fake platform after focusing and before any key; nullopt stands for an empty
  // clipboard.
  std::optional<std::string> clipboard;  // before the keys
  std::vector<std::string> keys;
  std::string expected;
  std::optional<std::string> expected_clipboard;
  // Compared with the text of the input's last layout; null skips that check.
  const char* shown = nullptr;  // the painted line, where it matters
};

void PrintTo(const ClipboardCase& c, std::ostream* os) { *os << c.name; }

class ClipboardTest : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(ClipboardTest, ThroughTheBindingsAndThePlatform) {
  const ClipboardCase& c = GetParam();
  InputScene scene({.text = c.text, .masked = c.masked});
  scene.focus();
  // The clipboard lives on the fake platform, which the copy, cut and paste bindings read and
  // write.
  scene.platform().clipboard = c.clipboard;
  ui_test::Simulator sim = scene.sim();
  for (const std::string& key : c.keys) sim.keystroke(key);
  EXPECT_EQ(scene.state().content(), c.expected);
  EXPECT_EQ(scene.platform().clipboard, c.expected_clipboard);
  // An edit reports the whole new text; copying reports nothing.
  if (c.expected != c.text) {
    // An assertion rather than an expectation, because back() must not be called on an empty
    // vector.
    ASSERT_FALSE(scene.events.empty());
    EXPECT_EQ(scene.events.back(), (TextInputEvent{TextInputEvent::Changed, c.expected}));
  } else {
    EXPECT_TRUE(scene.events.empty());
  }
  if (c.shown) {
    EXPECT_EQ(scene.state().last_layout()->text(), c.shown);
  }
}

// Five shift-lefts from the end select the last five bytes, which is "world" in "hello world".
const std::vector<std::string> kFiveLeft(5, "shift-left");

// Takes its own copy of `keys`, so kFiveLeft stays unchanged for later rows.
std::vector<std::string> then(std::vector<std::string> keys, std::initializer_list<std::string> more) {
  keys.insert(keys.end(), more);
  return keys;
}

// In paste_replaces_selection, \r and \n each become a space, so the pasted text is one, two
// spaces, then two; paste_line_breaks turns a\nb\rc into a b c after x. The token rows show the
// masked field leaving the clipboard unchanged on copy and cut, while cut still empties the text
// and a paste of abc is painted as three bullets.
const ClipboardCase kClipboardCases[] = {
    {"copy_selection", "hello world", false, std::nullopt, then(kFiveLeft, {"ctrl-c"}), "hello world", "world"},
    {"copy_all", "hello", false, std::nullopt, {"cmd-a", "cmd-c"}, "hello", "hello"},
    {"cut", "hello world", false, "old", then(kFiveLeft, {"cmd-x"}), "hello ", "world"},
    {"copy_nothing_selected", "hello", false, "old", {"ctrl-c", "ctrl-x"}, "hello", "old"},
    {"paste_at_cursor", "hello ", false, "world", {"home", "ctrl-v"}, "worldhello ", "world"},
    {"paste_replaces_selection", "abc", false, "one\r\ntwo", {"ctrl-a", "cmd-v"}, "one  two", "one\r\ntwo"},
    {"paste_line_breaks", "x", false, "a\nb\rc", {"ctrl-v"}, "xa b c", "a\nb\rc"},
    {"paste_empty_clipboard", "abc", false, std::nullopt, {"ctrl-v"}, "abc", std::nullopt},
    {"token_copy", "cf-token", true, "abc", {"ctrl-a", "ctrl-c", "cmd-c"}, "cf-token", "abc"},
    {"token_cut_deletes", "cf-token", true, "abc", {"ctrl-a", "ctrl-x"}, "", "abc"},
    {"token_paste", "", true, "abc", {"ctrl-v"}, "abc", "abc", "\u2022\u2022\u2022"},
};

INSTANTIATE_TEST_SUITE_P(Clipboard, ClipboardTest, ::testing::ValuesIn(kClipboardCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// ---------------------------------------------------------------- pointer

// A press of the left button: it focuses the input and puts the cursor at
// the character under the pointer (the start above the painted line, the
// end below it); with shift it grows the selection from its anchor. In the
// token field the bullet under the pointer stands for its real character.
struct PressCase {
  const char* name;
  std::string text;
  bool masked;
  enum class Where { On, Above, Below } where;
  // For On rows, a byte offset into the painted string; the press lands 0.3 pixels right of that
  // glyph's left edge.
  std::size_t display_offset;  // On: pressed just right of this glyph start
  // A cursor set by an update before the press; nullopt keeps the starting cursor at the end.
  std::optional<std::size_t> cursor_before;
  bool shift;
  ByteRange expected;
  bool reversed = false;
  std::vector<std::string> keys_after = {};
  // The selection expected after keys_after; nullopt skips that check.
  std::optional<ByteRange> after_keys = std::nullopt;
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class PressTest : public ::testing::TestWithParam<PressCase> {};

TEST_P(PressTest, PlacesTheCursorOrGrowsTheSelection) {
  using Where = PressCase::Where;
  const PressCase& c = GetParam();
  InputScene scene({.text = c.text, .masked = c.masked});
  // Sets the starting cursor through an update, with no keystroke involved.
  if (c.cursor_before) scene.with([&](TextInput& me, TextInput::Cx&) { me.move_to(*c.cursor_before); });
  ui_test::Simulator sim = scene.sim();
  // The press point is derived from the line bounds and shaped line of the frame the constructor
  // rendered.
  const ui::Rect line = *scene.state().last_bounds();
  const ui::ShapedLine& shaped = *scene.state().last_layout();
  // x_for_index is relative to the line, so adding the line origin gives window coordinates; the
  // +0.3 keeps the point inside the glyph rather than on its edge.
  ui::Point at{line.x + shaped.x_for_index(c.display_offset) + 0.3f, line.y + line.height / 2};
  // Above and Below replace the point with one 3 pixels outside the line vertically.
  if (c.where == Where::Above) at = {line.x + 20, line.y - 3};
  if (c.where == Where::Below) at = {line.x + 4, line.bottom() + 3};
  ui::Modifiers modifiers;
  modifiers.shift = c.shift;
  sim.click(at, 1, modifiers);
  // Every press, shifted or not, leaves the input focused.
  EXPECT_TRUE(scene.window().is_focused(scene.state().focus_handle()));
  EXPECT_EQ(scene.state().selected_range(), c.expected);
  EXPECT_EQ(scene.state().selection_reversed(), c.reversed);
  for (const std::string& key : c.keys_after) sim.keystroke(key);
  if (c.after_keys) {
    EXPECT_EQ(scene.state().selected_range(), *c.after_keys);
  }
}

using Where = PressCase::Where;
// One, two, four and one bytes behind identical bullets: a é 😀 b.
const std::string kMixed = "a\u00e9\U0001F600b";

// Masked rows index the bullet string, where each bullet starts three bytes after the previous
// one. Display offsets 0, 3, 6 and 9 start the bullets for a, é, the emoji and b, whose real
// starts are bytes 0, 1, 3 and 7. So third_bullet puts the cursor at 3, and shift-right then
// crosses the four-byte emoji to reach 7. In shift_grows_backward, the anchor is 4 and the press
// at 1 gives {1, 4} reversed.
const PressCase kPressCases[] = {
    {"on_a_character", "abcdef", false, Where::On, 2, std::nullopt, false, {2, 2}},
    {"above_the_line", "abcdef", false, Where::Above, 0, 3, false, {0, 0}},
    {"below_the_line", "abcdef", false, Where::Below, 0, 3, false, {6, 6}},
    {"shift_grows_forward", "abcdef", false, Where::On, 4, 2, true, {2, 4}},
    {"shift_grows_backward", "abcdef", false, Where::On, 1, 4, true, {1, 4}, true},
    {"first_bullet", kMixed, true, Where::On, 0, std::nullopt, false, {0, 0}},
    {"second_bullet", kMixed, true, Where::On, 3, std::nullopt, false, {1, 1}},
    {"third_bullet", kMixed, true, Where::On, 6, std::nullopt, false, {3, 3}, false, {"shift-right"}, ByteRange{3, 7}},
    // Past the start of the last glyph: the end.
    {"last_bullet", kMixed, true, Where::On, 9, std::nullopt, false, {8, 8}},
    {"after_the_bullets", kMixed, true, Where::On, 12, std::nullopt, false, {8, 8}},
};

INSTANTIATE_TEST_SUITE_P(Presses, PressTest, ::testing::ValuesIn(kPressCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(TextInputPointer, TypingGoesWhereThePressPutTheCursor) {
  InputScene scene({.text = "abcdef"});
  ui_test::Simulator sim = scene.sim();
  const ui::Rect line = *scene.state().last_bounds();
  // There is no focus call, because the press alone focuses the input and puts the cursor between
  // b and c, where X then lands.
  sim.click({line.x + scene.state().last_layout()->x_for_index(2) + 0.3f, line.y + line.height / 2});
  sim.type("X");
  EXPECT_EQ(scene.state().content(), "abXcdef");
}

TEST(TextInputPointer, DragSelectsAndReleaseOutsideEndsIt) {
  InputScene scene({.text = "abcdef"});
  ui_test::Simulator sim = scene.sim();
  const ui::Rect line = *scene.state().last_bounds();
  const ui::ShapedLine& shaped = *scene.state().last_layout();
  const float mid = line.y + line.height / 2;
  // Dragging from index 4 back to 1 leaves the anchor at 4, so the selection {1, 4} is reversed.
  sim.drag_to({line.x + shaped.x_for_index(4) + 0.3f, mid}, {line.x + shaped.x_for_index(1) + 0.3f, mid});
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{1, 4}));
  EXPECT_TRUE(scene.state().selection_reversed());
  EXPECT_TRUE(scene.state().is_selecting());
  // Moving below the line with the button held extends the selection from the anchor at 4 to the
  // end at 6, before the release outside the box.
  sim.mouse_move({line.x + 2, line.y + 100}, true);
  sim.mouse_up({line.x + 2, line.y + 100});
  EXPECT_FALSE(scene.state().is_selecting()) << "a release outside the box ends the drag";
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{4, 6})) << "dragging below the line reached the end";
  // A move without the button after the release must leave the selection unchanged.
  sim.mouse_move({line.x + shaped.x_for_index(5), mid});
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{4, 6})) << "moves after the release select nothing";
}

TEST(TextInputPointer, ClickElsewhereBlurs) {
  InputScene scene({.text = "site"});
  ui_test::Simulator sim = scene.sim();
  // The first click focuses the input without emitting anything, so only the blur from clicking
  // the other box is recorded.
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
  // Each preedit replaces the previous marked text, so n followed by ni leaves ni marked at bytes
  // 1 to 3.
  sim.ime_preedit("n");
  sim.ime_preedit("ni");
  EXPECT_EQ(scene.state().content(), "anib");
  EXPECT_EQ(scene.state().marked_range(), (ByteRange{1, 3}));
  // The UTF-16 range {1, 1} is empty and sits after the composed character's single code unit;
  // that character is three bytes in UTF-8, so the cursor lands at byte 1 + 3 = 4.
  sim.ime_preedit("\u4f60", ui::Utf16Range{1, 1});
  EXPECT_EQ(scene.state().content(), "a\u4f60b");
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{4, 4})) << "the sub-range within the composed text";
  sim.ime_commit("\u4f60");
  EXPECT_EQ(scene.state().content(), "a\u4f60b");
  EXPECT_FALSE(scene.state().marked_range());
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{4, 4}));
  // Preedits and the commit all report Changed, and the last report carries the final text.
  for (const auto& e : scene.events) EXPECT_EQ(e.kind, TextInputEvent::Changed);
  EXPECT_EQ(scene.events.back().text, "a\u4f60b");
}

TEST(TextInputIme, CancelledCompositionLeavesTheTextAsItWas) {
  InputScene scene({.text = "ab"});
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  sim.ime_preedit("zh");
  EXPECT_EQ(scene.state().content(), "abzh");
  // An empty preedit removes the marked zh and leaves no marked range.
  sim.ime_preedit("");
  EXPECT_EQ(scene.state().content(), "ab");
  EXPECT_FALSE(scene.state().marked_range());
}

TEST(TextInputIme, QueriesOfATokenFieldCarryNoSecret) {
  InputScene plain({.text = "visible"});
  plain.focus();
  // A plain field exposes its text to the input method's surrounding-text query.
  EXPECT_EQ(plain.window().input().input_method_query(Qt::ImSurroundingText).toString().toStdString(), "visible");

  InputScene token({.text = "cf-secret", .masked = true});
  token.focus();
  ui::WindowInput& input = token.window().input();
  // Everything is selected first, so an empty current-selection answer cannot come from an empty
  // selection.
  token.sim().keystroke("ctrl-a");
  EXPECT_TRUE(input.input_method_query(Qt::ImSurroundingText).toString().isEmpty());
  EXPECT_TRUE(input.input_method_query(Qt::ImCurrentSelection).toString().isEmpty());
  // The masked field carries the hidden-text hint.
  EXPECT_NE(input.input_method_query(Qt::ImHints).toInt() & static_cast<int>(Qt::ImhHiddenText), 0);
}

}  // namespace
}  // namespace tovani::text_input::testing
