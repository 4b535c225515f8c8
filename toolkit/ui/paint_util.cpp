/*
 * Builds painter paths for rectangles with separate corner radii. fit_corners shrinks all four
 * radii by one shared factor, so no two radii on one side add up to more than that side, and
 * clamps negatives to zero. rounded_rect_path traces the fitted outline from the top edge, going
 * right, then down, left and up, and uses a plain rectangle when c.any() is false.
 */
#include "ui/paint_util.hpp"

#include <algorithm>

namespace tovani::ui {

Corners fit_corners(const Corners& r, Size size) {
  float f = 1.0f;
  // One factor for all corners keeps their proportions: radii 30 and 30 on a 40-wide top edge give
  // f = 40/60, so each becomes 20.
  auto limit = [&f](float sum, float side) {
    if (sum > side && sum > 0) f = std::min(f, side / sum);
  };
  limit(r.top_left + r.top_right, size.width);
  limit(r.bottom_left + r.bottom_right, size.width);
  limit(r.top_left + r.bottom_left, size.height);
  limit(r.top_right + r.bottom_right, size.height);
  return {std::max(0.0f, r.top_left * f), std::max(0.0f, r.top_right * f), std::max(0.0f, r.bottom_right * f),
          std::max(0.0f, r.bottom_left * f)};
}

QPainterPath rounded_rect_path(const Rect& rect, const Corners& radius) {
  QPainterPath path;
  Corners c = fit_corners(radius, rect.size());
  auto q = [](float v) { return static_cast<qreal>(v); };
  if (!c.any()) {
    path.addRect(to_qrect(rect));
    return path;
  }
  const float l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
  path.moveTo(q(l + c.top_left), q(t));
  path.lineTo(q(r - c.top_right), q(t));
  // Each arc lies in a square twice the radius wide in its corner; a sweep of -90 moves clockwise
  // on screen, from the top of that square to its right side.
  if (c.top_right > 0) path.arcTo(q(r - 2 * c.top_right), q(t), q(2 * c.top_right), q(2 * c.top_right), 90, -90);
  path.lineTo(q(r), q(b - c.bottom_right));
  if (c.bottom_right > 0)
    path.arcTo(q(r - 2 * c.bottom_right), q(b - 2 * c.bottom_right), q(2 * c.bottom_right), q(2 * c.bottom_right), 0,
               -90);
  path.lineTo(q(l + c.bottom_left), q(b));
  if (c.bottom_left > 0)
    path.arcTo(q(l), q(b - 2 * c.bottom_left), q(2 * c.bottom_left), q(2 * c.bottom_left), 270, -90);
  path.lineTo(q(l), q(t + c.top_left));
  if (c.top_left > 0) path.arcTo(q(l), q(t), q(2 * c.top_left), q(2 * c.top_left), 180, -90);
  path.closeSubpath();
  return path;
}

}  // namespace tovani::ui
