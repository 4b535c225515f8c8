#pragma once
// Shapes shared by painting and shadows.
#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include "ui/color.hpp"
#include "ui/geometry.hpp"

namespace tovani::ui {

inline QColor to_qcolor(Color c) { return QColor(c.r, c.g, c.b, c.a); }
inline QRectF to_qrect(const Rect& r) {
  return QRectF(static_cast<qreal>(r.x), static_cast<qreal>(r.y), static_cast<qreal>(r.width),
                static_cast<qreal>(r.height));
}
// Radii scaled down so that adjacent corners never overlap, as CSS does.
Corners fit_corners(const Corners& radius, Size size);
QPainterPath rounded_rect_path(const Rect& rect, const Corners& radius);

}  // namespace tovani::ui
