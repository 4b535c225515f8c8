#pragma once
// Custom elements lay out as a leaf box whose style they choose, and paint
// themselves. The frame calls request_layout, then prepaint (bounds known),
// then paint, once each per frame.
#include "ui/geometry.hpp"
#include "ui/style.hpp"

class QPainter;

namespace tovani::ui {

class App;
class Window;
class TextSystem;

struct PaintContext {
  QPainter& painter;
  Window& window;
  App& app;
  TextSystem& text_system;
  ResolvedText text;  // the element's inherited text style
};

class CustomElement {
 public:
  virtual ~CustomElement() = default;
  // Fills the leaf's style (size, margins); called before layout.
  virtual void request_layout(Style& style, Window& window, App& app) = 0;
  virtual void prepaint(const Rect& bounds, Window& window, App& app) {
    (void)bounds, (void)window, (void)app;
  }
  virtual void paint(const Rect& bounds, PaintContext& cx) = 0;
};

}  // namespace tovani::ui
