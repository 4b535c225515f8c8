#pragma once
// The two button looks of the settings card: the dark button and the blue
// (primary) button, each with its disabled form.
#include <string>

#include "views/palette.hpp"

namespace tovani::views {

inline ui::Div dark_button(ui::ElementId id, std::string label, ui::Length pad_y, ui::Length pad_x, bool enabled,
                           ui::ClickFn click) {
  ui::Div d = ui::div()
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
                  .flex_shrink_0()
                  .child(std::move(label));
  return enabled_or_dimmed(std::move(d), enabled, looks::dark_button_hover, std::move(click));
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

// A settings section: a column with its separator line below.
inline ui::Div settings_section(ui::ElementId id) {
  return ui::div().id(std::move(id)).flex_col().gap(ui::rem(0.5f)).py(ui::px(14)).border_b(1).border_color(palette::kDivider);
}

inline ui::Div section_header(std::string title) {
  return ui::div().flex_row().items_center().justify_between().child(
      ui::div().text_size(ui::rem(0.75f)).text_color(palette::kText).child(std::move(title)));
}

}  // namespace tovani::views
