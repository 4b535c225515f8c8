#pragma once
// Lengths as the views give them: logical pixels, percent of the containing
// box, or rem. A rem is always 16 logical pixels, whatever the text size.
namespace tovani::ui {

inline constexpr float kRemPx = 16.0f;

struct Length {
  enum class Unit : unsigned char { Auto, Px, Percent };
  Unit unit = Unit::Auto;
  float value = 0;

  bool is_auto() const { return unit == Unit::Auto; }
  friend bool operator==(const Length&, const Length&) = default;
};

constexpr Length auto_length() { return {}; }
constexpr Length px(float v) { return {Length::Unit::Px, v}; }
constexpr Length rem(float v) { return {Length::Unit::Px, v * kRemPx}; }
constexpr Length percent(float v) { return {Length::Unit::Percent, v}; }
constexpr Length full() { return percent(100); }

namespace literals {
constexpr Length operator""_px(long double v) { return px(static_cast<float>(v)); }
constexpr Length operator""_px(unsigned long long v) { return px(static_cast<float>(v)); }
constexpr Length operator""_rem(long double v) { return rem(static_cast<float>(v)); }
constexpr Length operator""_rem(unsigned long long v) { return rem(static_cast<float>(v)); }
constexpr Length operator""_pct(long double v) { return percent(static_cast<float>(v)); }
constexpr Length operator""_pct(unsigned long long v) { return percent(static_cast<float>(v)); }
}  // namespace literals

}  // namespace tovani::ui
