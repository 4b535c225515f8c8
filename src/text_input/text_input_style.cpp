/*
 * Builds the three preset looks for text inputs from the shared palette. Each preset starts from
 * the struct's defaults and overwrites only the fields it needs, so any field it leaves alone
 * keeps its default value.
 */
#include "text_input/text_input_style.hpp"

#include "palette/palette.hpp"

namespace tovani::text_input {

TextInputStyle TextInputStyle::dark_panel() {
  TextInputStyle s;
  s.background = palette::kInset;
  s.border_color = palette::kButtonBorder;
  s.focus_border_color = palette::kAccent;
  s.text_size = 12;
  s.line_height = 18;
  s.text_color = palette::kText;
  s.placeholder_color = palette::kTextMuted;
  s.padding_x = 8;
  s.padding_y = 6;
  s.corner_radius = 6;
  s.centered = false;
  return s;
}

TextInputStyle TextInputStyle::stage_title() {
  TextInputStyle s;
  // Unlike dark_panel, background and border_color stay empty here; only the focus border colour
  // is given.
  s.focus_border_color = palette::kPaperBorder;
  s.text_size = 24;
  s.line_height = 32;
  s.text_color = palette::kStageText;
  s.placeholder_color = palette::kStageTextMuted;
  s.padding_x = 10;
  s.padding_y = 4;
  s.corner_radius = 6;
  s.centered = true;
  return s;
}

TextInputStyle TextInputStyle::stage_description() {
  TextInputStyle s;
  s.focus_border_color = palette::kPaperBorder;
  s.text_size = 13;
  s.line_height = 20;
  s.text_color = palette::kStageTextMuted;
  s.placeholder_color = palette::kStagePlaceholder;
  s.padding_x = 10;
  s.padding_y = 4;
  s.corner_radius = 6;
  s.centered = true;
  return s;
}

}  // namespace tovani::text_input
