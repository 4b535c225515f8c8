/*
 * A single-line text field entity that forwards every key action, mouse event and platform
 * input-method call to its TextInputModel base. After each forward, flush() hands the events and
 * render requests the model recorded to the toolkit. render() builds the box and its focus
 * styling, and it places a TextInputElement inside. That element paints the line and returns the
 * shaped line, its bounds and its scroll through store_layout(). Mouse hit testing and the
 * input-method geometry queries read those stored values, so they answer nothing useful before the
 * first paint.
 */
#include "text_input/text_input.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "palette/palette.hpp"
#include "text_input/text_input_element.hpp"

namespace tovani::text_input {

namespace {

// Wraps a handler method into the element listener the toolkit calls; the
// handler runs inside an update of the input.
template <class Event, class Method>
auto listen(TextInput::Cx& cx, Method method) {
  // The member pointer is captured by value, so one template serves every handler. The toolkit
  // passes the input itself as `me`.
  return cx.listener([method](TextInput& me, const Event& event, ui::Window& window, TextInput::Cx& c) {
    (me.*method)(event, window, c);
  });
}

}  // namespace

ui::Entity<TextInput> TextInput::create(ui::Window& window, ui::App& app, std::string initial_text,
                                        std::string placeholder, bool masked, TextInputStyle style) {
  return app.new_entity<TextInput>([&](Cx& cx) {
    TextInput input(TextInputModel(std::move(initial_text), std::move(placeholder), masked, style),
                    cx.focus_handle());
    ui::WeakEntity<TextInput> self = cx.weak_entity();
    // The listener holds only a weak handle, so it does not keep the input alive. It lives in
    // blur_subscription_, which ties it to the input's own lifetime.
    input.blur_subscription_ = window.on_blur(input.focus_handle_, [self](ui::Window&, ui::App& a) {
      self.update(a, [](TextInput& me, Cx& c) { me.on_blur(c); });
    });
    return input;
  });
}

ui::Entity<TextInput> TextInput::new_static(ui::Window& window, ui::App& app, std::string_view initial_text,
                                            std::string placeholder, bool masked, TextInputStyle style) {
  return create(window, app, std::string(initial_text), std::move(placeholder), masked, style);
}

TextInput::TextInput(TextInputModel model, ui::FocusHandle focus_handle)
    : TextInputModel(std::move(model)), focus_handle_(focus_handle) {}

void TextInput::flush(Cx& cx) {
  TextInputEffects effects = take_effects();
  // Events go out in the order the model recorded them, and the re-render is requested only after
  // all of them.
  for (TextInputEvent& event : effects.events) cx.emit(std::move(event));
  if (effects.render_requested) cx.notify();
}

// ---------------------------------------------------------------- owner

void TextInput::set_text(std::string text, Cx& cx) {
  // An unchanged text returns before touching the model. The scroll position is kept and nothing
  // is flushed or redrawn.
  if (text == content()) return;
  TextInputModel::set_text(std::move(text));
  // A text loaded from elsewhere is shown from its start until the cursor
  // needs the line to scroll (see TextInputElement).
  scroll_x_ = 0;
  flush(cx);
}

void TextInput::clear(Cx& cx) {
  TextInputModel::clear();
  scroll_x_ = 0;
  flush(cx);
}

// ------------------------------------------------------------------ box

ui::Div TextInput::render(ui::Window& window, Cx& cx) {
  namespace kv = kv_text_input;
  const TextInputStyle& look = style();
  const bool focused = window.is_focused(focus_handle_);

  ui::Div box = ui::div()
                    .w_full()
                    .overflow_hidden()
                    .key_context(std::string(kv::kKeyContext))
                    .track_focus(focus_handle_)
                    .cursor_text()
                    .rounded(look.corner_radius)
                    .py(ui::px(look.padding_y))
                    .px(ui::px(look.padding_x))
                    .on_action<kv::Backspace>(listen<kv::Backspace>(cx, &TextInput::backspace))
                    .on_action<kv::Delete>(listen<kv::Delete>(cx, &TextInput::delete_forward))
                    .on_action<kv::Left>(listen<kv::Left>(cx, &TextInput::on_left))
                    .on_action<kv::Right>(listen<kv::Right>(cx, &TextInput::on_right))
                    .on_action<kv::SelectLeft>(listen<kv::SelectLeft>(cx, &TextInput::on_select_left))
                    .on_action<kv::SelectRight>(listen<kv::SelectRight>(cx, &TextInput::on_select_right))
                    .on_action<kv::SelectAll>(listen<kv::SelectAll>(cx, &TextInput::on_select_all))
                    .on_action<kv::Home>(listen<kv::Home>(cx, &TextInput::on_home))
                    .on_action<kv::End>(listen<kv::End>(cx, &TextInput::on_end))
                    .on_action<kv::Submit>(listen<kv::Submit>(cx, &TextInput::submit))
                    .on_action<kv::Paste>(listen<kv::Paste>(cx, &TextInput::paste))
                    .on_action<kv::Cut>(listen<kv::Cut>(cx, &TextInput::cut))
                    .on_action<kv::Copy>(listen<kv::Copy>(cx, &TextInput::copy))
                    .on_mouse_down(ui::MouseButton::Left, listen<ui::MouseDownEvent>(cx, &TextInput::mouse_down))
                    .on_mouse_up(ui::MouseButton::Left, listen<ui::MouseUpEvent>(cx, &TextInput::on_mouse_up))
                    .on_mouse_up_out(ui::MouseButton::Left, listen<ui::MouseUpEvent>(cx, &TextInput::on_mouse_up))
                    .on_mouse_move(listen<ui::MouseMoveEvent>(cx, &TextInput::mouse_move));

  // Without a background of its own the box is tinted while focused, and it
  // always carries a border (transparent when none applies) so that showing
  // the focus border never changes its size.
  std::optional<ui::Color> border;
  if (focused && look.focus_border_color) {
    border = look.focus_border_color;
  } else if (look.border_color) {
    border = look.border_color;
  }
  // With a background, a border is drawn only when a colour applies. Without one, a 1-pixel border
  // is always drawn. For example, a style with neither background nor border colour gets a
  // transparent border while unfocused and a tint while focused.
  if (look.background) {
    box.bg(*look.background);
    if (border) box.border(1).border_color(*border);
  } else {
    if (focused) box.bg(palette::kFocusedInputTint);
    box.border(1).border_color(border.value_or(palette::kTransparent));
  }
  return std::move(box).child(ui::custom(std::make_shared<TextInputElement>(cx.entity())));
}

// -------------------------------------------------------------- actions

void TextInput::on_left(const kv_text_input::Left&, ui::Window&, Cx& cx) {
  TextInputModel::on_left();
  flush(cx);
}

void TextInput::on_right(const kv_text_input::Right&, ui::Window&, Cx& cx) {
  TextInputModel::on_right();
  flush(cx);
}

void TextInput::on_select_left(const kv_text_input::SelectLeft&, ui::Window&, Cx& cx) {
  TextInputModel::on_select_left();
  flush(cx);
}

void TextInput::on_select_right(const kv_text_input::SelectRight&, ui::Window&, Cx& cx) {
  TextInputModel::on_select_right();
  flush(cx);
}

void TextInput::on_select_all(const kv_text_input::SelectAll&, ui::Window&, Cx& cx) {
  TextInputModel::on_select_all();
  flush(cx);
}

void TextInput::on_home(const kv_text_input::Home&, ui::Window&, Cx& cx) {
  TextInputModel::on_home();
  flush(cx);
}

void TextInput::on_end(const kv_text_input::End&, ui::Window&, Cx& cx) {
  TextInputModel::on_end();
  flush(cx);
}

void TextInput::backspace(const kv_text_input::Backspace&, ui::Window&, Cx& cx) {
  TextInputModel::backspace();
  flush(cx);
}

void TextInput::delete_forward(const kv_text_input::Delete&, ui::Window&, Cx& cx) {
  TextInputModel::delete_forward();
  flush(cx);
}

void TextInput::submit(const kv_text_input::Submit&, ui::Window& window, Cx& cx) {
  TextInputModel::submit();
  flush(cx);
  // The blur listener then reports Blurred, after Submitted.
  window.blur();
}

void TextInput::paste(const kv_text_input::Paste&, ui::Window&, Cx& cx) {
  TextInputModel::paste(cx.app().read_from_clipboard());
  flush(cx);
}

void TextInput::cut(const kv_text_input::Cut&, ui::Window&, Cx& cx) {
  // The clipboard is written only when the model returns text. The flush runs either way, since
  // the model may still have recorded a change.
  if (std::optional<std::string> taken = TextInputModel::cut()) cx.app().write_to_clipboard(*taken);
  flush(cx);
}

void TextInput::copy(const kv_text_input::Copy&, ui::Window&, Cx& cx) {
  if (std::optional<std::string> text = TextInputModel::copy()) cx.app().write_to_clipboard(*text);
  flush(cx);
}

// ---------------------------------------------------------------- mouse

std::size_t TextInput::index_for_mouse_position(ui::Point point) const {
  if (content().empty() || !last_bounds_ || !last_layout_) return 0;
  // A point above the box maps to the start and a point below maps to the end. Otherwise the x
  // offset from the painted origin picks the closest display index, which is then mapped back to a
  // content offset, because the displayed text can differ from the content when masked.
  if (point.y < last_bounds_->top()) return 0;
  if (point.y > last_bounds_->bottom()) return content().size();
  std::size_t display = last_layout_->closest_index_for_x(point.x - last_bounds_->x);
  return clamp_offset(display_to_content_offset(display));
}

void TextInput::mouse_down(const ui::MouseDownEvent& event, ui::Window&, Cx& cx) {
  mouse_down_at(index_for_mouse_position(event.position), event.modifiers.shift);
  flush(cx);
}

void TextInput::on_mouse_up(const ui::MouseUpEvent&, ui::Window&, Cx& cx) {
  mouse_up();
  flush(cx);
}

void TextInput::mouse_move(const ui::MouseMoveEvent& event, ui::Window&, Cx& cx) {
  // Without a drag in progress there is no flush, so plain hovering never redraws.
  if (!is_selecting()) return;
  mouse_move_to(index_for_mouse_position(event.position));
  flush(cx);
}

void TextInput::on_blur(Cx& cx) {
  TextInputModel::on_blur();
  flush(cx);
  // The focus border and the cursor go.
  cx.notify();
}

void TextInput::store_layout(ui::ShapedLine line, ui::Rect bounds, float scroll_x) {
  last_layout_ = std::move(line);
  last_bounds_ = bounds;
  // This only records; no render is requested here, so storing the painted line does not cause
  // another paint.
  scroll_x_ = scroll_x;
}

// ------------------------------------------------------- input handler

std::optional<std::string> TextInput::handle_text_for_range(Utf16Range range, Utf16Range* adjusted) const {
  return text_for_range(range, adjusted);
}

Utf16Range TextInput::handle_selected_text_range(bool* reversed) const {
  // The direction is written only when the caller passes somewhere to put it.
  if (reversed) *reversed = selection_reversed();
  return selected_text_range();
}

std::optional<Utf16Range> TextInput::handle_marked_text_range() const { return marked_text_range(); }

void TextInput::handle_unmark_text() { unmark_text(); }

void TextInput::handle_replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Cx& cx) {
  replace_text_in_range(range, text);
  flush(cx);
}

void TextInput::handle_replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                                      std::optional<Utf16Range> selected, Cx& cx) {
  replace_and_mark_text_in_range(range, text, selected);
  flush(cx);
}

std::optional<ui::Rect> TextInput::handle_bounds_for_range(Utf16Range range, ui::Rect handler_bounds) const {
  if (!last_layout_) return std::nullopt;
  ByteRange bytes = range_from_utf16(range);
  // UTF-16 units become clamped byte offsets, then display offsets, then x positions on the
  // painted line. min and abs keep the width positive for a reversed range. For example, ends at
  // 40 and 10 give a rect at x+10 with width 30, spanning the handler's full height.
  float start = last_layout_->x_for_index(content_to_display_offset(clamp_offset(bytes.start)));
  float end = last_layout_->x_for_index(content_to_display_offset(clamp_offset(bytes.end)));
  return ui::Rect{handler_bounds.x + std::min(start, end), handler_bounds.y, std::abs(end - start),
                  handler_bounds.height};
}

std::optional<std::size_t> TextInput::handle_character_index_for_point(ui::Point point) const {
  if (!last_bounds_ || !last_layout_) return std::nullopt;
  const ui::Rect& b = *last_bounds_;
  // Edges count as inside; the part of a scrolled line left of the box is
  // not shown, so not inside.
  if (point.x < b.left() + scroll_x_ || point.x > b.right() || point.y < b.top() || point.y > b.bottom()) {
    return std::nullopt;
  }
  // Unlike closest_index_for_x, this lookup can find no index, and then there is no answer. A hit
  // is returned in UTF-16 units for the platform.
  std::optional<std::size_t> display = last_layout_->index_for_x(point.x - b.x);
  if (!display) return std::nullopt;
  return utf16_offset_of_byte(content(), display_to_content_offset(*display));
}

}  // namespace tovani::text_input
