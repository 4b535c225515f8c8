// Long random sequences of edits, input-method calls and selection moves
// with ranges from anywhere (inside surrogate pairs, reversed, beyond the
// text): the text must stay valid UTF-8 and every offset on a character
// boundary, whatever the order.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text_input/text_input_model.hpp"
#include "util/text.hpp"

namespace ti = tovani::text_input;

namespace {

// Checks the model's invariants after each step. An ASSERT inside a void helper returns only from
// the helper, which is why the caller tests HasFatalFailure afterwards.
void expect_consistent(const ti::TextInputModel& m, int step) {
  const std::string& text = m.content();
  ASSERT_TRUE(tovani::text::is_valid_utf8(text)) << "step " << step;
  ti::ByteRange sel = m.selected_range();
  ASSERT_LE(sel.start, sel.end) << "step " << step;
  ASSERT_LE(sel.end, text.size()) << "step " << step;
  ASSERT_TRUE(ti::is_char_boundary(text, sel.start) && ti::is_char_boundary(text, sel.end)) << "step " << step;
  if (auto marked = m.marked_range()) {
    ASSERT_LE(marked->start, marked->end) << "step " << step;
    ASSERT_LE(marked->end, text.size()) << "step " << step;
    ASSERT_TRUE(ti::is_char_boundary(text, marked->start) && ti::is_char_boundary(text, marked->end));
  }
  // Offsets on boundaries survive the round trip through UTF-16.
  ASSERT_EQ(m.range_from_utf16(m.range_to_utf16(sel)), sel) << "step " << step;
  // The cursor offset must stay within the text, even when the selection is empty.
  ASSERT_LE(m.cursor_offset(), text.size());
}

TEST(TextInputModelRandom, OffsetsStayOnCharacterBoundaries) {
  // The pieces include combining marks, a skin-tone pair, a joiner sequence, CRLF, an empty string
  // and invalid bytes that the model must repair.
  const std::vector<std::string> pieces = {
      "a", "xyz", "\u00e9", "e\u0301", "\u4f60\u597d", "\U0001F600", "\U0001F44D\U0001F3FD", "\r\n", "",
      std::string("\xff\xc3"), "\U0001F468\u200D\U0001F469"};
  for (bool masked : {false, true}) {
    // Fixed seeds make each pass repeat exactly, and the printed step number locates a failure.
    std::mt19937 rng(masked ? 7u : 11u);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    ti::TextInputModel m("seed \U0001F600 text", "p", masked, ti::TextInputStyle::dark_panel());
    for (int step = 0; step < 4000; ++step) {
      // The text's length in UTF-16 units plus 3, so that ranges can start or end past the text.
      // "seed 😀 text" has 12 units, so picks fall in 0 to 14.
      const std::size_t units = m.range_to_utf16({0, m.content().size()}).end + 3;
      // Start and end are drawn independently, which yields reversed ranges and ends inside
      // surrogate pairs.
      auto any_range = [&] { return ti::Utf16Range{pick(units), pick(units)}; };
      const std::string& piece = pieces[pick(pieces.size())];
      switch (pick(16)) {
        case 0: m.replace_text_in_range(any_range(), piece); break;
        case 1: m.replace_text_in_range(std::nullopt, piece); break;
        case 2: m.replace_and_mark_text_in_range(std::nullopt, piece, std::nullopt); break;
        case 3: m.replace_and_mark_text_in_range(any_range(), piece, ti::Utf16Range{pick(5), pick(5)}); break;
        case 4: m.backspace(); break;
        case 5: m.delete_forward(); break;
        case 6: m.on_left(); break;
        case 7: m.on_select_right(); break;
        case 8: m.on_select_left(); break;
        case 9: m.on_right(); break;
        // Presses land on clamped offsets up to one byte past the end, with a random shift flag.
        case 10: m.mouse_down_at(m.clamp_offset(pick(m.content().size() + 2)), pick(2) == 0); break;
        // Drags use display offsets up to three past the display text, mapped back to content.
        case 11: m.mouse_move_to(m.display_to_content_offset(pick(m.display_text().size() + 4))); break;
        case 12: (void)m.cut(); break;
        case 13: m.paste(piece); break;
        case 14: m.unmark_text(); break;
        // Occasionally replaces or clears the text, then always blurs.
        case 15:
          if (pick(8) == 0) m.set_text(piece);
          if (pick(20) == 0) m.clear();
          m.on_blur();
          break;
      }
      // Effects are drained every step so that they do not pile up over 4000 steps.
      m.take_effects();
      expect_consistent(m, step);
      // Stops the pass at the first broken invariant, so only one failure is reported.
      if (::testing::Test::HasFatalFailure()) return;
      // Caps the text near 400 bytes, so the range sizes and the work per step stay bounded.
      if (m.content().size() > 400) m.set_text("reset \u00e9");
    }
  }
}

}  // namespace
