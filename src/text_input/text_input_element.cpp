/*
 * Lays out, shapes and paints the single line of a text input, and connects the platform's
 * text-input protocol to the TextInput entity. prepaint only drops the cached result. paint builds
 * the line through compute_prepaint, because the inherited font weight is known only there. paint
 * then installs a fresh TextInputHandler for the focus handle and draws the selection, the line
 * and the cursor. It also writes the line, the handler bounds and the scroll back into the input,
 * so hit-testing and the next frame's scroll start from what was painted. Each handler method
 * forwards to a TextInput::handle_* call inside an entity update, converting between the toolkit's
 * UTF-16 range type and the input's.
 */
#include "text_input/text_input_element.hpp"

#include <QPainter>
#include <algorithm>
#include <utility>
#include <vector>

#include "palette/palette.hpp"
#include "ui/app.hpp"
#include "ui/paint_util.hpp"
#include "ui/window.hpp"

namespace tovani::text_input {

void TextInputElement::request_layout(ui::Style& style, ui::Window&, ui::App& app) {
  style.width = ui::percent(100);
  // The height is the style's line height, so the element is exactly one line tall whatever its
  // text.
  style.height = ui::px(input_.read(app).style().line_height);
}

void TextInputElement::prepaint(const ui::Rect&, ui::Window&, ui::App&) {
  // The line is shaped in paint, where the element's inherited text style
  // (its font weight) is known; see compute_prepaint.
  prepaint_.reset();
}

namespace {

// How far a line of `line_width` scrolls left in a box of `box_width`.
// Unfocused, not at all: a field the user is not editing shows its text
// from the start. Focused, the last scroll, kept within the line, moved just
// enough to show the cursor at `head_x` (from the line's start).
float line_scroll(float last, float line_width, float box_width, float head_x, bool focused) {
  if (!focused) return 0;
  // most is the furthest scroll that still shows the end of the line plus the cursor. A 300-wide
  // line in a 200 box gives 300 + 1.5 - 200 = 101.5.
  const float most = std::max(0.0f, line_width + kCursorWidth - box_width);
  float scroll = std::clamp(last, 0.0f, most);
  // When the cursor sticks out on the right, scroll until its right side meets the box's edge.
  // With last 0, head_x 250 and box 200, scroll becomes 51.5.
  if (head_x - scroll + kCursorWidth > box_width) scroll = head_x + kCursorWidth - box_width;
  // When the cursor lies left of the view, scroll until it sits at the left edge. This test comes
  // after the right-edge one, so the cursor's start wins when both apply.
  if (head_x < scroll) scroll = head_x;
  return std::clamp(scroll, 0.0f, most);
}

}  // namespace

TextInputPrepaint TextInputElement::compute_prepaint(const ui::Rect& bounds, ui::App& app, int weight,
                                                     bool focused) const {
  const TextInput& input = input_.read(app);
  const TextInputStyle& look = input.style();
  // Emptiness is tested on the content, not the display text. An empty input shows the placeholder
  // in the placeholder colour, with the cursor and selection offsets left at 0.
  const bool empty = input.content().empty();

  std::string display = input.display_text();
  ui::Color color = empty ? look.placeholder_color : look.text_color;
  std::size_t cursor = 0;
  std::size_t sel_start = 0;
  std::size_t sel_end = 0;
  if (!empty) {
    // Model offsets are first clamped to character boundaries and then mapped to display offsets.
    // The two differ only when the input is masked.
    cursor = input.content_to_display_offset(input.clamp_offset(input.cursor_offset()));
    sel_start = input.content_to_display_offset(input.clamp_offset(input.selected_range().start));
    sel_end = input.content_to_display_offset(input.clamp_offset(input.selected_range().end));
  }

  // The composed run is underlined; never in a masked input, whose bullets
  // would give away where the composition sits in the secret.
  std::vector<ui::TextRun> runs;
  std::optional<ByteRange> marked = input.marked_range();
  // The bounds check keeps a marked range reaching past the display string from producing run
  // lengths beyond it. The three runs together cover exactly display.size() bytes.
  if (!empty && !input.masked() && marked && marked->start <= marked->end && marked->end <= display.size()) {
    runs.push_back({marked->start, color, false});
    runs.push_back({marked->end - marked->start, color, true});
    runs.push_back({display.size() - marked->end, color, false});
  } else {
    runs.push_back({display.size(), color, false});
  }
  // Zero-length runs are dropped, for example those left when the composition sits at the very
  // start or end.
  std::erase_if(runs, [](const ui::TextRun& r) { return r.len == 0; });

  TextInputPrepaint out;
  out.line = app.text_system().shape_line(std::move(display), look.text_size, runs, weight);
  out.line_height = look.line_height;
  // The centring offset is half the spare width, or 0 when the line is wider than the box. A
  // 100-wide line in a 300 box starts 100 in.
  float offset = look.centered ? std::max(0.0f, (bounds.width - out.line.width()) / 2.0f) : 0.0f;
  out.scroll_x = line_scroll(input.scroll_x(), out.line.width(), bounds.width, out.line.x_for_index(cursor), focused);
  // The origin shifts left by the scroll, so x_for_index values added to it land in window
  // coordinates.
  out.line_origin = {bounds.x + offset - out.scroll_x, bounds.y};

  // A non-empty selection is drawn in place of the cursor; only one of the two is ever set.
  if (!empty && sel_start != sel_end) {
    float left = out.line_origin.x + out.line.x_for_index(sel_start);
    float right = out.line_origin.x + out.line.x_for_index(sel_end);
    out.selection = FilledRect{{left, bounds.top(), right - left, bounds.height}, palette::kSelection};
  } else {
    float x = out.line_origin.x + out.line.x_for_index(cursor);
    // The cursor is inset by one unit at top and bottom but is never shorter than 10, so it stays
    // visible in a very short box.
    out.cursor = FilledRect{{x, bounds.top() + 1, kCursorWidth, std::max(bounds.height - 2.0f, 10.0f)}, palette::kAccent};
  }
  return out;
}

void TextInputElement::paint(const ui::Rect& bounds, ui::PaintContext& cx) {
  const TextInput& input = input_.read(cx.app);
  const ui::FocusHandle focus = input.focus_handle();
  // prepaint reset the cache, so the line is shaped at most once between prepaint calls, with the
  // focus state as it was at that moment.
  if (!prepaint_) prepaint_ = compute_prepaint(bounds, cx.app, cx.text.weight, cx.window.is_focused(focus));
  TextInputPrepaint& p = *prepaint_;

  // The handler bounds start at the line's origin, which lies left of the box when the line is
  // scrolled, and are at least 1 unit wide. This lets input-method geometry be measured from the
  // start of the line.
  ui::Rect handler_bounds{p.line_origin.x, bounds.y, std::max(bounds.right() - p.line_origin.x, 1.0f), bounds.height};
  cx.window.handle_input(focus, std::make_shared<TextInputHandler>(input_.downgrade(), cx.app, handler_bounds));

  // A scrolled line is cut at the line's box, not in the padding around it
  // (the painter's state is restored after this element).
  const ui::Rect band{bounds.x, bounds.y - bounds.height, bounds.width, 3 * bounds.height};
  cx.painter.setClipRect(ui::to_qrect(band), Qt::IntersectClip);
  if (p.selection) cx.painter.fillRect(ui::to_qrect(p.selection->bounds), ui::to_qcolor(p.selection->color));
  p.line.paint(cx.painter, p.line_origin, p.line_height);
  // The stored scroll_x becomes `last` in the next frame's line_scroll, and the stored line and
  // bounds serve hit-testing and bounds_for_range.
  input_.update(cx.app, [&](TextInput& me, TextInput::Cx&) { me.store_layout(p.line, handler_bounds, p.scroll_x); });
  // The cursor rectangle is computed whatever the focus, so focus is checked again before it is
  // drawn.
  if (p.cursor && cx.window.is_focused(focus)) {
    cx.painter.fillRect(ui::to_qrect(p.cursor->bounds), ui::to_qcolor(p.cursor->color));
  }
}

// ------------------------------------------------------------ input handler

namespace {

Utf16Range from_ui(ui::Utf16Range r) { return {r.start, r.end}; }
ui::Utf16Range to_ui(Utf16Range r) { return {r.start, r.end}; }
std::optional<Utf16Range> from_ui(std::optional<ui::Utf16Range> r) {
  if (!r) return std::nullopt;
  return from_ui(*r);
}

}  // namespace

TextInputHandler::TextInputHandler(ui::WeakEntity<TextInput> input, ui::App& app, ui::Rect handler_bounds)
    : input_(std::move(input)), app_(&app), handler_bounds_(handler_bounds) {
  // Masking is read once, when paint builds this handler. If the input is already gone, sensitive_
  // stays false.
  if (auto strong = input_.upgrade()) sensitive_ = strong->read(app).sensitive();
}

std::optional<std::string> TextInputHandler::text_for_range(ui::Utf16Range range, ui::Utf16Range* adjusted) {
  std::optional<std::string> out;
  // When the input is gone the callback does not run, so out stays empty and adjusted is left
  // untouched.
  input_.update(*app_, [&](TextInput& me, TextInput::Cx&) {
    Utf16Range used;
    out = me.handle_text_for_range(from_ui(range), &used);
    if (adjusted) *adjusted = to_ui(used);
  });
  return out;
}

std::optional<ui::SelectionRange> TextInputHandler::selected_text_range() {
  std::optional<ui::SelectionRange> out;
  input_.update(*app_, [&](TextInput& me, TextInput::Cx&) {
    bool reversed = false;
    Utf16Range range = me.handle_selected_text_range(&reversed);
    // reversed tells the platform that the cursor sits at the range's start rather than its end.
    out = ui::SelectionRange{to_ui(range), reversed};
  });
  return out;
}

std::optional<ui::Utf16Range> TextInputHandler::marked_text_range() {
  std::optional<ui::Utf16Range> out;
  input_.update(*app_, [&](TextInput& me, TextInput::Cx&) {
    if (auto r = me.handle_marked_text_range()) out = to_ui(*r);
  });
  return out;
}

void TextInputHandler::unmark_text() {
  input_.update(*app_, [](TextInput& me, TextInput::Cx&) { me.handle_unmark_text(); });
}

void TextInputHandler::replace_text_in_range(std::optional<ui::Utf16Range> range, const std::string& text) {
  input_.update(*app_, [&](TextInput& me, TextInput::Cx& cx) { me.handle_replace_text_in_range(from_ui(range), text, cx); });
}

void TextInputHandler::replace_and_mark_text_in_range(std::optional<ui::Utf16Range> range, const std::string& text,
                                                      std::optional<ui::Utf16Range> selected) {
  input_.update(*app_, [&](TextInput& me, TextInput::Cx& cx) {
    me.handle_replace_and_mark_text_in_range(from_ui(range), text, from_ui(selected), cx);
  });
}

std::optional<ui::Rect> TextInputHandler::bounds_for_range(ui::Utf16Range range) {
  std::optional<ui::Rect> out;
  input_.update(*app_, [&](TextInput& me, TextInput::Cx&) { out = me.handle_bounds_for_range(from_ui(range), handler_bounds_); });
  return out;
}

std::optional<std::size_t> TextInputHandler::character_index_for_point(ui::Point point) {
  std::optional<std::size_t> out;
  input_.update(*app_, [&](TextInput& me, TextInput::Cx&) { out = me.handle_character_index_for_point(point); });
  return out;
}

}  // namespace tovani::text_input
