#pragma once
// The section frame and header of the settings card. Its buttons are the
// shared dark and blue buttons of views/widgets.hpp.
#include <string>

#include "views/palette.hpp"
#include "views/widgets.hpp"

namespace tovani::views {

// A settings section: a column with its separator line below.
inline ui::Div settings_section(ui::ElementId id) {
  return ui::div().id(std::move(id)).flex_col().gap(ui::rem(0.5f)).py(ui::px(14)).border_b(1).border_color(palette::kDivider);
}

inline ui::Div section_header(std::string title) {
  return ui::div().flex_row().items_center().justify_between().child(
      ui::div().text_size(ui::rem(0.75f)).text_color(palette::kText).child(std::move(title)));
}

}  // namespace tovani::views
