#pragma once
// The thin bars of scroll containers: where they lie over a container, how
// the thumb follows the offset and back, and how they are painted. A bar is
// drawn over the container's content along its trailing edge, only along an
// axis whose content overflows, and only while the window shows it (see
// Window::scrollbar_shown): while the container scrolls, while the pointer
// is over it, and while its thumb is dragged. A press on a bar drags its
// thumb (WindowInput).
//
// A container that scrolls only sideways (a strip of tabs) gets no bar: it
// would lie over the strip's items, and the wheel already moves it.
#include <QPainter>
#include <chrono>
#include <cstdint>
#include <optional>

#include "ui/geometry.hpp"
#include "ui/node.hpp"

namespace tovani::ui {

enum class ScrollAxis : std::uint8_t { X, Y };

struct ScrollbarGeometry {
  ScrollAxis axis = ScrollAxis::Y;
  Rect track;  // where the thumb travels
  Rect thumb;
  Rect grip;        // where a press takes the bar: the track out to the container's edge
  float range = 0;  // how far the content scrolls along the axis
};

// Both bars of one container; either may be absent.
struct Scrollbars {
  std::optional<ScrollbarGeometry> x;
  std::optional<ScrollbarGeometry> y;
};

inline constexpr float kScrollbarThickness = 6;
inline constexpr float kScrollbarInset = 2;
inline constexpr float kScrollbarMinThumb = 24;
// The band along a vertically scrolling container's trailing edge that its
// bar lies in (and takes presses in). A container whose content has buttons
// at its right edge pads that side by at least this, so that the bar never
// lies over them.
inline constexpr float kScrollbarGutter = kScrollbarThickness + 2 * kScrollbarInset;
// How long the bars stay after the last scroll, without the pointer over them.
inline constexpr std::chrono::milliseconds kScrollbarLinger{900};

// The bars of the laid-out node `n` for its content and offset in the last
// frame; none for a container without an id (it cannot keep an offset).
Scrollbars scrollbars_of(const Node& n);

// Start (along the bar's axis) of the thumb at `offset`.
float thumb_start_for(const ScrollbarGeometry& bar, float offset);
// The offset that puts the thumb's start at `thumb_start`, within the range.
float offset_for_thumb(const ScrollbarGeometry& bar, float thumb_start);

// Along-axis component of a point or a rectangle's start and length.
inline float along(ScrollAxis axis, Point p) { return axis == ScrollAxis::Y ? p.y : p.x; }
inline float start_of(ScrollAxis axis, const Rect& r) { return axis == ScrollAxis::Y ? r.y : r.x; }
inline float length_of(ScrollAxis axis, const Rect& r) { return axis == ScrollAxis::Y ? r.height : r.width; }

// The colours the node's bars are drawn in: the nearest given on the node or
// an ancestor, else a grey that reads on light and dark surfaces.
ScrollbarColors scrollbar_colors_of(const Node& n);

// Paints the bars of `n`; `active` picks the thumb's active colour per axis.
void paint_scrollbars(QPainter& painter, const Scrollbars& bars, const ScrollbarColors& colors, bool x_active,
                      bool y_active);

}  // namespace tovani::ui
