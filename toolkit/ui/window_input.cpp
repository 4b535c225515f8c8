/*
 * Translates Qt events into the toolkit's pointer, wheel, key and input-method events, and
 * dispatches them to listeners on the last frame's nodes. handle_qt_event is the entry point. Each
 * handler hit-tests through the window and runs listeners inside an app update, setting the
 * window's propagate_ flag to true before and after, so stop_propagation affects only the current
 * dispatch. The tree is rebuilt every frame, so elements are remembered across events by
 * element_key strings rather than pointers: a press records keys, and the release finds the nodes
 * again by those keys. Thumb-drag and payload-drag state lives here between press and release, and
 * the drag ghost is painted over each frame.
 */
#include "ui/window_input.hpp"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/app.hpp"
#include "ui/interactivity.hpp"
#include "ui/keymap.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/window.hpp"

namespace tovani::ui {

// State of a payload drag: the payload and its type, the ghost view, the press offset from the
// source's top-left corner, the current pointer, and the ghost tree last painted, which find() can
// search.
struct WindowInput::Drag {
  std::type_index type;
  std::shared_ptr<const void> payload;
  AnyView ghost;
  Point offset;
  Point position;
  std::unique_ptr<Node> ghost_tree;
};

namespace {

std::string key_segment(const Node& n) {
  // Nodes with an id use "#" plus the id key, anonymous nodes use their child index, and a root
  // without an id gives an empty segment. "?" stands for a node that its parent does not list.
  if (!n.id.empty()) return "#" + n.id.key();
  if (!n.parent) return "";
  const auto& siblings = n.parent->children;
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == &n) return std::to_string(i);
  }
  return "?";
}

bool contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

Modifiers modifiers_from_qt(Qt::KeyboardModifiers m) {
  Modifiers out;
  out.shift = m.testFlag(Qt::ShiftModifier);
  out.control = m.testFlag(Qt::ControlModifier);
  out.alt = m.testFlag(Qt::AltModifier);
  out.platform = m.testFlag(Qt::MetaModifier);
  return out;
}

std::optional<MouseButton> button_from_qt(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return std::nullopt;
  }
}

Point point_from_qt(QPointF p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }

// A key-context predicate: names that must all be on the focus path; a
// name written "!name" must not be.
bool context_matches(const std::string& predicate, const std::vector<std::string>& contexts) {
  std::size_t at = 0;
  while (at < predicate.size()) {
    std::size_t end = predicate.find(' ', at);
    if (end == std::string::npos) end = predicate.size();
    std::string term = predicate.substr(at, end - at);
    at = end + 1;
    // Terms are split on single spaces, and "&&" is only a separator. Example: "Editor && !Menu"
    // with contexts {Editor}: Editor is present and not negated; Menu is absent and negated, so
    // the predicate matches. An empty predicate matches everything.
    if (term.empty() || term == "&&") continue;
    bool negated = term[0] == '!';
    if (negated) term.erase(0, 1);
    bool present = std::find(contexts.begin(), contexts.end(), term) != contexts.end();
    if (present == negated) return false;
  }
  return true;
}

bool binding_matches(const Keystroke& binding, const Keystroke& typed) {
  // Modifiers must match exactly, so a binding without shift does not fire for shift plus the same
  // key.
  return binding.key == typed.key && binding.modifiers == typed.modifiers;
}

}  // namespace

// Fills `path` with the element tracking `focus` and its ancestors,
// innermost first.
bool find_focus_path(Node& n, FocusId focus, std::vector<Node*>& path) {
  // The path is filled on the way back up, so the focused element comes first and the root last.
  // Hidden subtrees are skipped.
  if (n.interactivity && n.interactivity->tracked_focus && n.interactivity->tracked_focus->id() == focus) {
    path.push_back(&n);
    return true;
  }
  for (auto& child : n.children) {
    if (child->style.display != Display::None && find_focus_path(*child, focus, path)) {
      path.push_back(&n);
      return true;
    }
  }
  return false;
}

std::string element_key(const Node& node) {
  std::string key;
  // The key is built from the node up to the root. Example: a root without an id holds, at index
  // 0, a node with id key "list", which holds the node at index 2: the segments "2", "#list" and
  // "" give "/#list/2".
  for (const Node* n = &node; n; n = n->parent) {
    std::string segment = key_segment(*n);
    key = key.empty() ? segment : segment + "/" + key;
    if (!n->id.empty() && !n->parent) break;
  }
  return key;
}

WindowInput::WindowInput(Window& window) : window_(window) {}
WindowInput::~WindowInput() = default;

std::vector<Node*> WindowInput::hits_at(Point p) const { return window_.hit_test(p); }

// ------------------------------------------------------------------ pointer

int WindowInput::count_clicks(const MouseDownEvent& event) {
  // A press continues the series when it comes within kMultiClickInterval of the last press and
  // within kMultiClickDistance on each axis. Otherwise the count restarts at 1.
  const auto now = window_.app().clock().now();
  bool continues = last_press_position_ && now - last_press_time_ <= kMultiClickInterval &&
                   std::fabs(last_press_position_->x - event.position.x) <= kMultiClickDistance &&
                   std::fabs(last_press_position_->y - event.position.y) <= kMultiClickDistance;
  last_click_count_ = continues ? last_click_count_ + 1 : 1;
  last_press_time_ = now;
  last_press_position_ = event.position;
  return last_click_count_;
}

void WindowInput::focus_on_press(const std::vector<Node*>& hits) {
  if (hits.empty()) return;
  // Only the top-most hit's ancestor chain is searched. The nearest node on it that tracks a focus
  // handle, the hit itself included, takes focus, and a press with no such node leaves focus as it
  // was.
  for (const Node* n = hits.front(); n; n = n->parent) {
    if (n->interactivity && n->interactivity->tracked_focus) {
      window_.focus(*n->interactivity->tracked_focus);
      return;
    }
  }
}

void WindowInput::mouse_down(MouseDownEvent event) {
  if (event.button != MouseButton::Left) {
    other_button_down(event);
    return;
  }
  std::vector<Node*> hits = hits_at(event.position);
  // A press on a scrollbar is consumed whole: no focus change, click count or listeners.
  if (press_scrollbar(event.position, hits)) {
    window_.mouse_position_ = event.position;
    window_.refresh();
    return;
  }
  // Qt presses arrive with a count of 0 and are counted here. A count supplied by the caller is
  // kept and recorded, so the next press continues the series from it.
  if (event.click_count <= 0) {
    event.click_count = count_clicks(event);
  } else {
    last_click_count_ = event.click_count;
    last_press_time_ = window_.app().clock().now();
    last_press_position_ = event.position;
  }
  window_.mouse_position_ = event.position;
  pressed_button_ = event.button;
  press_position_ = event.position;
  click_candidates_.clear();
  pressed_.clear();
  drag_source_key_.clear();
  window_.app_.update([&](App& app) {
    focus_on_press(hits);
    window_.propagate_ = true;
    // Every interactive hit is recorded as pressed and can become the drag source, even after
    // propagation stops, so later moves and drags still reach it. Only click candidates and
    // mouse_down listeners stop with propagation.
    for (Node* n : hits) {
      if (!n->interactivity) continue;
      Interactivity& i = *n->interactivity;
      std::string key = element_key(*n);
      pressed_.push_back(key);
      if (i.drag && drag_source_key_.empty()) drag_source_key_ = key;
      if (!window_.propagate_) continue;
      // The hit area is saved as it was at the press, for the release test in mouse_up.
      if (!i.click.empty()) click_candidates_.push_back({key, window_.hit_area(*n)});
      for (const auto& l : i.mouse_down) {
        if (l.button.value_or(MouseButton::Left) == event.button) l.fn(event, window_, app);
      }
    }
    window_.propagate_ = true;
  });
}

bool WindowInput::press_scrollbar(Point position, const std::vector<Node*>& hits) {
  // The top-most scroll container under the pointer whose bar is there,
  // unless something that is not its content lies above it (a popover).
  for (std::size_t at = 0; at < hits.size(); ++at) {
    Node* n = hits[at];
    if (!n->style.scrolls_y()) continue;
    // The container counts as covered when some hit above it is not among its descendants. A
    // covered container returns false at once, and containers further down are not tried.
    const bool covered = std::any_of(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(at), [&](const Node* above) {
      for (const Node* p = above->parent; p; p = p->parent) {
        if (p == n) return false;
      }
      return true;
    });
    if (covered) return false;
    const Scrollbars bars = scrollbars_of(*n);
    // The vertical bar is checked first, so where both grips contain the pointer the y bar is
    // taken.
    for (const auto* bar : {&bars.y, &bars.x}) {
      if (!*bar || !(*bar)->grip.contains(position)) continue;
      const ScrollbarGeometry& b = **bar;
      const float at_pointer = along(b.axis, position);
      // On the thumb it is held where it was taken; on the track it jumps
      // to centre on the pointer first.
      const bool on_thumb =
          at_pointer >= start_of(b.axis, b.thumb) && at_pointer < start_of(b.axis, b.thumb) + length_of(b.axis, b.thumb);
      // Example: a thumb spanning 100..140 on y. Pressing at 110 gives grab 10, so the thumb keeps
      // its place under the pointer. Pressing the track at 300 gives grab 20, so the thumb centres
      // on the pointer.
      const float grab = on_thumb ? at_pointer - start_of(b.axis, b.thumb) : length_of(b.axis, b.thumb) / 2;
      thumb_drag_ = ThumbDrag{n->id.key(), b, grab};
      // Applied once at the press, so a press on the track jumps at once.
      move_thumb(position);
      return true;
    }
  }
  return false;
}

void WindowInput::move_thumb(Point position) {
  const ThumbDrag& t = *thumb_drag_;
  // The axis not being dragged keeps its stored offset. offset_for_thumb turns the thumb start
  // (pointer minus grab) into a scroll offset.
  Point offset = window_.scroll_.get(t.key);
  const float along_axis = offset_for_thumb(t.bar, along(t.bar.axis, position) - t.grab);
  if (t.bar.axis == ScrollAxis::Y) {
    offset.y = along_axis;
  } else {
    offset.x = along_axis;
  }
  window_.scroll_by_user(t.key, offset);
}

void WindowInput::mouse_move(MouseMoveEvent event) {
  // While a thumb is dragged, moves only drive the thumb: no listeners, drag start or hover
  // update.
  if (thumb_drag_) {
    window_.mouse_position_ = event.position;
    move_thumb(event.position);
    return;
  }
  window_.mouse_position_ = event.position;
  // A drag starts once the pointer is kDragThreshold away from the press in straight-line
  // distance; a move of 3 by 4 counts as 5.
  if (pressed_button_ == MouseButton::Left && !drag_ && !drag_source_key_.empty() && press_position_) {
    float dx = event.position.x - press_position_->x, dy = event.position.y - press_position_->y;
    if (std::sqrt(dx * dx + dy * dy) >= kDragThreshold) start_drag(event.position);
  }
  if (drag_) drag_->position = event.position;
  std::vector<Node*> hits = hits_at(event.position);
  window_.app_.update([&](App& app) {
    window_.propagate_ = true;
    // Moves go to the elements under the pointer and, while a button is
    // held, to the elements the press landed on.
    std::vector<Node*> targets = hits;
    if (pressed_button_) {
      // Pressed elements not under the pointer are found among this frame's hitboxes by key and
      // are appended after the hits, in paint order.
      for (const Hitbox& h : window_.hitboxes_) {
        if (h.node->interactivity && std::find(targets.begin(), targets.end(), h.node) == targets.end() &&
            contains(pressed_, element_key(*h.node))) {
          targets.push_back(h.node);
        }
      }
    }
    for (Node* n : targets) {
      if (!window_.propagate_) break;
      if (!n->interactivity) continue;
      for (const auto& fn : n->interactivity->mouse_move) fn(event, window_, app);
    }
    window_.propagate_ = true;
  });
  refresh_hover(event.position);
}

// Presses of the other buttons reach only the listeners that name their
// button: they never focus, click, drag, or end what the primary button
// started.
template <typename Event, typename Listeners>
void WindowInput::send_to_button_listeners(const Event& event, Listeners Interactivity::*listeners) {
  window_.mouse_position_ = event.position;
  std::vector<Node*> hits = hits_at(event.position);
  window_.app_.update([&](App& app) {
    window_.propagate_ = true;
    for (Node* n : hits) {
      if (!window_.propagate_) break;
      if (!n->interactivity) continue;
      for (const auto& l : (*n->interactivity).*listeners) {
        if (l.button != event.button) continue;
        // Only listener types that have an outside field are checked for it, and outside listeners
        // never receive these presses.
        if constexpr (requires { l.outside; }) {
          if (l.outside) continue;
        }
        l.fn(event, window_, app);
      }
    }
    window_.propagate_ = true;
  });
}

void WindowInput::other_button_down(const MouseDownEvent& event) {
  send_to_button_listeners(event, &Interactivity::mouse_down);
}

void WindowInput::other_button_up(const MouseUpEvent& event) { send_to_button_listeners(event, &Interactivity::mouse_up); }

void WindowInput::mouse_up(MouseUpEvent event) {
  if (event.button != MouseButton::Left) {
    other_button_up(event);
    return;
  }
  window_.mouse_position_ = event.position;
  // Ending a thumb drag consumes the whole release: no listeners and no click.
  if (thumb_drag_) {
    thumb_drag_.reset();
    refresh_hover(event.position);
    window_.refresh();
    return;
  }
  // Qt releases carry 0, so they take the count of the current press series, at least 1.
  if (event.click_count <= 0) event.click_count = std::max(1, last_click_count_);
  std::vector<Node*> hits = hits_at(event.position);
  // Read before the update because finish_drag clears drag_.
  const bool was_dragging = drag_ != nullptr;
  window_.app_.update([&](App& app) {
    window_.propagate_ = true;
    for (Node* n : hits) {
      if (!window_.propagate_) break;
      if (!n->interactivity) continue;
      for (const auto& l : n->interactivity->mouse_up) {
        if (!l.outside && l.button.value_or(MouseButton::Left) == event.button) l.fn(event, window_, app);
      }
    }
    window_.propagate_ = true;
    // Outside listeners run on every interactive element not under the pointer, in paint order,
    // whether or not a listener above stopped propagation.
    for (const Hitbox& h : window_.hitboxes_) {
      if (!h.node->interactivity || std::find(hits.begin(), hits.end(), h.node) != hits.end()) continue;
      for (const auto& l : h.node->interactivity->mouse_up) {
        if (l.outside && l.button.value_or(MouseButton::Left) == event.button) l.fn(event, window_, app);
      }
    }
    if (was_dragging) {
      finish_drag(event.position);
    } else if (pressed_button_) {
      // A click goes to the elements the press armed, top-most first, each
      // drawn by this frame under the same key and released upon.
      ClickEvent click{event.button, event.position, event.modifiers, event.click_count};
      window_.propagate_ = true;
      for (const ClickCandidate& candidate : click_candidates_) {
        if (!window_.propagate_) break;
        // Finds the armed element again by key, preferring the current hits. An element that this
        // frame no longer draws is skipped.
        Node* n = node_with_key(candidate.key, hits);
        if (!n || !n->interactivity) continue;
        // Released on the element as it is drawn now, or as it was drawn
        // under the press: a press that moves things (a title it commits
        // lengthens its tab and pushes the next one aside) must not take
        // the click from the element the user pressed.
        const bool released_on = candidate.pressed_area.contains(event.position) ||
                                 std::find(hits.begin(), hits.end(), n) != hits.end();
        if (!released_on) continue;
        for (const auto& fn : n->interactivity->click) fn(click, window_, app);
      }
      window_.propagate_ = true;
    }
  });
  // Press state is cleared after every primary release, whether it ended a drag, a click or
  // neither.
  pressed_button_.reset();
  press_position_.reset();
  click_candidates_.clear();
  pressed_.clear();
  drag_source_key_.clear();
  refresh_hover(event.position);
}

Node* WindowInput::node_with_key(const std::string& key, const std::vector<Node*>& hits) const {
  // The hits are searched first and then every hitbox of this frame; nullptr when no drawn element
  // has the key.
  for (Node* n : hits) {
    if (element_key(*n) == key) return n;
  }
  for (const Hitbox& h : window_.hitboxes_) {
    if (element_key(*h.node) == key) return h.node;
  }
  return nullptr;
}

void WindowInput::mouse_exit() {
  // Forgetting the pointer makes the next frame compute no hover and no hovered bar.
  window_.mouse_position_.reset();
  hovered_keys_.clear();
  hovered_bar_.clear();
  window_.refresh();
}

void WindowInput::refresh_hover(Point position) {
  std::vector<std::string> keys;
  const std::vector<Node*> hits = hits_at(position);
  for (Node* n : hits) keys.push_back(element_key(*n));
  // A bar lights up under the pointer, within a container already hovered.
  std::string on_bar;
  for (Node* n : hits) {
    if (!n->style.scrolls_y()) continue;
    const Scrollbars bars = scrollbars_of(*n);
    // The bar key is the container's id key plus "/y" or "/x". The x grip is tested second, so it
    // wins when both contain the pointer, and the search stops at the first container with a bar
    // under the pointer.
    if (bars.y && bars.y->grip.contains(position)) on_bar = n->id.key() + "/y";
    if (bars.x && bars.x->grip.contains(position)) on_bar = n->id.key() + "/x";
    if (!on_bar.empty()) break;
  }
  if (on_bar != hovered_bar_) {
    hovered_bar_ = std::move(on_bar);
    window_.refresh();
  }
  // A frame is requested only when the hovered keys or the bar change, or always during a payload
  // drag so that the ghost follows the pointer.
  if (keys != hovered_keys_ || drag_) {
    hovered_keys_ = std::move(keys);
    window_.refresh();
  }
}

void WindowInput::scroll_wheel(const ScrollWheelEvent& event) {
  window_.mouse_position_ = event.position;
  std::vector<Node*> hits = hits_at(event.position);
  window_.app_.update([&](App& app) {
    window_.propagate_ = true;
    for (Node* n : hits) {
      if (!window_.propagate_) break;
      if (n->interactivity) {
        for (const auto& fn : n->interactivity->scroll_wheel) fn(event, window_, app);
      }
    }
    // If a listener stopped propagation, nothing scrolls.
    bool stopped = !window_.propagate_;
    window_.propagate_ = true;
    if (stopped) return;
    // Only the top-most scroll container under the pointer is considered. If it has no id, nothing
    // scrolls, even when an outer container has one.
    for (Node* n : hits) {
      const Style& s = n->style;
      if (!s.scrolls_x() && !s.scrolls_y()) continue;
      if (n->id.empty()) return;  // offsets are kept by id; an anonymous container cannot keep one
      Point delta = event.delta;
      // A vertical wheel scrolls a container that only scrolls sideways.
      if (s.scrolls_x() && !s.scrolls_y() && delta.x == 0) delta = {delta.y, 0};
      Rect content = n->content_box();
      Point offset = n->scroll_offset;
      if (s.scrolls_x()) {
        // Clamped to [0, extent - visible]. Example: extent 1000, content width 400 and offset 550
        // plus a delta of 100 gives 600.
        offset.x = std::clamp(offset.x + delta.x, 0.0f, std::max(0.0f, n->scroll_extent.width - content.width));
      }
      if (s.scrolls_y()) {
        offset.y = std::clamp(offset.y + delta.y, 0.0f, std::max(0.0f, n->scroll_extent.height - content.height));
      }
      window_.scroll_by_user(n->id.key(), offset);
      return;
    }
  });
}

// -------------------------------------------------------------------- drag

void WindowInput::start_drag(Point position) {
  Node* source = nullptr;
  // The source is found again by key among this frame's hitboxes, and the last match in paint
  // order is kept. If it is no longer drawn, no drag starts.
  for (const Hitbox& h : window_.hitboxes_) {
    if (h.node->interactivity && h.node->interactivity->drag && element_key(*h.node) == drag_source_key_) source = h.node;
  }
  if (!source || !press_position_) return;
  const DragSource& d = *source->interactivity->drag;
  // Where the press landed inside the source: a press at 130,60 on a source at 100,50 gives 30,10,
  // so the ghost keeps that grip.
  Point offset{press_position_->x - source->bounds.x, press_position_->y - source->bounds.y};
  auto drag = std::make_unique<Drag>(Drag{d.type, d.payload, {}, offset, position, nullptr});
  // The ghost view is built inside an update, as other callbacks are.
  window_.app_.update([&](App& app) { drag->ghost = d.ghost(offset, window_, app); });
  drag_ = std::move(drag);
  click_candidates_.clear();  // a drag is not a click
  window_.refresh();
}

void WindowInput::finish_drag(Point position) {
  // Only the first hit with a drop target for the payload type receives the drop, top-most first.
  // Without a match, the drag ends and nothing is called.
  std::unique_ptr<Drag> drag = std::move(drag_);
  // Hit testing over the frame as it was, without the drag-over looks.
  for (Node* n : hits_at(position)) {
    if (!n->interactivity) continue;
    for (const DropTarget& t : n->interactivity->drops) {
      if (t.type == drag->type) {
        t.fn(drag->payload.get(), window_, window_.app_);
        window_.refresh();
        return;
      }
    }
  }
  window_.refresh();
}

const std::type_index* WindowInput::drag_payload_type() const { return drag_ ? &drag_->type : nullptr; }

Node* WindowInput::ghost_root() const { return drag_ ? drag_->ghost_tree.get() : nullptr; }

void WindowInput::paint_overlay(QPainter& painter, PaintEnv& env) {
  // The ghost is rendered again each frame, resolved, laid out with its own engine at the pointer
  // minus the grab offset, and painted over the frame. Its tree is kept until the next paint, so
  // find() and ghost_root can reach it.
  if (!drag_ || drag_->ghost.empty()) return;
  std::unique_ptr<Node> tree;
  {
    RenderScope scope(window_);
    tree = drag_->ghost.render(window_, window_.app_).take();
  }
  if (!tree) return;
  window_.prepare(tree, nullptr);
  // Created on first use and kept; it shares the window's scroll offsets.
  if (!ghost_layout_) ghost_layout_ = std::make_unique<LayoutEngine>(env.text, window_.scroll_, &window_);
  // Example: pointer 300,200 with offset 20,10 places the ghost at 280,190.
  Point origin{drag_->position.x - drag_->offset.x, drag_->position.y - drag_->offset.y};
  ghost_layout_->layout_at(*tree, origin, window_.viewport_size());
  PaintEnv ghost_env{env.window, env.app, env.text, env.images, env.shadows, *ghost_layout_, env.scale};
  Size viewport = window_.viewport_size();
  paint_tree(painter, *tree, ghost_env, Rect{0, 0, viewport.width, viewport.height});
  drag_->ghost_tree = std::move(tree);
}

// ---------------------------------------------------------------------- keys

bool WindowInput::key_down(const KeyDownEvent& event) {
  Node* root = window_.root_node();
  if (!root) return false;
  // The focus path, innermost first; the root alone without focus.
  std::vector<Node*> path;
  if (auto focused = window_.focused()) find_focus_path(*root, *focused, path);
  if (path.empty()) path.push_back(root);
  std::vector<std::string> contexts;
  // Contexts are collected innermost first, from each element on the path that names one.
  for (Node* n : path) {
    if (n->interactivity && !n->interactivity->key_context.empty()) contexts.push_back(n->interactivity->key_context);
  }

  bool handled = false;
  window_.app_.update([&](App& app) {
    // 1. A binding: the last one registered that matches wins.
    const auto& bindings = app.keymap().bindings();
    for (auto b = bindings.rbegin(); b != bindings.rend() && !handled; ++b) {
      if (!binding_matches(b->keystroke, event.keystroke) || !context_matches(b->context, contexts)) continue;
      // A binding whose action is not registered is skipped. If no element on the path listens for
      // the action, handled stays false and earlier bindings are still tried.
      std::unique_ptr<Action> action = ActionRegistry::global().build(b->action_name);
      if (!action) continue;
      for (Node* n : path) {
        if (!n->interactivity) continue;
        for (const ActionListener& l : n->interactivity->actions) {
          if (l.type == action->type()) {
            l.fn(*action, window_, app);
            handled = true;
            break;
          }
        }
        if (handled) break;
      }
    }
    if (handled) return;
    // 2. Key-down listeners, from the focused element up to the root.
    window_.propagate_ = true;
    bool listened = false;
    for (Node* n : path) {
      if (!window_.propagate_) break;
      if (!n->interactivity) continue;
      for (const KeyDownFn& fn : n->interactivity->key_down) {
        fn(event, window_, app);
        listened = true;
      }
    }
    // Stopping propagation counts as handled even when no text is inserted.
    const bool stopped = !window_.propagate_;
    window_.propagate_ = true;
    if (stopped) {
      handled = true;
      return;
    }
    // 3. Text to the focused input.
    const Modifiers& m = event.keystroke.modifiers;
    InputHandler* input = window_.input_handler();
    // Text goes in only without control or platform modifiers, and only to the handler installed
    // for the element that is focused now.
    if (input && !event.keystroke.text.empty() && !m.control && !m.platform && window_.focused() &&
        window_.input_handler_focus_ == *window_.focused()) {
      input->replace_text_in_range(std::nullopt, event.keystroke.text);
      handled = true;
      return;
    }
    // Otherwise the key counts as handled exactly when some key-down listener ran.
    handled = listened;
  });
  return handled;
}

Keystroke WindowInput::keystroke_from_qt(const QKeyEvent& event) {
  Keystroke k;
  k.modifiers = modifiers_from_qt(event.modifiers());
  // Keypad keys carry the keypad modifier only; it names no binding.
  const int key = event.key();
  switch (key) {
    case Qt::Key_Escape: k.key = "escape"; break;
    case Qt::Key_Tab: k.key = "tab"; break;
    // Backtab is reported as tab with shift added, so shift-tab bindings match it.
    case Qt::Key_Backtab:
      k.key = "tab";
      k.modifiers.shift = true;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter: k.key = "enter"; break;
    case Qt::Key_Space: k.key = "space"; break;
    case Qt::Key_Backspace: k.key = "backspace"; break;
    case Qt::Key_Delete: k.key = "delete"; break;
    case Qt::Key_Left: k.key = "left"; break;
    case Qt::Key_Right: k.key = "right"; break;
    case Qt::Key_Up: k.key = "up"; break;
    case Qt::Key_Down: k.key = "down"; break;
    case Qt::Key_Home: k.key = "home"; break;
    case Qt::Key_End: k.key = "end"; break;
    case Qt::Key_PageUp: k.key = "pageup"; break;
    case Qt::Key_PageDown: k.key = "pagedown"; break;
    default:
      if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Letters and digits map by offset from the first key of their range: Key_C gives "c", and
        // Key_F5 gives "f5".
        k.key = std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
      } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        k.key = std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
      } else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        k.key = "f" + std::to_string(key - Qt::Key_F1 + 1);
      } else if (!event.text().isEmpty()) {
        // Any other key falls back to its lowercased text; a key with no text leaves the key
        // empty.
        k.key = event.text().toLower().toStdString();
      }
  }
  QString text = event.text();
  // Text is kept only when every character is printable, so a control character such as the one
  // Escape produces gives none.
  bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
  if (printable) k.text = text.toStdString();
  return k;
}

// ------------------------------------------------------------ input methods

void WindowInput::input_method(const ImeEvent& event) {
  InputHandler* input = window_.input_handler();
  if (!input || !window_.focused() || window_.input_handler_focus_ != *window_.focused()) return;
  window_.app_.update([&](App&) {
    std::optional<Utf16Range> range;
    // The replacement is relative to the selection start: with a cursor at 10, start -2 and length
    // 2, the range is 8..10. A start below 0 is raised to 0.
    if (event.replacement_length > 0) {
      auto selected = input->selected_text_range();
      long cursor = selected ? static_cast<long>(selected->range.start) : 0;
      long start = std::max(0L, cursor + event.replacement_start);
      range = Utf16Range{static_cast<std::size_t>(start), static_cast<std::size_t>(start + event.replacement_length)};
    }
    // Commit text, or an event with neither commit nor preedit, replaces the marked text or the
    // replacement range. An empty event with nothing marked does nothing. The range is used only
    // once, so a preedit that follows gets none.
    if (!event.commit.empty() || event.preedit.empty()) {
      if (!event.commit.empty() || input->marked_text_range()) input->replace_text_in_range(range, event.commit);
      range.reset();
    }
    if (!event.preedit.empty()) input->replace_and_mark_text_in_range(range, event.preedit, event.preedit_selection);
  });
  // The candidate window is told after every event because the text or its place may have moved.
  window_.platform_window().input_method_changed();
}

QVariant WindowInput::input_method_query(Qt::InputMethodQuery query) {
  InputHandler* input = window_.input_handler();
  const bool active = input && window_.focused() && window_.input_handler_focus_ == *window_.focused();
  // ImEnabled is always answered; every other query gets a null value unless the focused element's
  // handler is active.
  if (query == Qt::ImEnabled) return active;
  if (!active) return {};
  const bool sensitive = input->sensitive();
  auto selected = input->selected_text_range();
  switch (query) {
    case Qt::ImHints:
      // Sensitive input asks for hidden text without prediction or auto-uppercase.
      return sensitive ? static_cast<int>(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                          Qt::ImhNoAutoUppercase)
                       : static_cast<int>(Qt::ImhNone);
    case Qt::ImCursorRectangle: {
      if (!selected) return {};
      // The cursor rectangle is the bounds of an empty range at the selection end, at least 1
      // wide.
      auto r = input->bounds_for_range({selected->range.end, selected->range.end});
      if (!r) return {};
      return QRectF(static_cast<qreal>(r->x), static_cast<qreal>(r->y), static_cast<qreal>(std::max(1.0f, r->width)),
                    static_cast<qreal>(r->height));
    }
    case Qt::ImCursorPosition:
      // A reversed selection puts the cursor at its start and the anchor at its end.
      return selected ? static_cast<int>(selected->reversed ? selected->range.start : selected->range.end) : 0;
    case Qt::ImAnchorPosition:
      return selected ? static_cast<int>(selected->reversed ? selected->range.end : selected->range.start) : 0;
    case Qt::ImSurroundingText: {
      // Sensitive input never shares its surrounding text or selection with the input method.
      if (sensitive) return QString();
      auto text = input->text_for_range({0, static_cast<std::size_t>(1) << 30}, nullptr);
      return text ? QString::fromStdString(*text) : QString();
    }
    case Qt::ImCurrentSelection: {
      if (sensitive || !selected) return QString();
      auto text = input->text_for_range(selected->range, nullptr);
      return text ? QString::fromStdString(*text) : QString();
    }
    default: return {};
  }
}

// --------------------------------------------------------------- Qt events

bool WindowInput::handle_qt_event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A double click is handled as a press with count 0, so count_clicks decides the count.
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      auto button = button_from_qt(e->button());
      // Buttons other than left, right and middle are left to Qt.
      if (!button) return false;
      mouse_down({*button, point_from_qt(e->position()), modifiers_from_qt(e->modifiers()), 0});
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      auto button = button_from_qt(e->button());
      if (!button) return false;
      mouse_up({*button, point_from_qt(e->position()), modifiers_from_qt(e->modifiers()), 0});
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      mouse_move({point_from_qt(e->position()), modifiers_from_qt(e->modifiers()),
                  e->buttons().testFlag(Qt::LeftButton)});
      return true;
    }
    // Returns false so that Qt handles the leave as well.
    case QEvent::Leave: mouse_exit(); return false;
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(event);
      QPoint pixels = e->pixelDelta();
      // Pixel deltas are used when present. Otherwise angleDelta, which is in eighths of a degree,
      // becomes degrees and then 40 px per 15 degrees: a delta of 120 gives 40.
      QPointF delta = !pixels.isNull() ? QPointF(pixels) : QPointF(e->angleDelta()) / 8.0 * (40.0 / 15.0);
      // Qt's deltas are positive when the wheel turns away from the user,
      // which shows earlier content: the offset moves the other way.
      scroll_wheel({point_from_qt(e->position()), {-static_cast<float>(delta.x()), -static_cast<float>(delta.y())},
                    modifiers_from_qt(e->modifiers())});
      return true;
    }
    case QEvent::KeyPress: {
      auto* e = static_cast<QKeyEvent*>(event);
      key_down({keystroke_from_qt(*e), e->isAutoRepeat()});
      return true;
    }
    case QEvent::InputMethod: {
      auto* e = static_cast<QInputMethodEvent*>(event);
      ImeEvent ime;
      ime.commit = e->commitString().toStdString();
      ime.preedit = e->preeditString().toStdString();
      ime.replacement_start = e->replacementStart();
      ime.replacement_length = e->replacementLength();
      for (const auto& a : e->attributes()) {
        // A cursor attribute sets a collapsed preedit selection; if several come, the last one
        // wins.
        if (a.type == QInputMethodEvent::Cursor && a.length >= 0) {
          auto at = static_cast<std::size_t>(std::max(0, a.start));
          ime.preedit_selection = Utf16Range{at, at};
        }
      }
      input_method(ime);
      e->accept();
      return true;
    }
    case QEvent::InputMethodQuery: {
      auto* e = static_cast<QInputMethodQueryEvent*>(event);
      // Each bit of the query mask is answered separately through input_method_query.
      for (int bit = 0; bit < 32; ++bit) {
        auto q = static_cast<Qt::InputMethodQuery>(1u << bit);
        if (e->queries() & q) e->setValue(q, input_method_query(q));
      }
      e->accept();
      return true;
    }
    default: return false;
  }
}

}  // namespace tovani::ui
