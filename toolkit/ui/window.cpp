/*
 * Turns the root view into a node tree once per requested frame, lays it out, gathers pointer
 * hitboxes in paint order, applies hover, group-hover and drag-over looks, paints into a reused
 * image and presents it on the platform window. refresh() only schedules draw() on the main
 * dispatcher. draw() runs the whole pipeline inside app_.update, and then after_frame() brings
 * focus, cursor and input-method state in line with the new tree. Hit tests, find() and scroll
 * queries all read the last frame's tree_ and hitboxes_. Queued callbacks hold a weak_ptr to
 * alive_, so they do nothing once the window is destroyed.
 */
#include "ui/window.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/app.hpp"
#include "ui/custom_element.hpp"
#include "ui/image_cache.hpp"
#include "ui/input_handler.hpp"
#include "ui/interactivity.hpp"
#include "ui/painter.hpp"
#include "ui/scrollbar.hpp"
#include "ui/text_system.hpp"
#include "ui/virtual_list.hpp"
#include "ui/window_input.hpp"

namespace tovani::ui {

namespace {

// Depth-first, pre-order search that returns the first match in tree order, or nullptr. It
// completes the layout of every node it visits before the id is compared, so deferred subtrees on
// the way to the match, and all of them when nothing matches, are laid out as a side effect.
Node* find_in(Node& n, const ElementId& id, LayoutEngine& layout) {
  layout.complete(n);
  if (n.id == id) return &n;
  for (auto& child : n.children) {
    if (Node* found = find_in(*child, id, layout)) return found;
  }
  return nullptr;
}

// Ids of the focus handles tracked from the root down to `target`.
bool focus_path_to(const Node& n, FocusId target, std::vector<FocusId>& path) {
  // Only nodes that track a focus handle add an id, and a node that is itself the target returns
  // at once, so a found path ends with the target's id.
  bool tracks = n.interactivity && n.interactivity->tracked_focus;
  if (tracks) path.push_back(n.interactivity->tracked_focus->id());
  if (tracks && n.interactivity->tracked_focus->id() == target) return true;
  for (const auto& child : n.children) {
    // Children with display None are skipped, so focus inside a hidden subtree counts as not
    // shown.
    if (child->style.display != Display::None && focus_path_to(*child, target, path)) return true;
  }
  // Backtracking: a tracking node with no match below it removes its own id, leaving `path` as it
  // was on entry.
  if (tracks) path.pop_back();
  return false;
}

// What the children of `n` may show of `clip`: its padding box along each
// axis it clips.
Rect clip_of_children(const Node& n, const Rect& clip) {
  // Example: clip 0,0 800x600 and a padding box 100,100 200x50 that clips only y (overflow_x
  // visible). Inner takes x 0 and width 800 from the clip, so the result is 0,100 800x50.
  if (!n.style.clips()) return clip;
  Rect inner = n.padding_box();
  if (n.style.overflow_x == Overflow::Visible) inner.x = clip.x, inner.width = clip.width;
  if (n.style.overflow_y == Overflow::Visible) inner.y = clip.y, inner.height = clip.height;
  return clip.intersected(inner);
}

}  // namespace

// ------------------------------------------------------------- RenderScope

namespace {
// The window being rendered on this thread. Each RenderScope saves the previous value and restores
// it on destruction, so nested scopes unwind in order.
thread_local Window* rendering_window = nullptr;
}

RenderScope::RenderScope(Window& window) : previous_(rendering_window) { rendering_window = &window; }
RenderScope::~RenderScope() { rendering_window = previous_; }
Window* RenderScope::current() { return rendering_window; }

// ------------------------------------------------------------- FocusHandle

void FocusHandle::focus(Window& window) const { window.focus(*this); }
bool FocusHandle::is_focused(const Window& window) const { return window.is_focused(*this); }
bool FocusHandle::contains_focused(const Window& window) const { return window.contains_focused(*this); }

// ------------------------------------------------------------------ Window

Window::Window(App& app, std::unique_ptr<PlatformWindow> platform_window)
    : app_(app),
      platform_(std::move(platform_window)),
      alive_(std::make_shared<Window*>(this)),
      blur_listeners_(std::make_shared<std::vector<std::shared_ptr<BlurListener>>>()),
      input_(std::make_unique<WindowInput>(*this)) {
  // The layout engine shares scroll_ with the window and gets `this` as its NodeResolver, whose
  // prepare() override renders pending views in place and resolves fresh nodes.
  layout_ = std::make_unique<LayoutEngine>(app_.text_system(), scroll_, this);
  platform_->set_events(this);
}

// Unregistered before the members go, so platform events no longer reach this window.
Window::~Window() { platform_->set_events(nullptr); }

void Window::set_root(AnyView root) {
  root_ = std::move(root);
  refresh();
}

float Window::rem_size() const { return kRemPx; }

void Window::resize(Size size) {
  platform_->resize(size);
  refresh();
}

// Coalesces requests: while frame_pending_ is set, further calls return at once. The queued task
// checks the flag again, so if draw() ran directly in between (it clears the flag), the task does
// not draw a second time.
void Window::refresh() {
  if (frame_pending_) return;
  frame_pending_ = true;
  std::weak_ptr<Window*> alive = alive_;
  app_.dispatcher().dispatch_main([alive] {
    if (auto w = alive.lock(); w && (*w)->frame_pending_) (*w)->draw();
  });
}

// Renders the root and unwraps View nodes until a concrete element remains. A null result at any
// step becomes an empty Node, so callers always get a tree. renders_ counts every call, including
// rebuilds within one frame.
std::unique_ptr<Node> Window::render_tree() {
  ++renders_;
  RenderScope scope(*this);
  AnyElement element = root_.render(*this, app_);
  std::unique_ptr<Node> node = element.take();
  while (node && node->kind == NodeKind::View) {
    auto view = node->view;
    node = view ? view->render(*this, app_).take() : nullptr;
  }
  if (!node) node = std::make_unique<Node>();
  return node;
}

void Window::resolve_one(Node& n, Node* parent) {
  n.parent = parent;
  n.resolved = true;
  // Text style starts from the parent's resolved values, or from defaults at the root, and is then
  // overridden field by field by this node's style.
  ResolvedText t = parent ? parent->text_style : ResolvedText{};
  const TextStyle& ts = n.style.text;
  if (ts.color) t.color = *ts.color;
  // A size also sets the line height to 1.5 times that size, rounded (14 px gives 21), unless
  // line_height is set as well, which is applied afterwards and wins.
  if (ts.size) {
    t.size = *ts.size;
    t.line_height = std::round(t.size * 1.5f);
  }
  if (ts.line_height) t.line_height = *ts.line_height;
  if (ts.white_space) t.white_space = *ts.white_space;
  if (ts.overflow) t.overflow = *ts.overflow;
  if (ts.align) t.align = *ts.align;
  if (ts.weight) t.weight = *ts.weight;
  n.text_style = t;
  n.cursor = n.style.cursor.value_or(parent ? parent->cursor : Cursor::Arrow);
  // Custom elements ask for their layout here, once their own style and inherited text are known.
  if (n.kind == NodeKind::Custom && n.custom) n.custom->request_layout(n.style, *this, app_);
}

void Window::prepare(std::unique_ptr<Node>& node, Node* parent) {
  // A view built outside a frame renders here, in place.
  while (node->kind == NodeKind::View) {
    auto view = node->view;
    RenderScope scope(*this);
    std::unique_ptr<Node> rendered = view ? view->render(*this, app_).take() : nullptr;
    node = rendered ? std::move(rendered) : std::make_unique<Node>();
  }
  // Nodes already resolved keep their state; only fresh ones inherit from `parent`.
  if (!node->resolved) resolve_one(*node, parent);
}

// Walks in paint order, so later hitboxes lie above earlier ones, and hit_test depends on this
// when it scans backwards. Hidden nodes and nodes whose visual extent misses the clip are skipped
// along with their subtrees.
void Window::collect_hitboxes(Node& n, const Rect& clip) {
  if (n.style.display == Display::None || !n.visual_extent.intersects(clip)) return;
  // Deferred content that reaches the visible band is laid out before its bounds are read.
  layout_->complete(n);
  const bool scrolls = n.style.scrolls_x() || n.style.scrolls_y();
  // Scroll containers get a hitbox even without pointer listeners, so the wheel and the scrollbars
  // can find them.
  if ((n.interactivity && n.interactivity->wants_pointer()) || scrolls) {
    // A contained picture takes hits only where it is drawn: the bands
    // beside it belong to what lies beneath, and a picture not yet decoded
    // takes none.
    const Rect area = n.kind == NodeKind::Image && n.fit == ObjectFit::Contain
                          ? drawn_picture(n, app_.image_cache(), scale_factor())
                          : n.bounds;
    Rect clipped = area.intersected(clip);
    if (!clipped.empty()) hitboxes_.push_back({&n, clipped});
  }
  const Rect child_clip = clip_of_children(n, clip);
  for (auto& child : n.children) collect_hitboxes(*child, child_clip);
}

bool Window::place_virtual_lists(Node& n, const Rect& clip, const Node* scroller) {
  // Content left unlaid-out lies outside its clip: nothing of it is seen.
  if (n.style.display == Display::None || n.layout_deferred) return false;
  bool short_of_view = false;
  if (n.virtual_rows) {
    const VirtualRowsInfo& info = *n.virtual_rows;
    // operator[] creates the placement the first time a key is seen. This walk only adds or
    // updates entries.
    VirtualListPlacement& p = virtual_lists_[info.key];
    p.scroll_key = scroller && !scroller->id.empty() ? scroller->id.key() : std::string();
    // The scroller's offset is added back to get the list's y at offset 0: bounds y -260 under a
    // scroller offset of 300 gives origin 40.
    p.origin = n.bounds.y + (scroller ? scroller->scroll_offset.y : 0.0f);
    p.clip_top = clip.y;
    p.clip_bottom = clip.bottom();
    // The clip band is passed relative to the list's top. The list is short when the rows in view
    // [first, end) reach outside the rows it built, [info.first, info.end). For example, rows
    // 25..45 in view against 20..40 built is short because 45 > 40.
    const auto [first, end] = info.rows.rows_between(clip.y - n.bounds.y, clip.bottom() - n.bounds.y);
    short_of_view = first < end && (first < info.first || end > info.end);
  }
  const Rect child_clip = clip_of_children(n, clip);
  // The nearest vertically scrolling ancestor becomes the scroller for everything below it.
  const Node* inner_scroller = n.style.scrolls_y() ? &n : scroller;
  for (auto& child : n.children) {
    if (place_virtual_lists(*child, child_clip, inner_scroller)) short_of_view = true;
  }
  return short_of_view;
}

const VirtualListPlacement* Window::virtual_list_placement(const std::string& key) const {
  auto it = virtual_lists_.find(key);
  return it == virtual_lists_.end() ? nullptr : &it->second;
}

std::vector<Node*> Window::hit_test(Point point) const {
  std::vector<Node*> hits;
  // Scans top-most first. An element with occlude set is included and then ends the list, so
  // elements beneath it get no hits.
  for (auto it = hitboxes_.rbegin(); it != hitboxes_.rend(); ++it) {
    if (!it->clipped.contains(point)) continue;
    hits.push_back(it->node);
    if (it->node->interactivity && it->node->interactivity->occlude) break;
  }
  return hits;
}

Rect Window::hit_area(const Node& node) const {
  // Linear search over this frame's hitboxes; returns an empty Rect when the node took no hits.
  for (const Hitbox& h : hitboxes_) {
    if (h.node == &node) return h.clipped;
  }
  return {};
}

void Window::compute_hover() {
  // Hover state is rebuilt from scratch against the current tree, and cleared entirely when the
  // pointer is outside the window.
  hovered_.clear();
  hovered_groups_.clear();
  drag_over_target_ = nullptr;
  if (!mouse_position_) return;
  std::vector<Node*> hits = hit_test(*mouse_position_);
  const std::type_index* dragged = input_->drag_payload_type();
  for (Node* n : hits) {
    hovered_.insert(n);
    if (!n->interactivity) continue;
    if (!n->interactivity->group.empty()) hovered_groups_.insert(n->interactivity->group);
    // The drag-over target is the top-most hit whose drops or drag-over looks name the payload
    // type; only the first one is kept.
    if (dragged && !drag_over_target_) {
      const Interactivity& i = *n->interactivity;
      bool accepts = std::any_of(i.drops.begin(), i.drops.end(), [&](const DropTarget& d) { return d.type == *dragged; }) ||
                     std::any_of(i.drag_over_looks.begin(), i.drag_over_looks.end(),
                                 [&](const DragOverLook& l) { return l.type == *dragged; });
      if (accepts) drag_over_target_ = n;
    }
  }
}

void Window::apply_looks(Node& n, const ResolvedText& inherited, Cursor cursor, bool parent_changed,
                         const Rect& clip) {
  // Looks change only what is painted, so elements out of sight keep their own.
  if (n.style.display == Display::None || !n.visual_extent.intersects(clip)) return;
  layout_->complete(n);
  // Looks edit n.style through a StyleBuilder in the order hover, group hover, drag-over, so a
  // later look overrides an earlier one on the same property.
  bool changed = false;
  if (n.interactivity) {
    Interactivity& i = *n.interactivity;
    if (i.hover_look && hovered_.contains(&n)) {
      StyleBuilder b(n.style);
      i.hover_look(b);
      changed = true;
    }
    if (i.group_hover_look && hovered_groups_.contains(i.group_hover_name)) {
      StyleBuilder b(n.style);
      i.group_hover_look(b);
      changed = true;
    }
    if (&n == drag_over_target_) {
      const std::type_index* dragged = input_->drag_payload_type();
      for (const DragOverLook& look : i.drag_over_looks) {
        if (dragged && look.type == *dragged) {
          StyleBuilder b(n.style);
          look.apply(b);
          changed = true;
        }
      }
    }
  }
  // When this node or any ancestor changed, only the text colour and the cursor are derived again,
  // from the style or from the inherited values. The flag then passes to the children.
  if (changed || parent_changed) {
    n.text_style.color = n.style.text.color.value_or(inherited.color);
    n.cursor = n.style.cursor.value_or(cursor);
  }
  const Rect child_clip = clip_of_children(n, clip);
  for (auto& child : n.children) apply_looks(*child, n.text_style, n.cursor, changed || parent_changed, child_clip);
}

void Window::draw() {
  // drawing_ prevents draw() from re-entering itself while a frame is being built.
  if (drawing_) return;
  drawing_ = true;
  frame_pending_ = false;
  // Snapshot of the focus generation. after_frame releases an unshown focus only if no focus
  // change happened during this draw.
  const std::uint64_t focus_generation = focus_generation_;
  retired_tree_.reset();  // the idle-time release did not come: do it now
  app_.update([&](App&) {
    ResolvedText base;
    Size viewport = viewport_size();
    Rect window_rect{0, 0, viewport.width, viewport.height};
    // A list that moved, or appeared at a scroll offset, was built for the
    // band it had in the last frame: the tree is built again at once with
    // the band it has now, so that no frame shows the list without its rows.
    // Bounded, so a list whose place keeps changing cannot keep this busy.
    constexpr int kRebuildsForRows = 2;
    // At most kRebuildsForRows + 1 renders per frame. The loop stops as soon as no list is short
    // of rows, or after the third pass.
    for (int rebuild = 0;; ++rebuild) {
      std::unique_ptr<Node> tree = render_tree();
      // The root's minimum size follows only the first build of the frame.
      if (rebuild == 0) follow_root_minimum(*tree);
      resolve_one(*tree, nullptr);
      layout_->layout_root(*tree, viewport);
      // The last frame's tree is released when idle; one built again within
      // this frame goes at once.
      if (rebuild == 0) retired_tree_ = std::move(tree_);
      tree_ = std::move(tree);
      hitboxes_.clear();
      // Hitboxes are gathered again on every pass, so the ones kept match the final tree.
      collect_hitboxes(*tree_, window_rect);
      if (!place_virtual_lists(*tree_, window_rect, nullptr) || rebuild == kRebuildsForRows) break;
    }
    // Hover and looks run once, against the final tree.
    compute_hover();
    apply_looks(*tree_, base, Cursor::Arrow, false, window_rect);

    const float scale = scale_factor();
    // Two frames alternate: the platform window still shows the last one.
    QSize device(std::max(1, static_cast<int>(std::ceil(viewport.width * scale))),
                 std::max(1, static_cast<int>(std::ceil(viewport.height * scale))));
    // Reuses the buffer from the frame before last when its size and format still match, and
    // allocates a new one otherwise.
    QImage image = std::move(back_buffer_);
    if (image.size() != device || image.format() != QImage::Format_ARGB32_Premultiplied) {
      image = QImage(device, QImage::Format_ARGB32_Premultiplied);
    }
    image.setDevicePixelRatio(static_cast<qreal>(scale));
    // White fill is skipped only when an opaque, square-cornered, fully opaque root covers the
    // whole viewport and so paints over every pixel.
    const bool root_covers = tree_->style.background && tree_->style.background->a == 0xff &&
                             !tree_->style.radius.any() && tree_->style.opacity >= 1 &&
                             tree_->bounds.x <= 0 && tree_->bounds.y <= 0 && tree_->bounds.right() >= viewport.width &&
                             tree_->bounds.bottom() >= viewport.height;
    if (!root_covers) image.fill(Qt::white);
    // Painting reinstalls the input handler through handle_input, so a handler for an element this
    // frame does not paint is dropped here.
    input_handler_.reset();
    input_handler_focus_ = 0;
    {
      QPainter painter(&image);
      PaintEnv env{*this, app_, app_.text_system(), app_.image_cache(), shadows_, *layout_, scale};
      paint_tree(painter, *tree_, env, window_rect);
      input_->paint_overlay(painter, env);
    }
    // The image just presented becomes the next back buffer, and the new image becomes the frame.
    back_buffer_ = std::move(frame_);
    frame_ = std::move(image);
    // Runs after layout, so the set of laid-out scrollers describes this frame.
    forget_gone_scrollers();
    after_frame(focus_generation);
  });
  platform_->present(frame_);
  ++frames_drawn_;
  drawing_ = false;
  // A retired tree that is still set is freed on a later main-loop turn, or at the start of the
  // next draw if that comes first.
  if (retired_tree_) {
    std::weak_ptr<Window*> alive = alive_;
    app_.dispatcher().dispatch_main([alive] {
      if (auto w = alive.lock()) (*w)->retired_tree_.reset();
    });
  }
}

void Window::after_frame(std::uint64_t focus_generation) {
  // Focus on an element that this frame no longer shows is released, so
  // keys reach the root again; focus given after the render began waits
  // for the next frame.
  focus_path_.clear();
  if (focused_ && tree_) {
    bool shown = focus_path_to(*tree_, *focused_, focus_path_);
    if (!shown && focus_generation == focus_generation_) {
      focus_path_.clear();
      set_focus_internal(std::nullopt);
    }
  }
  Cursor cursor = Cursor::Arrow;
  if (mouse_position_) {
    std::vector<Node*> hits = hit_test(*mouse_position_);
    // The cursor comes from the top-most hit and is sent to the platform only when it changes.
    if (!hits.empty()) cursor = hits.front()->cursor;
  }
  if (cursor != cursor_) {
    cursor_ = cursor;
    platform_->set_cursor(cursor);
  }
  // The input method is enabled only when the handler installed during this paint belongs to the
  // element that is focused now.
  bool ime = input_handler_ && focused_ && input_handler_focus_ == *focused_;
  platform_->set_input_method_enabled(ime);
  // The text or its place may have moved: the candidate window follows.
  if (ime) platform_->input_method_changed();
}

Node* Window::find(const ElementId& id) {
  Node* found = tree_ ? find_in(*tree_, id, *layout_) : nullptr;
  // When the main tree lacks the id, the drag ghost's tree is searched too.
  if (!found && input_->ghost_root()) found = find_in(*input_->ghost_root(), id, *layout_);
  return found;
}

Point Window::scroll_offset(const ElementId& id) {
  find(id);  // lays out a container that was out of sight, which clamps its offset
  return scroll_.get(id.key());
}

void Window::set_scroll_offset(const ElementId& id, Point offset) {
  scroll_.set(id.key(), offset);
  refresh();
}

void Window::scroll_by_user(const std::string& key, Point offset) {
  scroll_.set(key, offset);
  // The timestamp lets scrollbar_look show the bars. The delayed refresh draws one frame after
  // kScrollbarLinger, in which they are gone unless something else keeps them.
  user_scrolled_at_[key] = app_.clock().now();
  refresh();
  // The bars go when the scrolling has rested, unless the pointer keeps them.
  std::weak_ptr<Window*> alive = alive_;
  app_.dispatcher().dispatch_after(kScrollbarLinger, [alive] {
    if (auto w = alive.lock()) (*w)->refresh();
  });
}

Window::ScrollbarLook Window::scrollbar_look(const Node& n) const {
  ScrollbarLook look;
  const std::string key = n.id.key();
  const auto* drag = input_->thumb_drag();
  const bool dragged = drag && drag->key == key;
  auto scrolled = user_scrolled_at_.find(key);
  // Bars show while one of this container's thumbs is dragged, within kScrollbarLinger of the last
  // user scroll, or while the container is hovered.
  const bool scrolling = scrolled != user_scrolled_at_.end() && app_.clock().now() - scrolled->second < kScrollbarLinger;
  look.shown = dragged || scrolling || hovered_.contains(&n);
  if (!look.shown) return look;
  // The active bar is the axis being dragged; otherwise it is whichever grip holds the pointer.
  if (dragged) {
    look.x_active = drag->bar.axis == ScrollAxis::X;
    look.y_active = drag->bar.axis == ScrollAxis::Y;
  } else if (mouse_position_ && hovered_.contains(&n)) {
    const Scrollbars bars = scrollbars_of(n);
    look.x_active = bars.x && bars.x->grip.contains(*mouse_position_);
    look.y_active = bars.y && bars.y->grip.contains(*mouse_position_);
  }
  return look;
}

void Window::follow_root_minimum(const Node& root) {
  // Only px lengths count; any other unit gives a minimum of 0. The platform is told only when the
  // value changes.
  auto pixels = [](const Length& l) { return l.unit == Length::Unit::Px ? l.value : 0.0f; };
  const Size minimum{pixels(root.style.min_width), pixels(root.style.min_height)};
  if (minimum == minimum_size_) return;
  minimum_size_ = minimum;
  platform_->set_minimum_size(minimum);
}

void Window::forget_gone_scrollers() {
  std::unordered_set<std::string> laid_out = layout_->take_laid_out_scrollers();
  // A key shown last frame and not laid out by this one loses its offset and its scroll time. The
  // keys laid out now become the shown set.
  for (const std::string& key : shown_scrollers_) {
    if (laid_out.contains(key)) continue;
    scroll_.forget(key);
    user_scrolled_at_.erase(key);
  }
  shown_scrollers_ = std::move(laid_out);
}

// ------------------------------------------------------------------ focus

bool Window::contains_focused(const FocusHandle& handle) const {
  // The focused handle counts itself even when the focus path is empty, as it is before any frame
  // shows the element.
  if (is_focused(handle)) return true;
  return std::find(focus_path_.begin(), focus_path_.end(), handle.id()) != focus_path_.end();
}

void Window::focus(const FocusHandle& handle) {
  if (!handle.valid()) return;
  set_focus_internal(handle.id());
}

void Window::blur() { set_focus_internal(std::nullopt); }

void Window::set_focus_internal(std::optional<FocusId> id) {
  // Setting the same id is a no-op: the generation is not bumped and no blur listener runs.
  if (focused_ == id) return;
  std::optional<FocusId> previous = focused_;
  focused_ = id;
  ++focus_generation_;
  focus_path_.clear();
  // The path is recomputed from the last frame's tree at once, so contains_focused can answer
  // before the next frame.
  if (focused_ && tree_) focus_path_to(*tree_, *focused_, focus_path_);
  refresh();
  // Blur listeners run only when something was focused before.
  if (!previous) return;
  // Blur listeners run as effects, after the update that moved the focus.
  std::weak_ptr<Window*> alive = alive_;
  // The task holds the shared list and iterates a snapshot of it, so listeners added or dropped
  // while one runs do not disturb the loop. A listener dropped meanwhile is skipped because its
  // alive flag is false.
  auto listeners = blur_listeners_;
  FocusId lost = *previous;
  app_.defer([alive, listeners, lost] {
    auto w = alive.lock();
    if (!w) return;
    auto snapshot = *listeners;
    for (const auto& l : snapshot) {
      if (l->alive && l->focus == lost) (*w)->app_.update([&](App& app) { l->fn(**w, app); });
    }
  });
}

Subscription Window::on_blur(const FocusHandle& handle, std::function<void(Window&, App&)> fn) {
  auto listener = std::make_shared<BlurListener>(BlurListener{next_blur_listener_++, handle.id(), std::move(fn)});
  blur_listeners_->push_back(listener);
  std::weak_ptr<std::vector<std::shared_ptr<BlurListener>>> weak = blur_listeners_;
  // Dropping the subscription marks the listener dead, so a blur task already queued skips it. It
  // is also erased from the list if the window's list still exists.
  return Subscription([weak, listener] {
    listener->alive = false;
    if (auto list = weak.lock()) std::erase(*list, listener);
  });
}

void Window::handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler) {
  // Ignored unless the handle is focused now. draw() clears the handler, so it must be installed
  // again during each paint.
  if (!focused_ || *focused_ != handle.id()) return;
  input_handler_ = std::move(handler);
  input_handler_focus_ = handle.id();
}

// -------------------------------------------------------- platform events

void Window::on_resize(Size size) {
  (void)size;
  refresh();
}

bool Window::on_event(QEvent* event) { return input_->handle_qt_event(event); }

QVariant Window::on_input_method_query(Qt::InputMethodQuery query) { return input_->input_method_query(query); }

void Window::on_close() {
  // Blurs inside an update, as other focus changes are made.
  app_.update([this](App&) { blur(); });
}

}  // namespace tovani::ui
