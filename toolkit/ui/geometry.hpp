#pragma once
// Plain geometry in logical pixels. Window coordinates grow right and down
// from the window's top-left corner.
#include <algorithm>
#include <cmath>

namespace tovani::ui {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float left() const { return x; }
  float top() const { return y; }
  float right() const { return x + width; }
  float bottom() const { return y + height; }
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  bool empty() const { return width <= 0 || height <= 0; }
  // Edges included on the left and top only, so adjacent rectangles never
  // both contain a point on their shared edge.
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
  bool intersects(const Rect& o) const {
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  Rect intersected(const Rect& o) const {
    float l = std::max(x, o.x), t = std::max(y, o.y);
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {l, t, std::max(0.0f, r - l), std::max(0.0f, b - t)};
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  Rect united(const Rect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    float l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
  }
  Rect translated(float dx, float dy) const { return {x + dx, y + dy, width, height}; }
  Rect inset(float top_, float right_, float bottom_, float left_) const {
    return {x + left_, y + top_, std::max(0.0f, width - left_ - right_), std::max(0.0f, height - top_ - bottom_)};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

template <class T>
struct Edges {
  T top{};
  T right{};
  T bottom{};
  T left{};
  friend bool operator==(const Edges&, const Edges&) = default;
};

struct Corners {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;
  bool any() const { return top_left > 0 || top_right > 0 || bottom_right > 0 || bottom_left > 0; }
  friend bool operator==(const Corners&, const Corners&) = default;
};

}  // namespace tovani::ui
