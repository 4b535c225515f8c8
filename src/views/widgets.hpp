#pragma once
// Element recipes that several panels draw the same way. Each builder returns
// the element with its look and handler already set, so a panel only adds
// what is particular to it (a selected background, a dot, a gap).
#include <string>
#include <utility>

#include "views/palette.hpp"

namespace tovani::views {

// A click handler that calls the parameterless click method `Handler` of the
// entity behind `cx`, e.g. click_to<&StudioApp::on_click_add_folder>(cx).
template <auto Handler, class T>
ui::ClickFn click_to(ui::Context<T>& cx) {
  return cx.listener([](T& me, const ui::ClickEvent& e, ui::Window& w, ui::Context<T>& c) { (me.*Handler)(e, w, c); });
}

// The same for a click that must end here: elements beneath (a backdrop that
// closes, a parent with its own click) never see it.
template <auto Handler, class T>
ui::ClickFn stopping_click_to(ui::Context<T>& cx) {
  return cx.listener([](T& me, const ui::ClickEvent& e, ui::Window& w, ui::Context<T>& c) {
    w.stop_propagation();
    (me.*Handler)(e, w, c);
  });
}

// A button as the views draw it: enabled, it shows the pointing hand, its
// hover look (when it has one) and takes clicks; disabled, it is dimmed and
// has none of them, so a click on it does nothing.
inline ui::Div enabled_or_dimmed(ui::Div d, bool enabled, ui::LookFn hover, ui::ClickFn click) {
  if (!enabled) return std::move(d).opacity(kDisabledOpacity).cursor_default();
  d.cursor_pointer();
  if (hover) d.hover(std::move(hover));
  return std::move(d).on_click(std::move(click));
}

// The dark button: its look, before its content and handler, for a button
// that holds more than a label (a dot, a glyph) or has a size of its own.
inline ui::Div dark_button_look(ui::ElementId id, ui::Length pad_y, ui::Length pad_x) {
  return ui::div()
      .id(std::move(id))
      .py(pad_y)
      .px(pad_x)
      .rounded(6)
      .bg(palette::kButton)
      .border(1)
      .border_color(palette::kButtonBorder)
      .text_size(ui::rem(0.75f))
      .text_color(palette::kText)
      .whitespace_nowrap()
      .flex_shrink_0();
}

// A dark look made a button, enabled (hover 27272c) or dimmed.
inline ui::Div as_dark_button(ui::Div look, bool enabled, ui::ClickFn click) {
  return enabled_or_dimmed(std::move(look), enabled, looks::dark_button_hover, std::move(click));
}

// The dark button and the blue (primary) button with a label, each with its
// disabled form.
inline ui::Div dark_button(ui::ElementId id, std::string label, ui::Length pad_y, ui::Length pad_x, bool enabled,
                           ui::ClickFn click) {
  return as_dark_button(dark_button_look(std::move(id), pad_y, pad_x).child(std::move(label)), enabled,
                        std::move(click));
}

inline ui::Div blue_button(ui::ElementId id, std::string label, ui::Length pad_y, ui::Length pad_x, bool enabled,
                           ui::ClickFn click) {
  ui::Div d = ui::div()
                  .id(std::move(id))
                  .py(pad_y)
                  .px(pad_x)
                  .rounded(6)
                  .bg(palette::kAccent)
                  .text_size(ui::rem(0.75f))
                  .text_color(palette::kText)
                  .whitespace_nowrap()
                  .flex_shrink_0()
                  .child(std::move(label));
  return enabled_or_dimmed(std::move(d), enabled, nullptr, std::move(click));
}

// One option of a segmented switch (visibility, domain mode), before the
// caller gives it its selected or unselected look and its click.
inline ui::Div segment_option(ui::ElementId id, std::string label) {
  return ui::div()
      .id(std::move(id))
      .flex_1()
      .py(ui::px(4))
      .rounded(5)
      .flex_row()
      .center()
      .text_size(ui::rem(0.75f))
      .cursor_pointer()
      .child(std::move(label));
}

// An outlined button on the paper stage.
inline ui::Div paper_outline_button(ui::ElementId id, ui::Length pad_y, std::string label, ui::ClickFn click) {
  return ui::div()
      .id(std::move(id))
      .py(pad_y)
      .px(ui::rem(0.75f))
      .rounded(6)
      .border(1)
      .border_color(palette::kPaperBorder)
      .text_color(palette::kStageText)
      .cursor_pointer()
      .hover(looks::paper_hover)
      .on_click(std::move(click))
      .child(std::move(label));
}

// Padding at both ends of the title bar's two sections. The window buttons
// are the system's, in its own title bar above the window, so the bar keeps
// no room for buttons drawn inside it.
inline constexpr float kTitleBarPadding = 10;

// A square title-bar button showing one glyph centred.
inline ui::Div title_bar_glyph_button(ui::ElementId id, float size, float radius, ui::Length text_size,
                                      const char* glyph, ui::ClickFn click) {
  return ui::div()
      .id(std::move(id))
      .w(ui::px(size))
      .h(ui::px(size))
      .flex_shrink_0()
      .rounded(radius)
      .flex_row()
      .center()
      .text_size(text_size)
      .text_color(palette::kTextSecondary)
      .cursor_pointer()
      .hover(looks::title_bar_hover)
      .on_click(std::move(click))
      .child(glyph);
}

// A title-bar button with a one-line label, as wide as its text.
inline ui::Div title_bar_text_button(ui::ElementId id, float height, ui::Color text_color, ui::LookFn hover,
                                     std::string label, ui::ClickFn click) {
  return ui::div()
      .id(std::move(id))
      .h(ui::px(height))
      .flex_shrink_0()
      .px(ui::rem(0.5f))
      .rounded(6)
      .flex_row()
      .items_center()
      .text_size(ui::rem(0.75f))
      .text_color(text_color)
      .cursor_pointer()
      .hover(std::move(hover))
      .on_click(std::move(click))
      .child(ui::div().whitespace_nowrap().child(std::move(label)));
}

// The room of a title-bar popover (gallery library, publishing) over the
// stage: `width` wide, 8 px below the bar and 12 px above the window's
// bottom edge; the caller places it left or right and puts the card in it.
// The frame itself takes no pointer: beside and below the card the stage
// stays live.
inline ui::Div popover_frame(float width) {
  return ui::div().absolute().top(ui::px(8)).bottom(ui::px(12)).w(ui::px(width)).flex_col();
}

// The floating card of a title-bar popover, as tall as its content and
// shrunk to its frame on a short window, where the part of it that may
// shrink (a body with `min_h(0)` that scrolls) gives way. Clicks and presses
// inside stay in the card, so they never reach the backdrop that closes it.
inline ui::Div popover_card(ui::ElementId id) {
  ui::Div card = ui::div()
                     .id(std::move(id))
                     .min_h(ui::px(0))
                     .flex_shrink(1)
                     .p(ui::px(12))
                     .rounded(10)
                     .bg(palette::kMenu)
                     .border(1)
                     .border_color(palette::kFloatingBorder)
                     .shadow(large_shadow())
                     .occlude()
                     .flex_col()
                     .gap(ui::rem(0.5f))
                     .on_click([](const ui::ClickEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); });
  return press_guard(std::move(card));
}

// A line of text set in a sunken box, as the settings card shows the
// library's folders and the site's default host.
inline ui::Div inset_row(ui::ElementId id) {
  return ui::div()
      .id(std::move(id))
      .py(ui::px(6))
      .px(ui::rem(0.5f))
      .rounded(6)
      .bg(palette::kInset)
      .border(1)
      .border_color(palette::kDivider);
}

// The mark of a library folder that the last scan could not read (gone,
// unplugged, not permitted): its photos are missing, not deleted. It never
// shrinks, so a long folder name cannot hide it behind its ellipsis.
inline ui::Div unreadable_folder_mark(ui::ElementId id) {
  return ui::div()
      .id(std::move(id))
      .flex_shrink_0()
      .ml(ui::rem(0.5f))
      .text_size(ui::rem(0.75f))
      .text_color(palette::kWarning)
      .child("无法读取");
}

}  // namespace tovani::views
