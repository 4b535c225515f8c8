#pragma once
// sRGB colours with straight (not premultiplied) alpha, written the way the
// views write them: rgb(0x131316) or rgba(0x3b82f629).
#include <cstdint>

namespace tovani::ui {

struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  bool transparent() const { return a == 0; }
  friend bool operator==(const Color&, const Color&) = default;
};

constexpr Color rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>((hex >> 16) & 0xff), static_cast<std::uint8_t>((hex >> 8) & 0xff),
          static_cast<std::uint8_t>(hex & 0xff), 0xff};
}

constexpr Color rgba(std::uint32_t hex) {
  return {static_cast<std::uint8_t>((hex >> 24) & 0xff), static_cast<std::uint8_t>((hex >> 16) & 0xff),
          static_cast<std::uint8_t>((hex >> 8) & 0xff), static_cast<std::uint8_t>(hex & 0xff)};
}

// Black (or any colour) at a fractional alpha, as shadows are specified.
constexpr Color with_alpha(Color c, float alpha) {
  float clamped = alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
  c.a = static_cast<std::uint8_t>(clamped * 255.0f + 0.5f);
  return c;
}

constexpr Color black() { return {0, 0, 0, 0xff}; }
constexpr Color white() { return {0xff, 0xff, 0xff, 0xff}; }
constexpr Color transparent_black() { return {0, 0, 0, 0}; }

}  // namespace tovani::ui
