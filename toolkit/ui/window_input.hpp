#pragma once
// Input dispatch of one window, over the last painted frame: pointer events
// with hit testing, clicks with click counts and stop-propagation, capture of
// moves while a button is held, wheel scrolling, drag and drop with a ghost,
// focus on press, keys through the key map, and the platform's input
// methods. Qt events are converted and go through the same entry points that
// the test simulators call.
#include <QEvent>
#include <QPainter>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "ui/any_view.hpp"
#include "ui/input_events.hpp"
#include "ui/input_handler.hpp"
#include "ui/node.hpp"
#include "ui/scrollbar.hpp"

class QInputMethodEvent;
class QKeyEvent;

namespace tovani::ui {

class Window;
class LayoutEngine;
struct PaintEnv;

// One input-method update, in the platform's terms (UTF-16 code units).
struct ImeEvent {
  std::string commit;            // text to insert for good
  std::string preedit;           // text under composition (marked)
  std::optional<Utf16Range> preedit_selection;  // within the preedit
  long replacement_start = 0;    // relative to the cursor
  long replacement_length = 0;
};

class WindowInput {
 public:
  // Pointer travel (px) that turns a press on a drag source into a drag.
  static constexpr float kDragThreshold = 3;
  // Presses closer than this in time and space count as one multi-click.
  static constexpr std::chrono::milliseconds kMultiClickInterval{400};
  static constexpr float kMultiClickDistance = 4;

  explicit WindowInput(Window& window);
  ~WindowInput();

  bool handle_qt_event(QEvent* event);
  QVariant input_method_query(Qt::InputMethodQuery query);

  // Entry points shared by Qt events and simulators. A click count of 0
  // is worked out from the time and place of earlier presses. Presses,
  // clicks and drags are the primary (left) button's; the other buttons
  // reach only listeners registered for them by name.
  void mouse_down(MouseDownEvent event);
  void mouse_up(MouseUpEvent event);
  void mouse_move(MouseMoveEvent event);
  void mouse_exit();
  void scroll_wheel(const ScrollWheelEvent& event);
  // True when a binding, a listener or text input took the keystroke.
  bool key_down(const KeyDownEvent& event);
  void input_method(const ImeEvent& event);

  // A scroll bar's thumb held by the pointer: the container's key, the bar
  // as pressed, and where along the thumb it was grabbed.
  struct ThumbDrag {
    std::string key;
    ScrollbarGeometry bar;
    float grab = 0;
  };
  const ThumbDrag* thumb_drag() const { return thumb_drag_ ? &*thumb_drag_ : nullptr; }

  // The drag under way.
  bool dragging() const { return drag_ != nullptr; }
  const std::type_index* drag_payload_type() const;
  Node* ghost_root() const;
  // Draws what floats above the tree (the drag ghost).
  void paint_overlay(QPainter& painter, PaintEnv& env);

  static Keystroke keystroke_from_qt(const QKeyEvent& event);

 private:
  struct Drag;
  std::vector<Node*> hits_at(Point p) const;
  void focus_on_press(const std::vector<Node*>& hits);
  void start_drag(Point position);
  void finish_drag(Point position);
  void refresh_hover(Point position);
  int count_clicks(const MouseDownEvent& event);
  // A press on a scroll bar takes its thumb; true when it did.
  bool press_scrollbar(Point position, const std::vector<Node*>& hits);
  void move_thumb(Point position);
  void other_button_down(const MouseDownEvent& event);
  void other_button_up(const MouseUpEvent& event);
  // Runs, innermost hit first until one stops propagation, the listeners in
  // `listeners` of each hit that name the event's button.
  template <typename Event, typename Listeners>
  void send_to_button_listeners(const Event& event, Listeners Interactivity::*listeners);

  // An element a press armed for a click: its key across frames and where
  // it was drawn when pressed.
  struct ClickCandidate {
    std::string key;
    Rect pressed_area;
  };
  // The element the last frame draws under `key`, looked for among `hits`
  // (the elements under the pointer) first.
  Node* node_with_key(const std::string& key, const std::vector<Node*>& hits) const;

  Window& window_;
  std::vector<ClickCandidate> click_candidates_;  // top-most first
  std::vector<std::string> pressed_;           // every element under the press
  std::optional<MouseButton> pressed_button_;
  std::optional<Point> press_position_;
  std::string drag_source_key_;
  std::vector<std::string> hovered_keys_;
  std::string hovered_bar_;  // the scroll bar under the pointer: "<container key>/<axis>"
  // Multi-click detection.
  std::optional<Point> last_press_position_;
  std::chrono::nanoseconds last_press_time_{0};
  int last_click_count_ = 0;
  std::unique_ptr<Drag> drag_;
  std::optional<ThumbDrag> thumb_drag_;
  std::unique_ptr<LayoutEngine> ghost_layout_;
};

// A stable name for an element across frames: its id, or its position among
// its parent's children, joined up to the root.
std::string element_key(const Node& node);

}  // namespace tovani::ui
