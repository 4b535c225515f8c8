#include "ui/window_input.hpp"

#include "ui/window.hpp"

namespace tovani::ui {

WindowInput::WindowInput(Window& window) : window_(window) {}
WindowInput::~WindowInput() = default;

bool WindowInput::handle_qt_event(QEvent* event) {
  (void)event;
  return false;
}

QVariant WindowInput::input_method_query(Qt::InputMethodQuery query) {
  (void)query;
  return {};
}

const std::type_index* WindowInput::drag_payload_type() const { return nullptr; }

void WindowInput::paint_overlay(QPainter& painter, PaintEnv& env) {
  (void)painter, (void)env;
}

}  // namespace tovani::ui
