/*
 * Works out scrollbar geometry for a scrolling node from its padding box, content box, scroll
 * extent and offset, and paints the thumbs as rounded bars. scrollbars_of builds the track and
 * grip for each overflowing axis and make_bar sizes and places the thumb through thumb_start_for;
 * offset_for_thumb maps a thumb position back to a scroll offset. Colours come from the nearest
 * ancestor that sets them.
 */
#include "ui/scrollbar.hpp"

#include <algorithm>

#include "ui/paint_util.hpp"

namespace tovani::ui {

namespace {

// Less than this of overflow is rounding, not content out of view.
constexpr float kOverflowSlack = 0.5f;

// A bar along `axis` whose track is `track`, for a view of `view` over
// content of `extent` scrolled to `offset`; none when the thumb could not
// travel.
std::optional<ScrollbarGeometry> make_bar(ScrollAxis axis, Rect track, Rect grip, float view, float extent,
                                          float offset) {
  const float track_length = length_of(axis, track);
  const float range = extent - view;
  if (range <= kOverflowSlack || track_length <= 0) return std::nullopt;
  // The thumb is proportional to view over extent, at least the minimum thumb (or the whole track
  // if that is shorter) and at most the track: a 200 track, 400 view and 1000 extent give 80.
  const float thumb_length =
      std::clamp(track_length * view / extent, std::min(kScrollbarMinThumb, track_length), track_length);
  // A thumb that fills its track could not move, so no bar is made.
  if (track_length - thumb_length <= 0) return std::nullopt;
  // The thumb starts as the whole track; only its length and start along the axis are changed
  // below.
  ScrollbarGeometry bar{axis, track, track, grip, range};
  if (axis == ScrollAxis::Y) {
    bar.thumb.height = thumb_length;
  } else {
    bar.thumb.width = thumb_length;
  }
  const float start = thumb_start_for(bar, offset);
  if (axis == ScrollAxis::Y) {
    bar.thumb.y = start;
  } else {
    bar.thumb.x = start;
  }
  return bar;
}

}  // namespace

Scrollbars scrollbars_of(const Node& n) {
  Scrollbars bars;
  const Style& s = n.style;
  // Bars need an id and vertical scrolling; a horizontal bar additionally needs scrolls_x.
  if (n.id.empty() || !s.scrolls_y()) return bars;
  const Rect view = n.content_box();
  const Rect box = n.padding_box();
  const bool overflows_y = n.scroll_extent.height - view.height > kOverflowSlack;
  const bool overflows_x = s.scrolls_x() && n.scroll_extent.width - view.width > kOverflowSlack;
  // Where both bars show, each stops short of the corner the other needs.
  const float corner_y = overflows_x ? kScrollbarThickness + kScrollbarInset : 0;
  const float corner_x = overflows_y ? kScrollbarThickness + kScrollbarInset : 0;
  // The grip is wider than the track by one inset on each side and reaches the padding box's edge.
  const float grip_width = kScrollbarThickness + 2 * kScrollbarInset;
  if (overflows_y) {
    Rect track{box.right() - kScrollbarInset - kScrollbarThickness, box.y + kScrollbarInset, kScrollbarThickness,
               box.height - 2 * kScrollbarInset - corner_y};
    Rect grip{box.right() - grip_width, track.y, grip_width, track.height};
    bars.y = make_bar(ScrollAxis::Y, track, grip, view.height, n.scroll_extent.height, n.scroll_offset.y);
  }
  if (overflows_x) {
    Rect track{box.x + kScrollbarInset, box.bottom() - kScrollbarInset - kScrollbarThickness,
               box.width - 2 * kScrollbarInset - corner_x, kScrollbarThickness};
    Rect grip{track.x, box.bottom() - grip_width, track.width, grip_width};
    bars.x = make_bar(ScrollAxis::X, track, grip, view.width, n.scroll_extent.width, n.scroll_offset.x);
  }
  return bars;
}

float thumb_start_for(const ScrollbarGeometry& bar, float offset) {
  const float travel = length_of(bar.axis, bar.track) - length_of(bar.axis, bar.thumb);
  // The offset's share of the range positions the thumb within its travel: offset 300 of range 600
  // with 120 travel starts 60 past the track's start.
  const float fraction = bar.range > 0 ? std::clamp(offset / bar.range, 0.0f, 1.0f) : 0.0f;
  return start_of(bar.axis, bar.track) + travel * fraction;
}

float offset_for_thumb(const ScrollbarGeometry& bar, float thumb_start) {
  const float travel = length_of(bar.axis, bar.track) - length_of(bar.axis, bar.thumb);
  // With no travel, every thumb position maps to offset 0.
  if (travel <= 0) return 0;
  const float fraction = std::clamp((thumb_start - start_of(bar.axis, bar.track)) / travel, 0.0f, 1.0f);
  return fraction * bar.range;
}

ScrollbarColors scrollbar_colors_of(const Node& n) {
  // Walks up through parents and uses the nearest style that sets scrollbar colours; with none, a
  // fixed grey pair applies.
  for (const Node* at = &n; at; at = at->parent) {
    if (at->style.scrollbar) return *at->style.scrollbar;
  }
  return {rgba(0x80808066), rgba(0x808080b3)};
}

void paint_scrollbars(QPainter& painter, const Scrollbars& bars, const ScrollbarColors& colors, bool x_active,
                      bool y_active) {
  // A radius of half the thickness rounds each end of the thumb fully.
  const float round = kScrollbarThickness / 2;
  const Corners corners{round, round, round, round};
  if (bars.y) painter.fillPath(rounded_rect_path(bars.y->thumb, corners), to_qcolor(y_active ? colors.thumb_active : colors.thumb));
  if (bars.x) painter.fillPath(rounded_rect_path(bars.x->thumb, corners), to_qcolor(x_active ? colors.thumb_active : colors.thumb));
}

}  // namespace tovani::ui
