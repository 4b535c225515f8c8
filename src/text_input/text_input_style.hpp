#pragma once
// The look of a text input, fixed when the input is created. Colours are
// opaque; sizes are logical pixels.
#include <optional>

#include "ui/color.hpp"

namespace tovani::text_input {

struct TextInputStyle {
  std::optional<ui::Color> background;
  // The 1-pixel border, unless the focus border applies.
  std::optional<ui::Color> border_color;
  std::optional<ui::Color> focus_border_color;
  float text_size = 12;
  float line_height = 18;
  ui::Color text_color = ui::black();
  ui::Color placeholder_color = ui::black();
  float padding_x = 0;
  float padding_y = 0;
  float corner_radius = 0;
  bool centered = false;

  // The fields on the dark panels: library search, link path, passcode, the
  // site profile, the API token and the custom domain.
  static TextInputStyle dark_panel();
  // The gallery title on the paper stage.
  static TextInputStyle stage_title();
  // The gallery description under it.
  static TextInputStyle stage_description();

  friend bool operator==(const TextInputStyle&, const TextInputStyle&) = default;
};

}  // namespace tovani::text_input
