#include "text_input/text_input_style.hpp"

namespace tovani::text_input {

TextInputStyle TextInputStyle::dark_panel() {
  TextInputStyle s;
  s.background = 0x111113;
  s.border_color = 0x2a2a30;
  s.focus_border_color = 0x3b82f6;
  s.text_size = 12;
  s.line_height = 18;
  s.text_color = 0xf4f4f5;
  s.placeholder_color = 0x71717a;
  s.padding_x = 8;
  s.padding_y = 6;
  s.corner_radius = 6;
  s.centered = false;
  return s;
}

TextInputStyle TextInputStyle::stage_title() {
  TextInputStyle s;
  s.focus_border_color = 0xd6d3cd;
  s.text_size = 24;
  s.line_height = 32;
  s.text_color = 0x1c1917;
  s.placeholder_color = 0x57534e;
  s.padding_x = 10;
  s.padding_y = 4;
  s.corner_radius = 6;
  s.centered = true;
  return s;
}

TextInputStyle TextInputStyle::stage_description() {
  TextInputStyle s;
  s.focus_border_color = 0xd6d3cd;
  s.text_size = 13;
  s.line_height = 20;
  s.text_color = 0x57534e;
  s.placeholder_color = 0xa8a29e;
  s.padding_x = 10;
  s.padding_y = 4;
  s.corner_radius = 6;
  s.centered = true;
  return s;
}

}  // namespace tovani::text_input
