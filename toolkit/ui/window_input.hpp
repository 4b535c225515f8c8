#pragma once
// Input dispatch of one window: pointer events with hit testing, clicks and
// click counts, drag and drop, keys through the key map, input methods.
#include <QEvent>
#include <QPainter>
#include <QVariant>
#include <optional>
#include <typeindex>

#include "ui/input_events.hpp"

namespace tovani::ui {

class Window;
struct PaintEnv;

class WindowInput {
 public:
  explicit WindowInput(Window& window);
  ~WindowInput();

  bool handle_qt_event(QEvent* event);
  QVariant input_method_query(Qt::InputMethodQuery query);

  // The payload type of the drag under way, if any.
  const std::type_index* drag_payload_type() const;
  // Draws what floats above the tree (the drag ghost).
  void paint_overlay(QPainter& painter, PaintEnv& env);

 private:
  Window& window_;
};

}  // namespace tovani::ui
