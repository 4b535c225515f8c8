/*
 * Paints a laid-out node tree with QPainter. paint_tree sets the painter up once and hands the
 * root to paint_node, which skips hidden or out-of-clip nodes, completes deferred layout, and
 * either paints the node directly or, under partial opacity, into an offscreen layer that is
 * blended once. paint_self_and_children draws shadows, background, content, children, scrollbars
 * and finally the border; paint_children narrows the clip for clipping elements inside a
 * save/restore pair. drawn_picture reuses paint_image's sizing helpers, so it returns the same
 * rectangle the painter uses.
 */
#include "ui/painter.hpp"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "ui/custom_element.hpp"
#include "ui/image_cache.hpp"
#include "ui/layout.hpp"
#include "ui/paint_util.hpp"
#include "ui/scrollbar.hpp"
#include "ui/window.hpp"
#include "ui/shadow_cache.hpp"
#include "ui/text_system.hpp"

namespace tovani::ui {

namespace {

// Declared ahead because paint_node and paint_children call each other down the tree.
void paint_node(QPainter& p, Node& n, PaintEnv& env, const Rect& clip);
void paint_children(QPainter& p, Node& n, PaintEnv& env, const Rect& clip);

// Does nothing when the colour is transparent or no side is wider than zero. Dashed borders are
// stroked with a pen; solid ones are filled as a ring between two rounded shapes.
void paint_border(QPainter& p, const Node& n) {
  const Style& s = n.style;
  const auto& w = s.border_widths;
  if (s.border_color.transparent() || (w.top <= 0 && w.right <= 0 && w.bottom <= 0 && w.left <= 0)) return;
  const Rect& b = n.bounds;
  QColor color = to_qcolor(s.border_color);
  const bool uniform = w.top == w.right && w.top == w.bottom && w.top == w.left;
  if (s.border_style == BorderStyle::Dashed) {
    QPen pen(color);
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern({3, 3});
    p.setBrush(Qt::NoBrush);
    if (uniform) {
      pen.setWidthF(static_cast<qreal>(w.top));
      p.setPen(pen);
      // A pen straddles its path, so the path is inset by half the width to keep the stroke inside
      // n.bounds: a 2-wide border strokes a path inset by 1.
      float h = w.top / 2;
      p.drawPath(rounded_rect_path(b.inset(h, h, h, h), s.radius));
    } else {
      // Sides of unequal width are drawn as four straight lines; zero-width sides are skipped, and
      // the corner radius is not applied here.
      auto line = [&](float width, float x1, float y1, float x2, float y2) {
        if (width <= 0) return;
        pen.setWidthF(static_cast<qreal>(width));
        p.setPen(pen);
        p.drawLine(QPointF(static_cast<qreal>(x1), static_cast<qreal>(y1)),
                   QPointF(static_cast<qreal>(x2), static_cast<qreal>(y2)));
      };
      line(w.top, b.left(), b.top() + w.top / 2, b.right(), b.top() + w.top / 2);
      line(w.bottom, b.left(), b.bottom() - w.bottom / 2, b.right(), b.bottom() - w.bottom / 2);
      line(w.left, b.left() + w.left / 2, b.top(), b.left() + w.left / 2, b.bottom());
      line(w.right, b.right() - w.right / 2, b.top(), b.right() - w.right / 2, b.bottom());
    }
    // Leaves the painter with no pen, as paint_tree set it, so later path drawing is not stroked.
    p.setPen(Qt::NoPen);
    return;
  }
  // Solid: the ring between the outer shape and the inner one.
  Corners outer = fit_corners(s.radius, b.size());
  // Each inner radius is the fitted outer radius less the wider of its two adjoining sides, never
  // below zero: an outer top-left of 8 with top 2 and left 3 gives 5.
  Corners inner{std::max(0.0f, outer.top_left - std::max(w.top, w.left)),
                std::max(0.0f, outer.top_right - std::max(w.top, w.right)),
                std::max(0.0f, outer.bottom_right - std::max(w.bottom, w.right)),
                std::max(0.0f, outer.bottom_left - std::max(w.bottom, w.left))};
  QPainterPath ring = rounded_rect_path(b, outer);
  ring.addPath(rounded_rect_path(b.inset(w.top, w.right, w.bottom, w.left), inner));
  // Odd-even filling makes the inner shape a hole, so only the band between the two shapes is
  // coloured.
  ring.setFillRule(Qt::OddEvenFill);
  p.fillPath(ring, color);
}

// The device pixels an image box is decoded for.
QSize device_box(const Rect& box, float scale) {
  // A 100.4 by 50 box at scale 2 rounds to a 201 by 100 pixel request.
  return {static_cast<int>(std::lround(box.width * scale)), static_cast<int>(std::lround(box.height * scale))};
}

// Where a decoded image lands in `box`: centred, at its own size.
Rect picture_target(const Rect& box, const QImage& image, float scale) {
  // The decoded pixels are divided by scale to give logical size, then centred. The offsets go
  // negative when the picture is larger than the box: a 240-pixel-wide image at scale 2 is 120
  // wide, so in a 100-wide box it starts at x minus 10.
  const float iw = static_cast<float>(image.width()) / scale, ih = static_cast<float>(image.height()) / scale;
  return {box.x + (box.width - iw) / 2, box.y + (box.height - ih) / 2, iw, ih};
}

// Returns before asking the cache when the box is empty or out of the clip, so pictures out of
// view are never requested. A null result draws nothing.
void paint_image(QPainter& p, Node& n, PaintEnv& env, const Rect& clip) {
  Rect box = n.content_box();
  if (box.empty() || !box.intersects(clip)) return;
  const QImage* image = env.images.get(n.text, device_box(box, env.scale), n.fit);
  if (!image) return;
  const Rect target = picture_target(box, *image, env.scale);
  // The clips below are bounded by save/restore so they do not affect siblings.
  p.save();
  if (n.style.radius.any()) {
    // The rounded border shape and the content box are both intersected into the clip, so an
    // oversized picture stays inside each.
    p.setClipPath(rounded_rect_path(n.bounds, n.style.radius), Qt::IntersectClip);
  }
  p.setClipRect(to_qrect(box), Qt::IntersectClip);
  p.drawImage(to_qrect(target), *image);
  p.restore();
}

// Text and images paint into the content box. Custom elements get prepaint before paint, both with
// the full bounds, and paint runs inside save/restore so painter changes they make do not leak.
// Box and View have no content of their own.
void paint_content(QPainter& p, Node& n, PaintEnv& env, const Rect& clip) {
  switch (n.kind) {
    case NodeKind::Text: env.text.paint(p, n.text, n.text_style, n.content_box()); break;
    case NodeKind::Image: paint_image(p, n, env, clip); break;
    case NodeKind::Custom:
      if (n.custom) {
        n.custom->prepaint(n.bounds, env.window, env.app);
        PaintContext cx{p, env.window, env.app, env.text, n.text_style};
        p.save();
        n.custom->paint(n.bounds, cx);
        p.restore();
      }
      break;
    case NodeKind::Box:
    case NodeKind::View: break;
  }
}

// Shadows are tested against their own extent because they reach past the bounds. They are drawn
// last-to-first, so the first listed shadow ends up on top. Each shadow image is fetched by size,
// fitted corners, shadow and scale, then placed at the bounds origin plus its image offset.
void paint_self_and_children(QPainter& p, Node& n, PaintEnv& env, const Rect& clip) {
  const Style& s = n.style;
  if (!s.shadows.empty() && shadow_extent(n).intersects(clip)) {
    for (auto it = s.shadows.rbegin(); it != s.shadows.rend(); ++it) {
      const QImage& shadow = env.shadows.get(n.bounds.size(), fit_corners(s.radius, n.bounds.size()), *it, env.scale);
      Point origin = shadow_image_origin(*it);
      p.drawImage(QPointF(static_cast<qreal>(n.bounds.x + origin.x), static_cast<qreal>(n.bounds.y + origin.y)), shadow);
    }
  }
  // Children are painted even when this box is out of the clip, since their own extents may lie
  // inside it; paint_node tests each one.
  const bool shown = n.bounds.intersects(clip);
  if (shown) {
    if (s.background && !s.background->transparent()) {
      if (s.radius.any()) {
        p.fillPath(rounded_rect_path(n.bounds, s.radius), to_qcolor(*s.background));
      } else {
        p.fillRect(to_qrect(n.bounds), to_qcolor(*s.background));
      }
    }
    paint_content(p, n, env, clip);
  }
  paint_children(p, n, env, clip);
  // Scrollbars need the same id and vertical-scrolling conditions as scrollbars_of; the window
  // decides whether they show and which thumb uses the active colour.
  if (shown && s.scrolls_y() && !n.id.empty()) {
    const Window::ScrollbarLook look = env.window.scrollbar_look(n);
    if (look.shown) paint_scrollbars(p, scrollbars_of(n), scrollbar_colors_of(n), look.x_active, look.y_active);
  }
  // The border comes last, over the content and the children at the border
  // box: a look that adds a border while the layout stays (a drop edge on a
  // tile its photo fills) is never hidden by what the element holds.
  if (shown) paint_border(p, n);
}

// An empty child list returns before any save. When the element clips, the padding box limits the
// clip, except that an axis with visible overflow keeps the incoming clip's extent on that axis.
// If nothing remains, no child is painted.
void paint_children(QPainter& p, Node& n, PaintEnv& env, const Rect& clip) {
  const Style& s = n.style;
  if (n.children.empty()) return;
  Rect child_clip = clip;
  const bool clips = s.clips();
  if (clips) {
    Rect inner = n.padding_box();
    if (s.overflow_x == Overflow::Visible) inner.x = clip.x, inner.width = clip.width;
    if (s.overflow_y == Overflow::Visible) inner.y = clip.y, inner.height = clip.height;
    child_clip = clip.intersected(inner);
    if (child_clip.empty()) return;
    p.save();
    if (s.radius.any()) {
      const auto& w = s.border_widths;
      // Inner radii follow the same rule as the solid border's, here taken from the unfitted style
      // radii.
      Corners inner_radius{std::max(0.0f, s.radius.top_left - std::max(w.top, w.left)),
                           std::max(0.0f, s.radius.top_right - std::max(w.top, w.right)),
                           std::max(0.0f, s.radius.bottom_right - std::max(w.bottom, w.right)),
                           std::max(0.0f, s.radius.bottom_left - std::max(w.bottom, w.left))};
      p.setClipPath(rounded_rect_path(n.padding_box(), inner_radius), Qt::IntersectClip);
    } else {
      p.setClipRect(to_qrect(child_clip), Qt::IntersectClip);
    }
  }
  // Children paint in list order, so later ones cover earlier ones; each gets the narrowed clip
  // for its own culling.
  for (auto& child : n.children) paint_node(p, *child, env, child_clip);
  if (clips) p.restore();
}

// Display none, zero or negative opacity, or a visual extent outside the clip paints nothing.
// Deferred layout is completed only for nodes that reach this point.
void paint_node(QPainter& p, Node& n, PaintEnv& env, const Rect& clip) {
  const Style& s = n.style;
  if (s.display == Display::None || s.opacity <= 0 || !n.visual_extent.intersects(clip)) return;
  if (n.layout_deferred) env.layout.complete(n);
  if (s.opacity >= 1) {
    paint_self_and_children(p, n, env, clip);
    return;
  }
  // Group opacity: paint the subtree into a layer, then blend it once, so
  // overlapping children do not show through each other.
  Rect area = n.visual_extent.intersected(clip);
  if (area.empty()) return;
  float left = std::floor(area.x), top = std::floor(area.y);
  int w = static_cast<int>(std::ceil((area.right() - left) * env.scale));
  int h = static_cast<int>(std::ceil((area.bottom() - top) * env.scale));
  if (w <= 0 || h <= 0) return;
  QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
  // With the pixel ratio set, the layer is addressed in logical units like the window; the
  // translation below moves the node's coordinates so that (left, top) becomes the layer's origin.
  layer.setDevicePixelRatio(static_cast<qreal>(env.scale));
  // The layer must start fully transparent so that only what the subtree paints is blended.
  layer.fill(Qt::transparent);
  {
    QPainter lp(&layer);
    // Copies the outer hints and clears the pen, matching paint_tree's setup.
    lp.setRenderHints(p.renderHints());
    lp.setPen(Qt::NoPen);
    lp.translate(static_cast<qreal>(-left), static_cast<qreal>(-top));
    paint_self_and_children(lp, n, env, area);
  }
  p.save();
  // Multiplying keeps nested groups compounding: 0.5 inside 0.5 blends at 0.25.
  p.setOpacity(p.opacity() * static_cast<qreal>(s.opacity));
  p.drawImage(QPointF(static_cast<qreal>(left), static_cast<qreal>(top)), layer);
  p.restore();
}

}  // namespace

// The pen is cleared once here; the painting code fills shapes rather than stroking them, apart
// from dashed borders.
void paint_tree(QPainter& painter, Node& root, PaintEnv& env, const Rect& clip) {
  painter.setPen(Qt::NoPen);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  paint_node(painter, root, env, clip);
}

// Uses the const peek on the cache rather than get. Returns an empty rectangle when the box is
// empty or no picture is available, and cuts an oversized picture to the content box, as
// paint_image's clip does.
Rect drawn_picture(const Node& n, const ImageCache& images, float scale) {
  const Rect box = n.content_box();
  if (box.empty()) return {};
  const QImage* image = images.peek(n.text, device_box(box, scale), n.fit);
  if (!image) return {};
  return picture_target(box, *image, scale).intersected(box);
}

}  // namespace tovani::ui
