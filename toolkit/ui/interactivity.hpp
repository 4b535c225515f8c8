#pragma once
// What an element does besides being drawn: looks that apply by state,
// pointer and key handlers, drag sources and drop targets, focus tracking.
// Elements without any of it take no pointer hits.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "ui/action.hpp"
#include "ui/any_view.hpp"
#include "ui/focus.hpp"
#include "ui/input_events.hpp"
#include "ui/styled.hpp"

namespace tovani::ui {

using LookFn = std::function<void(StyleBuilder&)>;

enum class DispatchPhase : unsigned char { Capture, Bubble };

struct DragOverLook {
  std::type_index type;
  LookFn apply;
};

// Listeners without a button are the primary button's.
struct MouseDownListener {
  std::optional<MouseButton> button;
  std::function<void(const MouseDownEvent&, Window&, App&)> fn;
};
struct MouseUpListener {
  std::optional<MouseButton> button;
  bool outside = false;  // fires for a release anywhere but over the element
  std::function<void(const MouseUpEvent&, Window&, App&)> fn;
};
using MouseMoveFn = std::function<void(const MouseMoveEvent&, Window&, App&)>;
using ClickFn = std::function<void(const ClickEvent&, Window&, App&)>;
using ScrollFn = std::function<void(const ScrollWheelEvent&, Window&, App&)>;
using KeyDownFn = std::function<void(const KeyDownEvent&, Window&, App&)>;

struct ActionListener {
  std::type_index type;
  std::function<void(const Action&, Window&, App&)> fn;
};

struct DragSource {
  std::type_index type;
  std::shared_ptr<const void> payload;
  // Builds the ghost drawn under the pointer; `offset` is where inside the
  // element the pointer grabbed it.
  std::function<AnyView(Point offset, Window&, App&)> ghost;
};

struct DropTarget {
  std::type_index type;
  std::function<void(const void* payload, Window&, App&)> fn;
};

struct Interactivity {
  LookFn hover_look;
  std::string group;  // hover group name this element defines
  std::string group_hover_name;
  LookFn group_hover_look;
  std::vector<DragOverLook> drag_over_looks;
  bool occlude = false;  // blocks the pointer for everything beneath
  // Non-empty: the nearest scroll container scrolls this element into view
  // for each new key and after the layout moved it (see
  // Interactive::bring_into_view).
  std::string bring_into_view_key;

  std::vector<MouseDownListener> mouse_down;
  std::vector<MouseUpListener> mouse_up;
  std::vector<MouseMoveFn> mouse_move;
  std::vector<ClickFn> click;
  std::vector<ScrollFn> scroll_wheel;
  std::optional<DragSource> drag;
  std::vector<DropTarget> drops;

  std::optional<FocusHandle> tracked_focus;
  std::string key_context;
  std::vector<ActionListener> actions;
  std::vector<KeyDownFn> key_down;

  // Whether the element takes pointer hits at all.
  bool wants_pointer() const {
    return occlude || hover_look || !group.empty() || group_hover_look || !drag_over_looks.empty() ||
           !mouse_down.empty() || !mouse_up.empty() || !mouse_move.empty() || !click.empty() ||
           !scroll_wheel.empty() || drag || !drops.empty() || tracked_focus;
  }
};

}  // namespace tovani::ui
