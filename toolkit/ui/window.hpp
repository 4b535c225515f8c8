#pragma once
// A toolkit window: renders its root view into an element tree whenever an
// entity notifies (one frame at most per turn of the event loop), lays the
// tree out, applies the looks that hold (hover, group hover, drag-over),
// paints it into a frame image and presents that on the platform window. The
// last frame's tree answers hit tests and queries by element id.
#include <QImage>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/any_view.hpp"
#include "ui/clock.hpp"
#include "ui/focus.hpp"
#include "ui/layout.hpp"
#include "ui/node.hpp"
#include "ui/platform.hpp"
#include "ui/shadow_cache.hpp"
#include "ui/subscription.hpp"

namespace tovani::ui {

class App;
class InputHandler;
class WindowInput;

// One element that takes pointer hits, in paint order, with its bounds
// clipped by every clipping ancestor.
struct Hitbox {
  Node* node;
  Rect clipped;
};

// Where a virtualised list (ui/virtual_list.hpp) lay in the last frame that
// laid it out: enough to find the rows in view at any scroll offset of its
// nearest scrolling ancestor.
struct VirtualListPlacement {
  std::string scroll_key;  // id key of that ancestor; empty when there is none
  float origin = 0;        // window y of the list's top at scroll offset 0
  float clip_top = 0;      // the window band in which the list can be seen
  float clip_bottom = 0;
};

// Marks the window whose frame is being rendered on this thread, so that an
// embedded view renders in place while its parent is built.
class RenderScope {
 public:
  explicit RenderScope(Window& window);
  ~RenderScope();
  RenderScope(const RenderScope&) = delete;
  RenderScope& operator=(const RenderScope&) = delete;
  static Window* current();

 private:
  Window* previous_;
};

class Window final : public PlatformWindowEvents, public NodeResolver {
 public:
  Window(App& app, std::unique_ptr<PlatformWindow> platform_window);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  App& app() { return app_; }
  PlatformWindow& platform_window() { return *platform_; }
  void set_root(AnyView root);
  const AnyView& root_view() const { return root_; }

  Size viewport_size() const { return platform_->content_size(); }
  // The window is never smaller than the minimum size (in px) of its root
  // element: the root view says what must fit.
  Size minimum_size() const { return minimum_size_; }
  float rem_size() const;
  float scale_factor() const { return platform_->scale_factor(); }
  void resize(Size size);
  void set_title(const std::string& title) { platform_->set_title(title); }

  // Asks for a new frame; several requests before it runs make one frame.
  void refresh();
  bool frame_pending() const { return frame_pending_; }
  // Renders, lays out and paints now.
  void draw();
  std::uint64_t frames_drawn() const { return frames_drawn_; }
  // Trees rendered so far, the one being rendered included: a frame renders
  // its tree again when a virtual list finds itself short of rows.
  std::uint64_t renders() const { return renders_; }
  const QImage& frame() const { return frame_; }

  // The last frame's tree.
  Node* root_node() const { return tree_.get(); }
  // Lays out content that was left for later, so the answer is complete.
  Node* find(const ElementId& id);
  const std::vector<Hitbox>& hitboxes() const { return hitboxes_; }
  // Elements under `point`, top-most first, up to and including the first
  // one that blocks the pointer for everything beneath it.
  std::vector<Node*> hit_test(Point point) const;
  // Where `node` takes pointer hits in the last frame (its bounds within
  // every clipping ancestor); empty when it takes none.
  Rect hit_area(const Node& node) const;

  ScrollOffsets& scroll_offsets() { return scroll_; }
  // Whether the scroll container `n` of the last frame shows its bars, and
  // which of them the pointer is on or drags (drawn in the active colour).
  struct ScrollbarLook {
    bool shown = false;
    bool x_active = false;
    bool y_active = false;
  };
  ScrollbarLook scrollbar_look(const Node& n) const;
  const VirtualListPlacement* virtual_list_placement(const std::string& key) const;
  // The offset as the last frame clamped it.
  Point scroll_offset(const ElementId& id);
  void set_scroll_offset(const ElementId& id, Point offset);
  // Moves the offset kept under `key` as the user scrolls it (the wheel, a
  // dragged thumb): the container's bars show for a while.
  void scroll_by_user(const std::string& key, Point offset);

  // ---- focus
  std::optional<FocusId> focused() const { return focused_; }
  bool is_focused(const FocusHandle& handle) const { return focused_ && *focused_ == handle.id(); }
  // True when the element tracking `handle` is on the focus path.
  bool contains_focused(const FocusHandle& handle) const;
  void focus(const FocusHandle& handle);
  // Removes keyboard focus from the window (keys then reach the root).
  void blur();
  // fn(Window&, App&) after `handle` loses focus; ends when dropped.
  Subscription on_blur(const FocusHandle& handle, std::function<void(Window&, App&)> fn);
  // The platform input handler for the focused element; installed while
  // painting (see InputHandler).
  void handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler);

  // ---- pointer state used for looks
  std::optional<Point> mouse_position() const { return mouse_position_; }
  bool is_hovered(const Node& node) const { return hovered_.contains(&node); }
  Cursor current_cursor() const { return cursor_; }

  // Stops the event being dispatched from reaching further elements.
  void stop_propagation() { propagate_ = false; }
  bool propagating() const { return propagate_; }

  WindowInput& input() { return *input_; }
  InputHandler* input_handler() const { return input_handler_.get(); }

  // PlatformWindowEvents
  void on_resize(Size size) override;
  bool on_event(QEvent* event) override;
  QVariant on_input_method_query(Qt::InputMethodQuery query) override;
  // A closing window leaves its focused element, as a click elsewhere
  // would: what a field commits when it is left is committed.
  void on_close() override;

 private:
  friend class WindowInput;
  std::unique_ptr<Node> render_tree();
  void prepare(std::unique_ptr<Node>& node, Node* parent) override;
  void resolve_one(Node& n, Node* parent);
  friend class RenderScope;
  void collect_hitboxes(Node& n, const Rect& clip);
  // Records where the virtualised lists lie; true when one of them lacks
  // rows this frame shows.
  bool place_virtual_lists(Node& n, const Rect& clip, const Node* scroller);
  void compute_hover();
  void apply_looks(Node& n, const ResolvedText& inherited, Cursor cursor, bool parent_changed, const Rect& clip);
  void after_frame(std::uint64_t focus_generation);
  // Offsets of containers the last frame no longer shows are dropped: what
  // they scrolled is gone, and what comes in its place starts at its origin.
  void forget_gone_scrollers();
  void follow_root_minimum(const Node& root);
  void set_focus_internal(std::optional<FocusId> id);

  App& app_;
  std::unique_ptr<PlatformWindow> platform_;
  AnyView root_;
  std::unique_ptr<Node> tree_;
  // The previous frame's tree, freed after the frame is presented (in idle
  // time) rather than while the next frame is being built.
  std::unique_ptr<Node> retired_tree_;
  std::vector<Hitbox> hitboxes_;
  ScrollOffsets scroll_;
  std::unordered_map<std::string, VirtualListPlacement> virtual_lists_;
  std::unordered_set<std::string> shown_scrollers_;             // laid out by the last frame
  std::unordered_map<std::string, Duration> user_scrolled_at_;  // by container key
  std::uint64_t renders_ = 0;
  std::unique_ptr<LayoutEngine> layout_;
  Size minimum_size_;
  ShadowCache shadows_;
  QImage frame_;
  QImage back_buffer_;  // the frame before last, painted over next
  bool frame_pending_ = false;
  bool drawing_ = false;
  std::uint64_t frames_drawn_ = 0;
  std::shared_ptr<Window*> alive_;

  std::optional<Point> mouse_position_;
  std::unordered_set<const Node*> hovered_;
  std::unordered_set<std::string> hovered_groups_;
  const Node* drag_over_target_ = nullptr;
  Cursor cursor_ = Cursor::Arrow;
  bool propagate_ = true;

  std::optional<FocusId> focused_;
  std::uint64_t focus_generation_ = 0;
  std::vector<FocusId> focus_path_;  // focus ids tracked from the root down to the focused element
  struct BlurListener {
    std::uint64_t id;
    FocusId focus;
    std::function<void(Window&, App&)> fn;
    bool alive = true;
  };
  std::shared_ptr<std::vector<std::shared_ptr<BlurListener>>> blur_listeners_;
  std::uint64_t next_blur_listener_ = 1;
  std::shared_ptr<InputHandler> input_handler_;
  FocusId input_handler_focus_ = 0;
  std::unique_ptr<WindowInput> input_;
};

}  // namespace tovani::ui
