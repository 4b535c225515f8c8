/*
 * Unit tests of TextInputModel that involve no rendering: each test builds a model through plain
 * or masked, drives it with the calls a field makes for keys, mouse, clipboard and input methods,
 * and checks the content, the selection, the marked run and the drained effects. Selections are
 * byte ranges with a separate reversed flag that tells which end the cursor is on. Input methods
 * speak in UTF-16 ranges, which the model clamps onto character boundaries. Effects build up until
 * take_effects, so tests drain them before the step whose events or render request they check.
 */
#include "text_input/text_input_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ti = tovani::text_input;
namespace ui = tovani::ui;
using ti::ByteRange;
using ti::TextInputEffects;
using ti::TextInputEvent;
using ti::TextInputModel;
using ti::Utf16Range;

namespace {

// The placeholders "placeholder" and "token" are what an empty model displays, as
// DisplayTextAndOffsets checks.
TextInputModel plain(std::string text) {
  return TextInputModel(std::move(text), "placeholder", false, ti::TextInputStyle::dark_panel());
}

TextInputModel masked(std::string text) {
  return TextInputModel(std::move(text), "token", true, ti::TextInputStyle::dark_panel());
}

// Moves to the anchor and then selects to the other end. A reversed selection therefore has its
// cursor at range.start. Effects are drained so the caller sees only its own.
void select(TextInputModel& m, ByteRange range, bool reversed) {
  m.move_to(reversed ? range.end : range.start);
  m.select_to(reversed ? range.start : range.end);
  ASSERT_EQ(m.selected_range(), range);
  ASSERT_EQ(m.selection_reversed(), reversed);
  m.take_effects();
}

// Drains all effects and keeps only the events.
std::vector<TextInputEvent> events(TextInputModel& m) { return m.take_effects().events; }

TEST(TextInputModel, NewInputPutsTheCursorAfterTheInitialText) {
  TextInputModel m = plain("abc");
  EXPECT_EQ(m.selected_range(), (ByteRange{3, 3}));
  EXPECT_FALSE(m.selection_reversed());
  EXPECT_FALSE(m.marked_range());
  // A nullopt range means the current selection, here the empty one at 3, so "d" is appended.
  m.replace_text_in_range(std::nullopt, "d");
  EXPECT_EQ(m.content(), "abcd");
  EXPECT_EQ(m.cursor_offset(), 4u);
  EXPECT_EQ(events(m), (std::vector<TextInputEvent>{{TextInputEvent::Changed, "abcd"}}));
}

// Every step over a cluster must take all of its code points at once.
TEST(TextInputModel, ActionsStepOverWholeGraphemes) {
  const std::string accent = "e\u0301";                 // e + combining acute accent
  const std::string thumb = "\U0001F44D\U0001F3FD";     // thumbs up + skin tone
  for (const std::string& cluster : {accent, thumb}) {
    const std::string text = "a" + cluster + "b";
    // The byte offset just past the cluster: 1 + 3 = 4 for the accent and 1 + 8 = 9 for the thumb.
    const std::size_t after = 1 + cluster.size();

    TextInputModel m = plain(text);
    // The model starts at the end, so the first Left steps over "b" only.
    m.on_left();
    EXPECT_EQ(m.cursor_offset(), after);
    m.on_left();
    EXPECT_EQ(m.cursor_offset(), 1u) << "Left steps over the cluster";
    m.on_right();
    EXPECT_EQ(m.cursor_offset(), after) << "Right steps over the cluster";

    m.backspace();
    EXPECT_EQ(m.content(), "ab") << "Backspace deletes the cluster";
    EXPECT_EQ(m.cursor_offset(), 1u);

    TextInputModel d = plain(text);
    d.on_home();
    // From Home, Right steps over "a" to offset 1, right before the cluster.
    d.on_right();
    d.delete_forward();
    EXPECT_EQ(d.content(), "ab") << "Delete deletes the cluster";

    TextInputModel s = plain(text);
    // From the end, two steps take in "b" and then the whole cluster. The cursor has moved left of
    // the anchor, so the selection is reversed.
    s.on_select_left();
    s.on_select_left();
    EXPECT_EQ(s.selected_range(), (ByteRange{1, text.size()}));
    EXPECT_TRUE(s.selection_reversed());
  }
}

TEST(TextInputModel, BackspaceAndDeleteAtTheEdgesStillReportChanged) {
  TextInputModel m = plain("ab");
  m.on_home();
  m.take_effects();
  // Backspace at offset 0 and Delete at the end change nothing, yet each still emits Changed with
  // the unchanged text.
  m.backspace();
  EXPECT_EQ(m.content(), "ab");
  EXPECT_EQ(events(m), (std::vector<TextInputEvent>{{TextInputEvent::Changed, "ab"}}));

  m.on_end();
  m.delete_forward();
  EXPECT_EQ(m.content(), "ab");
  EXPECT_EQ(events(m), (std::vector<TextInputEvent>{{TextInputEvent::Changed, "ab"}}));
}

TEST(TextInputModel, BackspaceWithASelectionDeletesOnlyIt) {
  TextInputModel m = plain("hello");
  // Backspace removes only "ell" from the reversed selection {1, 4} and leaves an empty forward
  // selection at 1.
  select(m, {1, 4}, true);
  m.backspace();
  EXPECT_EQ(m.content(), "ho");
  EXPECT_EQ(m.selected_range(), (ByteRange{1, 1}));
  EXPECT_FALSE(m.selection_reversed());
}

TEST(TextInputModel, SelectionEndsSwapWhenTheyCross) {
  TextInputModel m = plain("abcdef");
  m.move_to(3);
  // The anchor stays at 3 throughout: Left gives {2, 3} reversed, Right returns to {3, 3}, and a
  // second Right gives {3, 4} forward.
  m.on_select_left();
  EXPECT_EQ(m.selected_range(), (ByteRange{2, 3}));
  EXPECT_TRUE(m.selection_reversed());
  m.on_select_right();
  EXPECT_EQ(m.selected_range(), (ByteRange{3, 3}));
  m.on_select_right();
  EXPECT_EQ(m.selected_range(), (ByteRange{3, 4}));
  EXPECT_FALSE(m.selection_reversed());
}

TEST(TextInputModel, LeftAndRightCollapseASelection) {
  struct Case {
    bool reversed;
    bool left;
    std::size_t expected;
  };
  // Left collapses to the selection's start (1) and Right to its end (4), whichever way the
  // selection was made, with no extra step.
  const Case cases[] = {{false, true, 1}, {true, true, 1}, {false, false, 4}, {true, false, 4}};
  for (const Case& c : cases) {
    TextInputModel m = plain("abcdef");
    select(m, {1, 4}, c.reversed);
    if (c.left) {
      m.on_left();
    } else {
      m.on_right();
    }
    EXPECT_EQ(m.selected_range(), (ByteRange{c.expected, c.expected})) << c.reversed << c.left;
    EXPECT_FALSE(m.selection_reversed());
  }
}

TEST(TextInputModel, HomeEndAndSelectAll) {
  // "é" takes two bytes, so the text is 6 bytes long and End lands on 6.
  TextInputModel m = plain("h\u00e9llo");
  select(m, {1, 3}, true);
  m.on_home();
  EXPECT_EQ(m.selected_range(), (ByteRange{0, 0}));
  m.on_end();
  EXPECT_EQ(m.selected_range(), (ByteRange{6, 6}));
  m.on_select_all();
  EXPECT_EQ(m.selected_range(), (ByteRange{0, 6}));
  EXPECT_FALSE(m.selection_reversed());
  EXPECT_TRUE(m.take_effects().render_requested);
}

TEST(TextInputModel, PasteTurnsEachLineBreakIntoASpace) {
  struct Case {
    std::string clipboard;
    std::string expected;
  };
  // Each \r and each \n becomes its own space, so CRLF yields two spaces. The cursor ends before
  // "y", one byte short of the end.
  const Case cases[] = {
      {"a\r\nb", "xa  by"},
      {"a\nb\rc", "xa b cy"},
      {"\n", "x y"},
      {"\u4f60\u597d", "x\u4f60\u597dy"},
  };
  for (const Case& c : cases) {
    TextInputModel m = plain("xy");
    m.move_to(1);
    m.paste(c.clipboard);
    EXPECT_EQ(m.content(), c.expected);
    EXPECT_EQ(m.cursor_offset(), c.expected.size() - 1);
  }
}

TEST(TextInputModel, PasteOfNothingDoesNothing) {
  TextInputModel m = plain("xy");
  m.take_effects();
  // Both a missing clipboard and an empty string leave no event and request no render.
  m.paste(std::nullopt);
  m.paste(std::string());
  EXPECT_EQ(m.content(), "xy");
  TextInputEffects effects = m.take_effects();
  EXPECT_TRUE(effects.events.empty());
  EXPECT_FALSE(effects.render_requested);
}

TEST(TextInputModel, PasteReplacesTheSelection) {
  TextInputModel m = plain("hello");
  select(m, {1, 4}, false);
  // "h" plus "EY" plus "o"; the cursor lands after the pasted text, at 3.
  m.paste(std::string("EY"));
  EXPECT_EQ(m.content(), "hEYo");
  EXPECT_EQ(m.selected_range(), (ByteRange{3, 3}));
}

TEST(TextInputModel, CopyAndCut) {
  TextInputModel m = plain("hello");
  // With an empty selection, copy and cut both return nothing, and the cut emits no event.
  EXPECT_FALSE(m.copy()) << "nothing selected";
  EXPECT_FALSE(m.cut());
  EXPECT_TRUE(events(m).empty()) << "a cut of nothing is no edit";
  select(m, {1, 3}, true);
  EXPECT_EQ(m.copy(), "el");
  EXPECT_EQ(m.content(), "hello");
  // Cut returns the same text as copy, removes it and emits Changed; a reversed selection copies
  // the same bytes as a forward one.
  EXPECT_EQ(m.cut(), "el");
  EXPECT_EQ(m.content(), "hlo");
  EXPECT_EQ(events(m), (std::vector<TextInputEvent>{{TextInputEvent::Changed, "hlo"}}));
}

TEST(TextInputModel, MaskedInputNeverGivesItsTextOut) {
  TextInputModel m = masked("secret-token");
  m.on_select_all();
  // A masked model hands nothing to the clipboard, yet the cut still deletes the selected text.
  EXPECT_FALSE(m.copy());
  EXPECT_FALSE(m.cut()) << "nothing for the clipboard";
  EXPECT_EQ(m.content(), "") << "but the selection is deleted";

  m.paste(std::string("ab\r\ncd"));
  // Paste follows the same line-break rule in a masked field, and the display shows one bullet per
  // character: six here.
  EXPECT_EQ(m.content(), "ab  cd") << "pasting works in a masked input";
  EXPECT_EQ(m.display_text(), "\u2022\u2022\u2022\u2022\u2022\u2022");
}

TEST(TextInputModel, MaskedInputAnswersInputMethodsWithBullets) {
  TextInputModel m = masked("s3cr\u00e9t");
  EXPECT_TRUE(m.sensitive());
  Utf16Range adjusted;
  std::optional<std::string> text = m.text_for_range({0, 6}, &adjusted);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_EQ(text->find("s3cr"), std::string::npos);
  EXPECT_EQ(adjusted, (Utf16Range{0, 6}));
  EXPECT_FALSE(plain("x").sensitive());
}

TEST(TextInputModel, DisplayTextAndOffsets) {
  // a, an emoji above U+FFFF, b: 6 bytes, 3 characters, 3 bullets of 3 bytes.
  TextInputModel m = masked("a\U0001F600b");
  EXPECT_EQ(m.display_text(), "\u2022\u2022\u2022");
  struct ToDisplay {
    std::size_t content, display;
  };
  // In a masked field each character becomes a 3-byte bullet: content byte 1 (after "a") maps to
  // 3, and byte 5 (after the emoji) maps to 6.
  for (ToDisplay c : {ToDisplay{0, 0}, ToDisplay{1, 3}, ToDisplay{5, 6}, ToDisplay{6, 9}}) {
    EXPECT_EQ(m.content_to_display_offset(c.content), c.display) << c.content;
  }
  struct ToContent {
    std::size_t display, content;
  };
  // Display offsets inside a bullet snap back to its start: 2 gives 0 and 4 gives 1. Offsets past
  // the end clamp to 6.
  for (ToContent c : {ToContent{0, 0}, ToContent{2, 0}, ToContent{3, 1}, ToContent{4, 1}, ToContent{6, 5},
                      ToContent{9, 6}, ToContent{40, 6}}) {
    EXPECT_EQ(m.display_to_content_offset(c.display), c.content) << c.display;
  }

  TextInputModel p = plain("a\U0001F600b");
  EXPECT_EQ(p.display_text(), "a\U0001F600b");
  EXPECT_EQ(p.content_to_display_offset(5), 5u);
  EXPECT_EQ(p.display_to_content_offset(3), 1u) << "inside the emoji: clamped back";
  EXPECT_EQ(p.display_to_content_offset(40), 6u);

  EXPECT_EQ(plain("").display_text(), "placeholder");
  EXPECT_EQ(masked("").display_text(), "token");
}

TEST(TextInputModel, SetTextAndClearEmitNothing) {
  TextInputModel m = plain("abc");
  m.take_effects();
  // Setting the same text emits nothing and requests no render.
  m.set_text("abc");
  TextInputEffects same = m.take_effects();
  EXPECT_FALSE(same.render_requested);
  EXPECT_TRUE(same.events.empty());

  m.move_to(1);
  m.replace_and_mark_text_in_range(std::nullopt, "x", std::nullopt);
  m.take_effects();
  // A different text drops the marked run, moves the cursor to its end and requests a render, but
  // emits no event.
  m.set_text("longer text");
  EXPECT_EQ(m.selected_range(), (ByteRange{11, 11}));
  EXPECT_FALSE(m.marked_range());
  TextInputEffects changed = m.take_effects();
  EXPECT_TRUE(changed.render_requested);
  EXPECT_TRUE(changed.events.empty());

  select(m, {2, 5}, true);
  m.clear();
  EXPECT_EQ(m.content(), "");
  EXPECT_EQ(m.selected_range(), (ByteRange{0, 0}));
  EXPECT_FALSE(m.selection_reversed());
  EXPECT_TRUE(m.take_effects().events.empty());
  // A second clear on an empty model requests nothing.
  m.clear();
  EXPECT_FALSE(m.take_effects().render_requested) << "clearing an empty input does nothing";
}

TEST(TextInputModel, SubmitThenBlur) {
  TextInputModel m = plain("x");
  m.mouse_down_at(0, false);
  // The marked "k" is inserted at the pressed offset 0, giving "kx".
  m.replace_and_mark_text_in_range(std::nullopt, "k", std::nullopt);
  m.take_effects();
  m.submit();
  m.on_blur();
  // Submit and blur each emit an event carrying the content, in call order.
  EXPECT_EQ(events(m), (std::vector<TextInputEvent>{{TextInputEvent::Submitted, "kx"},
                                                    {TextInputEvent::Blurred, "kx"}}));
  EXPECT_FALSE(m.is_selecting());
  EXPECT_FALSE(m.marked_range());
  // Blur ends the mouse selection and unmarks the composed text, but the cursor stays at 1, after
  // the committed "k".
  EXPECT_EQ(m.selected_range(), (ByteRange{1, 1})) << "blur keeps the selection";
}

TEST(TextInputModel, ReplaceClampsRangesFromOutside) {
  struct Case {
    std::optional<Utf16Range> range;
    std::string expected;
    std::size_t cursor;
  };
  // "a😀b": UTF-16 units a=0, emoji=1..2, b=3.
  const Case cases[] = {
      {Utf16Range{1, 3}, "aXb", 2},
      {Utf16Range{2, 3}, "a\U0001F600Xb", 6},  // starts inside the surrogate pair: after the emoji
      {Utf16Range{3, 1}, "a\U0001F600Xb", 6},  // end before start: an insertion at the start
      {Utf16Range{9, 12}, "a\U0001F600bX", 7},
      {std::nullopt, "a\U0001F600bX", 7},  // the selection: the cursor at the end
  };
  for (const Case& c : cases) {
    TextInputModel m = plain("a\U0001F600b");
    // For {2, 3}, both ends map to byte 5, so "X" goes in after the emoji and the cursor ends at
    // 6. For {9, 12}, both ends clamp to 6 and the cursor ends at 7.
    m.replace_text_in_range(c.range, "X");
    EXPECT_EQ(m.content(), c.expected);
    EXPECT_EQ(m.selected_range(), (ByteRange{c.cursor, c.cursor}));
  }
}

TEST(TextInputModel, InvalidUtf8IsRepaired) {
  TextInputModel m = plain(std::string("a\xff"));
  // Each invalid byte becomes U+FFFD, which is 3 bytes long. "a" plus one replacement makes 4
  // bytes.
  EXPECT_EQ(m.content(), "a\uFFFD");
  m.replace_text_in_range(std::nullopt, std::string("\xc3"));
  EXPECT_EQ(m.content(), "a\uFFFD\uFFFD");
  // Byte 6 lies inside the second U+FFFD, which spans bytes 4 to 6, so it clamps back to that
  // character's start at 4.
  EXPECT_EQ(m.clamp_offset(m.content().size() - 1), 4u);
}

// An input method composing pinyin, then committing the chosen character.
TEST(TextInputModel, PreeditAndCommit) {
  TextInputModel m = plain("ab");
  m.move_to(1);
  m.take_effects();

  // Composition starts at the cursor, 1. The marked run covers the inserted "n", and the cursor
  // follows it.
  m.replace_and_mark_text_in_range(std::nullopt, "n", std::nullopt);
  EXPECT_EQ(m.content(), "anb");
  EXPECT_EQ(m.marked_range(), (ByteRange{1, 2}));
  EXPECT_EQ(m.marked_text_range(), (Utf16Range{1, 2}));
  EXPECT_EQ(m.selected_range(), (ByteRange{2, 2}));

  m.replace_and_mark_text_in_range(std::nullopt, "ni", std::nullopt);
  EXPECT_EQ(m.content(), "anib") << "the marked run is replaced, not the selection";
  EXPECT_EQ(m.marked_range(), (ByteRange{1, 3}));

  // A candidate with the input method's own caret after its first character.
  m.replace_and_mark_text_in_range(std::nullopt, "\u4f60\u597d", Utf16Range{1, 1});
  EXPECT_EQ(m.content(), "a\u4f60\u597db");
  // Each of the two characters takes 3 bytes, so the marked run spans bytes 1 to 7. The sub-range
  // {1, 1} is relative to the new text and puts the cursor after the first character, at byte 4,
  // which is UTF-16 unit 2.
  EXPECT_EQ(m.marked_range(), (ByteRange{1, 7}));
  EXPECT_EQ(m.selected_range(), (ByteRange{4, 4}));
  EXPECT_EQ(m.selected_text_range(), (Utf16Range{2, 2}));

  // A nullopt commit replaces the marked run rather than the selection, and it unmarks.
  m.replace_text_in_range(std::nullopt, "\u4f60");
  EXPECT_EQ(m.content(), "a\u4f60b");
  EXPECT_FALSE(m.marked_range());
  EXPECT_EQ(m.selected_range(), (ByteRange{4, 4}));

  std::vector<TextInputEvent> seen = events(m);
  // One Changed event for each of the four edits.
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& e : seen) EXPECT_EQ(e.kind, TextInputEvent::Changed);
  EXPECT_EQ(seen.back().text, "a\u4f60b");
}

TEST(TextInputModel, PreeditCancelledAndUnmarked) {
  TextInputModel m = plain("ab");
  m.replace_and_mark_text_in_range(std::nullopt, "zh", std::nullopt);
  m.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
  EXPECT_EQ(m.content(), "ab") << "an empty composition removes the marked run";
  EXPECT_FALSE(m.marked_range());
  EXPECT_EQ(m.selected_range(), (ByteRange{2, 2}));

  m.replace_and_mark_text_in_range(std::nullopt, "q", std::nullopt);
  m.take_effects();
  // Unmarking neither edits nor redraws, so no events and no render request come out.
  m.unmark_text();
  EXPECT_EQ(m.content(), "abq") << "unmarking keeps the composed text";
  EXPECT_FALSE(m.marked_range());
  TextInputEffects effects = m.take_effects();
  EXPECT_TRUE(effects.events.empty());
  EXPECT_FALSE(effects.render_requested);
}

TEST(TextInputModel, MarkedSubRangeWithAstralCharacters) {
  TextInputModel m = plain("x");
  // The sub-range ends inside the emoji's surrogate pair: it lands after it.
  m.replace_and_mark_text_in_range(std::nullopt, "\U0001F600y", Utf16Range{0, 1});
  EXPECT_EQ(m.content(), "x\U0001F600y");
  // The sub-range {0, 1} ends inside the surrogate pair, so it widens to the emoji's 4 bytes, from
  // 1 to 5. The marked run covers units 1 to 4: two for the emoji and one for "y".
  EXPECT_EQ(m.selected_range(), (ByteRange{1, 5}));
  EXPECT_EQ(m.marked_text_range(), (Utf16Range{1, 4}));
  // A sub-range reaching beyond the new text stays inside the content.
  m.replace_and_mark_text_in_range(std::nullopt, "z", Utf16Range{3, 9});
  // "z" replaces the whole marked run, and the sub-range {3, 9} clamps to the end, 2.
  EXPECT_EQ(m.content(), "xz");
  EXPECT_EQ(m.selected_range(), (ByteRange{2, 2}));
}

TEST(TextInputModel, TextForRange) {
  TextInputModel m = plain("a\U0001F600b");
  struct Case {
    Utf16Range range;
    std::optional<std::string> text;
    Utf16Range adjusted;
  };
  // Ranges come back widened to whole characters and clamped to the text, in UTF-16 units. A
  // reversed range returns nothing and leaves the adjusted range as it was passed.
  const Case cases[] = {
      {{1, 3}, "\U0001F600", {1, 3}},
      {{0, 2}, "a\U0001F600", {0, 3}},
      {{0, 9}, "a\U0001F600b", {0, 4}},
      {{3, 1}, std::nullopt, {3, 1}},
  };
  for (const Case& c : cases) {
    Utf16Range adjusted;
    EXPECT_EQ(m.text_for_range(c.range, &adjusted), c.text) << c.range.start << "," << c.range.end;
    EXPECT_EQ(adjusted, c.adjusted);
  }
}

TEST(TextInputModel, MouseSelection) {
  TextInputModel m = plain("abcdef");
  // The press sets the anchor at 4, so dragging to 1 selects {1, 4} reversed.
  m.mouse_down_at(4, false);
  EXPECT_TRUE(m.is_selecting());
  m.mouse_move_to(1);
  EXPECT_EQ(m.selected_range(), (ByteRange{1, 4}));
  EXPECT_TRUE(m.selection_reversed());
  m.mouse_up();
  m.mouse_move_to(6);
  EXPECT_EQ(m.selected_range(), (ByteRange{1, 4})) << "moves after the release select nothing";

  // The second argument extends the selection: the old anchor 4 stays and the new end is 6, giving
  // a forward selection.
  m.mouse_down_at(6, true);
  EXPECT_EQ(m.selected_range(), (ByteRange{4, 6})) << "a shift-press grows from the old anchor";
  EXPECT_FALSE(m.selection_reversed());
}

TEST(TextInputModel, TheThreeLooks) {
  auto dark = ti::TextInputStyle::dark_panel();
  // These preset colours are the ones the pixel tests compare against, 0x111113 and 0x3b82f6 among
  // them.
  EXPECT_EQ(dark.background, ui::rgb(0x111113));
  EXPECT_EQ(dark.border_color, ui::rgb(0x2a2a30));
  EXPECT_EQ(dark.focus_border_color, ui::rgb(0x3b82f6));
  EXPECT_EQ(dark.placeholder_color, ui::rgb(0x71717a));
  EXPECT_FALSE(dark.centered);
  auto title = ti::TextInputStyle::stage_title();
  EXPECT_FALSE(title.background);
  EXPECT_FALSE(title.border_color);
  EXPECT_EQ(title.line_height, 32.0f);
  EXPECT_TRUE(title.centered);
  auto description = ti::TextInputStyle::stage_description();
  EXPECT_EQ(description.text_color, ui::rgb(0x57534e));
  EXPECT_EQ(description.placeholder_color, ui::rgb(0xa8a29e));
  EXPECT_EQ(description.text_size, 13.0f);
}

}  // namespace
