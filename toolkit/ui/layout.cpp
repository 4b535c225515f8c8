/*
 * Lays out a Node tree with a flex, block and grid model close to CSS. compute_size measures a
 * node under a Constraint of known sizes, available room and percentage bases, and keeps the
 * answers in the node's small measure cache. place assigns bounds top-down through place_content,
 * flex_layout, grid_layout and place_absolute. The layout functions measure when given no content
 * rect and place children when given one. Scroll containers read and store their offsets in
 * ScrollOffsets by node id, clamp them to their content and bring marked elements into view. Under
 * layout_root, boxes wholly outside the clip are deferred until complete() places them.
 */
#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ui/interactivity.hpp"
#include "ui/text_system.hpp"
#include "ui/virtual_list.hpp"

namespace tovani::ui {

namespace {

// NaN marks a size that is unknown or auto; infinity marks unlimited room.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Only NaN counts as undefined, so infinite room is a defined value.
bool defined(float v) { return !std::isnan(v); }

// Percentages need a definite basis; without one the length counts as auto.
float resolve(const Length& l, float basis) {
  switch (l.unit) {
    case Length::Unit::Px: return l.value;
    // 50% of a basis of 300 gives 150; with a NaN basis the result is NaN, as for auto.
    case Length::Unit::Percent: return defined(basis) ? basis * l.value / 100.0f : kNaN;
    case Length::Unit::Auto: break;
  }
  return kNaN;
}

// Used where auto counts as zero: padding, margins and gaps.
float resolve_or(const Length& l, float basis, float fallback) {
  float v = resolve(l, basis);
  return defined(v) ? v : fallback;
}

// The max is applied first, so the min wins when they conflict: v 90, min 100, max 80 gives 100.
float clamp_size(float v, float min_v, float max_v) {
  if (defined(max_v)) v = std::min(v, max_v);
  if (defined(min_v)) v = std::max(v, min_v);
  return v;
}

// Bitwise comparison, so NaN in a cache entry matches NaN in a constraint, which == would never
// do.
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct BoxEdges {
  float top, right, bottom, left;
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
};

// Padding plus border, per side. Percent padding resolves against the
// containing block's width, like CSS.
BoxEdges frame_of(const Node& n, float basis_w) {
  const Style& s = n.style;
  return {resolve_or(s.padding.top, basis_w, 0) + s.border_widths.top,
          resolve_or(s.padding.right, basis_w, 0) + s.border_widths.right,
          resolve_or(s.padding.bottom, basis_w, 0) + s.border_widths.bottom,
          resolve_or(s.padding.left, basis_w, 0) + s.border_widths.left};
}

// Hidden and absolutely positioned children take no part in flex or grid placement.
bool is_in_flow(const Node& n) { return n.style.display != Display::None && n.style.position != Position::Absolute; }

}  // namespace

// ------------------------------------------------------------- ScrollOffsets

Point ScrollOffsets::get(const std::string& key) const {
  // An unknown key gives a zero offset.
  auto it = offsets_.find(key);
  return it == offsets_.end() ? Point{} : it->second;
}

void ScrollOffsets::set(const std::string& key, Point offset) { offsets_[key] = offset; }

const ScrollOffsets::Revealed* ScrollOffsets::brought_into_view(const std::string& key) const {
  auto it = brought_.find(key);
  return it == brought_.end() ? nullptr : &it->second;
}

void ScrollOffsets::set_brought_into_view(const std::string& key, Revealed revealed) {
  brought_[key] = std::move(revealed);
}

void ScrollOffsets::forget_brought_into_view(const std::string& key) {
  // Skips the hash lookup when nothing has been brought into view.
  if (!brought_.empty()) brought_.erase(key);
}

// Moves bounds and visual extents of a whole subtree, used when a scroller's offset is clamped
// after its children were placed.
void translate_subtree(Node& n, float dx, float dy) {
  n.bounds = n.bounds.translated(dx, dy);
  n.visual_extent = n.visual_extent.translated(dx, dy);
  for (auto& child : n.children) translate_subtree(*child, dx, dy);
}

// ------------------------------------------------------------------ Node

Rect Node::padding_box() const {
  const auto& b = style.border_widths;
  return bounds.inset(b.top, b.right, b.bottom, b.left);
}

// Sides are numbered 0 top, 1 right, 2 bottom, 3 left. Px is taken as is, auto counts as 0, and a
// percentage uses the parent's content width, or the node's own width when it has no parent.
float Node::resolved_padding(int side) const {
  const Length* l = side == 0 ? &style.padding.top
                  : side == 1 ? &style.padding.right
                  : side == 2 ? &style.padding.bottom
                              : &style.padding.left;
  if (l->unit != Length::Unit::Percent) return l->unit == Length::Unit::Px ? l->value : 0.0f;
  float basis = parent ? parent->content_box().width : bounds.width;
  return resolve_or(*l, basis, 0);
}

Rect Node::content_box() const {
  Rect p = padding_box();
  return p.inset(resolved_padding(0), resolved_padding(1), resolved_padding(2), resolved_padding(3));
}

// ------------------------------------------------------------- LayoutEngine

struct LayoutEngine::FlexItem {
  Node* node;
  float margin_main_start, margin_main_end, margin_cross_start, margin_cross_end;
  bool auto_main_start, auto_main_end, auto_cross_start, auto_cross_end;
  float basis, min_main, max_main, target;
  float min_cross, max_cross, cross;
  bool cross_from_style;
  bool frozen;
  float outer_main() const { return target + margin_main_start + margin_main_end; }
  float outer_cross() const { return cross + margin_cross_start + margin_cross_end; }
};

LayoutEngine::LayoutEngine(TextSystem& text, ScrollOffsets& scroll, NodeResolver* resolver)
    : text_(text), scroll_(scroll), resolver_(resolver) {}

// Children not yet resolved, and View children on every call, go through the resolver before they
// are measured or placed; with no resolver nothing happens.
void LayoutEngine::prepare_children(Node& n) {
  if (!resolver_) return;
  for (auto& child : n.children) {
    if (!child->resolved || child->kind == NodeKind::View) resolver_->prepare(child, &n);
  }
}
LayoutEngine::~LayoutEngine() = default;

void LayoutEngine::layout_root(Node& root, Size viewport) {
  Rect window{0, 0, viewport.width, viewport.height};
  Constraint c{kNaN, kNaN, viewport.width, viewport.height, viewport.width, viewport.height};
  // The root fills the window unless it sizes itself.
  if (root.style.width.is_auto()) c.known_w = viewport.width;
  if (root.style.height.is_auto()) c.known_h = viewport.height;
  Size size = compute_size(root, c);
  root_rect_ = window;
  clip_ = window;
  cb_owner_ = nullptr;
  // Only the root pass defers subtrees outside the clip; complete() and layout_at place
  // everything.
  deferring_ = true;
  place(root, {0, 0, size.width, size.height}, window);
  deferring_ = false;
}

// Lays out a subtree at origin with room as both available space and percentage basis, sized by
// its style or content, without deferring.
void LayoutEngine::layout_at(Node& root, Point origin, Size room) {
  Rect area{origin.x, origin.y, room.width, room.height};
  Size size = compute_size(root, {kNaN, kNaN, room.width, room.height, room.width, room.height});
  root_rect_ = area;
  cb_owner_ = nullptr;
  deferring_ = false;
  place(root, {origin.x, origin.y, size.width, size.height}, area);
}

// Places a deferred node at the bounds it kept, with the containing-block owner recorded when it
// was deferred. The engine's state is saved and restored, so this can run during another layout.
void LayoutEngine::complete(Node& n) {
  if (!n.layout_deferred) return;
  n.layout_deferred = false;
  const bool saved_deferring = deferring_;
  Node* saved_owner = cb_owner_;
  deferring_ = false;
  cb_owner_ = n.deferred_cb_owner;
  Rect cb = cb_owner_ ? cb_owner_->padding_box() : root_rect_;
  place(n, n.bounds, cb);
  cb_owner_ = saved_owner;
  deferring_ = saved_deferring;
}

// A ring of kSize entries: next wraps round and overwrites the oldest, and count stops at kSize.
void LayoutEngine::remember(Node& n, float known_w, float known_h, float avail_w, float avail_h, Size result) {
  MeasureCache& cache = n.measure_cache;
  cache.entries[cache.next] = {known_w, known_h, avail_w, avail_h, result};
  cache.next = static_cast<unsigned char>((cache.next + 1) % MeasureCache::kSize);
  cache.count = static_cast<unsigned char>(std::min<unsigned>(MeasureCache::kSize, cache.count + 1u));
}

Size LayoutEngine::compute_size(Node& n, const Constraint& c) {
  // With both sizes known nothing is measured or cached.
  if (defined(c.known_w) && defined(c.known_h)) return {c.known_w, c.known_h};
  const MeasureCache& cache = n.measure_cache;
  // A hit needs all four values to match bitwise; percentage bases are not part of the key.
  for (unsigned i = 0; i < cache.count; ++i) {
    const auto& e = cache.entries[i];
    if (same(e.known_w, c.known_w) && same(e.known_h, c.known_h) && same(e.avail_w, c.avail_w) &&
        same(e.avail_h, c.avail_h)) {
      return e.result;
    }
  }
  const Style& s = n.style;
  BoxEdges frame = frame_of(n, c.basis_w);
  float min_w = resolve(s.min_width, c.basis_w), max_w = resolve(s.max_width, c.basis_w);
  float min_h = resolve(s.min_height, c.basis_h), max_h = resolve(s.max_height, c.basis_h);

  float w = defined(c.known_w) ? c.known_w : resolve(s.width, c.basis_w);
  float h = defined(c.known_h) ? c.known_h : resolve(s.height, c.basis_h);
  // A size from the style is clamped by min and max; a size the caller knows is taken as given.
  if (!defined(c.known_w) && defined(w)) w = clamp_size(w, min_w, max_w);
  if (!defined(c.known_h) && defined(h)) h = clamp_size(h, min_h, max_h);

  bool width_from_content = false;
  // With no width, the content is measured in the room left after the frame, capped by max width,
  // and the result is clamped.
  if (!defined(w)) {
    float inner_h = defined(h) ? std::max(0.0f, h - frame.vertical()) : kNaN;
    float avail_w = std::max(0.0f, c.avail_w - frame.horizontal());
    if (defined(max_w)) avail_w = std::min(avail_w, std::max(0.0f, max_w - frame.horizontal()));
    Size content = content_size(n, kNaN, inner_h, avail_w, std::max(0.0f, c.avail_h - frame.vertical()));
    float natural = content.width + frame.horizontal();
    w = std::max(clamp_size(natural, min_w, max_w), frame.horizontal());
    // Content laid out at its own width already knows its height there.
    if (!defined(h) && w == natural) {
      h = std::max(clamp_size(content.height + frame.vertical(), min_h, max_h), frame.vertical());
      width_from_content = true;
    }
  }
  w = std::max(w, frame.horizontal());
  if (!defined(h)) {
    float inner_w = std::max(0.0f, w - frame.horizontal());
    Size content = content_size(n, inner_w, kNaN, inner_w, std::max(0.0f, c.avail_h - frame.vertical()));
    h = clamp_size(content.height + frame.vertical(), min_h, max_h);
  }
  h = std::max(h, frame.vertical());

  Size result{w, h};
  remember(n, c.known_w, c.known_h, c.avail_w, c.avail_h, result);
  // A parent that asks again with this width as given gets the same answer.
  if (width_from_content) remember(n, w, c.known_h, w, c.avail_h, result);
  return result;
}

// Caches two widths per text node. A width of zero or less means as narrow as possible: the
// min-content width and the height at that width.
Size LayoutEngine::measure_text(Node& n, float width) {
  TextMeasureCache& cache = n.text_cache;
  for (unsigned i = 0; i < cache.count; ++i) {
    if (same(cache.width[i], width)) return cache.result[i];
  }
  Size result;
  if (width <= 0) {
    float narrowest = text_.min_content_width(n.text, n.text_style);
    result = {narrowest, text_.measure(n.text, n.text_style, narrowest).height};
  } else {
    result = text_.measure(n.text, n.text_style, width);
  }
  cache.width[cache.next] = width;
  cache.result[cache.next] = result;
  cache.next = static_cast<unsigned char>((cache.next + 1) % 2);
  cache.count = static_cast<unsigned char>(std::min(2, cache.count + 1));
  return result;
}

Size LayoutEngine::content_size(Node& n, float inner_w, float inner_h, float avail_w, float avail_h) {
  switch (n.kind) {
    case NodeKind::Text: {
      // Unwrapped text has one size whatever the room.
      if (n.text_style.white_space == WhiteSpace::NoWrap) return measure_text(n, kInf);
      return measure_text(n, defined(inner_w) ? inner_w : avail_w);
    }
    case NodeKind::Image:
    case NodeKind::Custom:
    // These kinds have no content size; their size comes from the style alone.
    case NodeKind::View: return {0, 0};
    case NodeKind::Box: break;
  }
  switch (n.style.display) {
    case Display::None: return {0, 0};
    case Display::Grid: return grid_layout(n, inner_w, inner_h, avail_w, nullptr, nullptr);
    case Display::Block:
    case Display::Flex: break;
  }
  // Block and flex both use flex_layout; with no content rect it only measures.
  return flex_layout(n, inner_w, inner_h, avail_w, avail_h, nullptr, nullptr);
}

void LayoutEngine::place(Node& n, Rect box, const Rect& containing_block) {
  // The node's bounds are set and the mark noted before any deferral, so an element out of sight
  // can still be the mark to show.
  if (mark_slot_ && n.style.display != Display::None) {
    // Before deferring: a marked element out of sight is the one to show.
    n.bounds = box;
    note_mark(n);
  }
  // A box with children that lies wholly outside the clip keeps its bounds and its own shadow
  // extent; its children stay where they were until complete() runs.
  if (deferring_ && !n.children.empty() && n.kind == NodeKind::Box && !box.empty() && !box.intersects(clip_)) {
    n.bounds = box;
    n.layout_deferred = true;
    n.deferred_cb_owner = cb_owner_;
    n.visual_extent = shadow_extent(n);
    return;
  }
  n.layout_deferred = false;
  place_content(n, box, containing_block);
  Rect extent = shadow_extent(n);
  // A non-clipping node's visual extent covers its visible children; a clipping node keeps only
  // its own.
  if (!n.style.clips()) {
    for (auto& child : n.children) {
      if (child->style.display != Display::None) extent = extent.united(child->visual_extent);
    }
  }
  n.visual_extent = extent;
}

void LayoutEngine::place_content(Node& n, Rect box, const Rect& containing_block) {
  n.bounds = box;
  if (n.kind != NodeKind::Box || n.style.display == Display::None) return;
  prepare_children(n);
  // Percent padding here uses the parent's border-box width, or the node's own width at the root.
  float basis_w = n.parent ? n.parent->bounds.width : box.width;
  BoxEdges frame = frame_of(n, basis_w);
  Rect content = box.inset(frame.top, frame.right, frame.bottom, frame.left);
  // A positioned node's padding box becomes the containing block for its absolute descendants, and
  // cb_owner_ records it so complete() can rebuild that box.
  Rect child_cb = n.style.is_positioned() ? n.padding_box() : containing_block;
  Node* saved_owner = cb_owner_;
  if (n.style.is_positioned()) cb_owner_ = &n;
  const Rect saved_clip = clip_;
  if (n.style.clips()) {
    Rect inner = n.padding_box();
    // An axis with visible overflow keeps the outer clip on that axis, so only the clipping axis
    // narrows.
    if (n.style.overflow_x == Overflow::Visible) inner.x = clip_.x, inner.width = clip_.width;
    if (n.style.overflow_y == Overflow::Visible) inner.y = clip_.y, inner.height = clip_.height;
    clip_ = clip_.intersected(inner);
  }
  const bool scrolls = n.style.scrolls_x() || n.style.scrolls_y();
  // Marks inside a scroll container are its own to bring into view.
  std::optional<Mark> mark;
  std::optional<Mark>* saved_slot = mark_slot_;
  // Each scroller gets a fresh mark slot, so marks inside a nested scroller belong to it; Restore
  // puts the outer slot back.
  if (scrolls) mark_slot_ = &mark;
  // Restores owner, clip and mark slot on every return path, including the early return for
  // non-scrollers.
  struct Restore {
    LayoutEngine& engine;
    Node* owner;
    Rect clip;
    std::optional<Mark>* slot;
    ~Restore() { engine.cb_owner_ = owner, engine.clip_ = clip, engine.mark_slot_ = slot; }
  } restore{*this, saved_owner, saved_clip, saved_slot};

  Point offset;
  std::string key;
  // Only scrollers with an id keep an offset between layouts; one without starts at zero every
  // time.
  if (scrolls && !n.id.empty()) {
    key = n.id.key();
    offset = scroll_.get(key);
    laid_out_scrollers_.insert(key);
  }
  if (!n.style.scrolls_x()) offset.x = 0;
  if (!n.style.scrolls_y()) offset.y = 0;
  // Children are placed in the content rect moved back by the offset, so they land at their
  // scrolled positions.
  Rect shifted = content.translated(-offset.x, -offset.y);

  Size extent = n.style.display == Display::Grid
                    ? grid_layout(n, content.width, content.height, content.width, &shifted, &child_cb)
                    : flex_layout(n, content.width, content.height, content.width, content.height, &shifted,
                                  &child_cb);
  // Absolute children are placed after the in-flow ones, using the shifted content origin as their
  // static position.
  for (auto& child : n.children) {
    if (child->style.display != Display::None && child->style.position == Position::Absolute) {
      place_absolute(n, *child, child_cb, shifted);
    }
  }
  if (!scrolls) return;
  n.scroll_extent = extent;
  Point wanted = key.empty() ? offset : bring_mark_into_view(key, content, offset);
  Point clamped{std::clamp(wanted.x, 0.0f, std::max(0.0f, extent.width - content.width)),
                std::clamp(wanted.y, 0.0f, std::max(0.0f, extent.height - content.height))};
  if (!n.style.scrolls_x()) clamped.x = 0;
  if (!n.style.scrolls_y()) clamped.y = 0;
  if (clamped != offset) {
    // Children were placed at the stored offset; a stored 900 clamped to 700 moves them down by
    // 200.
    for (auto& child : n.children) translate_subtree(*child, offset.x - clamped.x, offset.y - clamped.y);
  }
  n.scroll_offset = clamped;
  if (!key.empty()) scroll_.set(key, clamped);
}

void LayoutEngine::note_mark(const Node& n) {
  // The first marked node in placement order keeps the slot.
  if (mark_slot_->has_value()) return;
  if (n.interactivity && !n.interactivity->bring_into_view_key.empty()) {
    *mark_slot_ = Mark{n.interactivity->bring_into_view_key, n.bounds};
  } else if (n.virtual_rows && n.virtual_rows->reveal_row) {
    // A row of a virtualised list is shown whether it was built or not.
    const VirtualRowsInfo& info = *n.virtual_rows;
    // A virtualised row's mark takes its top and height from the row table, so rows never built
    // can be shown.
    const std::size_t row = *info.reveal_row;
    *mark_slot_ = Mark{info.reveal_mark, {n.bounds.x, n.bounds.y + info.rows.top(row), n.bounds.width, info.rows.height(row)}};
  }
}

// Returns the offset the scroller should take. A mark is scrolled to when it is new, or when the
// layout moved it and it was in view before.
Point LayoutEngine::bring_mark_into_view(const std::string& key, const Rect& content, Point offset) {
  if (!mark_slot_ || !mark_slot_->has_value()) {
    // Nothing marked now: a mark that appears later is new there.
    scroll_.forget_brought_into_view(key);
    return offset;
  }
  const Mark& mark = **mark_slot_;
  // The mark's place in the content, which the scroll offset does not
  // change: it moves only when the layout does (a resize, a retitled
  // neighbour).
  const Rect& b = mark.bounds;
  // Converts to content coordinates: content.y 100, offset.y 50 and a mark at y 400 give a place
  // of 350.
  const Rect place{b.x + offset.x - content.x, b.y + offset.y - content.y, b.width, b.height};
  const Size view{content.width, content.height};
  // Sums and differences of float offsets wobble: a move under half a pixel
  // is no move.
  auto near = [](float a, float c) { return std::abs(a - c) < 0.5f; };
  // True when the span overlaps the view starting at at.
  auto seen = [](float start, float size, float at, float view_size) { return start < at + view_size && start + size > at; };
  bool show = true;
  // An unchanged mark in an unchanged view keeps the user's scroll; a different mark key is always
  // shown.
  if (const ScrollOffsets::Revealed* last = scroll_.brought_into_view(key); last && last->mark == mark.key) {
    if (near(last->place.x, place.x) && near(last->place.y, place.y) && near(last->place.width, place.width) &&
        near(last->place.height, place.height) && near(last->view.width, view.width) &&
        near(last->view.height, view.height)) {
      return offset;
    }
    // The layout moved under the same mark: what was in view stays in
    // view, and what the user scrolled away stays away.
    show = seen(last->place.x, last->place.width, offset.x, last->view.width) &&
           seen(last->place.y, last->place.height, offset.y, last->view.height);
  }
  // Recorded before deciding, so the next layout compares against this place and view.
  scroll_.set_brought_into_view(key, {mark.key, place, view});
  if (!show) return offset;
  // The least scrolling that shows it (its start when it is larger than the
  // view).
  auto reveal = [](float start, float size, float at, float view_size) {
    if (start + size > at + view_size) at = start + size - view_size;
    return std::min(at, start);
  };
  // A mark at 350, 40 high, in a 300 view at 0 gives 390 minus 300 = 90. A mark 400 high gives
  // min(450, 350) = 350, its start.
  return {reveal(place.x, place.width, offset.x, view.width), reveal(place.y, place.height, offset.y, view.height)};
}

// The automatic minimum main size. A row measures content in zero room, which gives text its
// narrowest width; a column measures the height at the known cross width. The result is capped by
// the specified main size and the max.
float LayoutEngine::auto_min_main(Node& child, bool row, float known_cross, float main_basis, float cross_basis) {
  const Style& cs = child.style;
  BoxEdges frame = frame_of(child, row ? main_basis : cross_basis);
  float content_min;
  if (row) {
    float inner_h = defined(known_cross) ? std::max(0.0f, known_cross - frame.vertical()) : kNaN;
    content_min = content_size(child, kNaN, inner_h, 0, kInf).width + frame.horizontal();
  } else {
    float inner_w = defined(known_cross) ? std::max(0.0f, known_cross - frame.horizontal()) : kNaN;
    content_min = content_size(child, inner_w, kNaN, defined(inner_w) ? inner_w : kInf, kInf).height +
                  frame.vertical();
  }
  float specified = resolve(row ? cs.width : cs.height, main_basis);
  if (defined(specified)) content_min = std::min(content_min, specified);
  float max_main = resolve(row ? cs.max_width : cs.max_height, main_basis);
  if (defined(max_main)) content_min = std::min(content_min, max_main);
  return content_min;
}

// Lays out children along one line: a row or column flex, or a block as a column with no flex
// basis, flexing, gap or justification. Inner sizes may be NaN when unknown. With content null it
// returns the measured size; otherwise it also places each child and returns the content extent.
Size LayoutEngine::flex_layout(Node& n, float inner_w, float inner_h, float avail_w, float avail_h,
                               const Rect* content, const Rect* containing_block) {
  const Style& s = n.style;
  const bool block = s.display == Display::Block;
  const bool row = !block && s.direction == FlexDirection::Row;
  const float inner_main = row ? inner_w : inner_h;
  const float inner_cross = row ? inner_h : inner_w;
  const float avail_main = row ? avail_w : avail_h;
  const float avail_cross = row ? avail_h : avail_w;
  const float gap = block ? 0.0f : (row ? resolve_or(s.column_gap, inner_w, 0) : resolve_or(s.row_gap, inner_h, 0));

  while (scratch_depth_ >= flex_scratch_.size()) flex_scratch_.emplace_back();
  prepare_children(n);
  std::vector<FlexItem>& items = flex_scratch_[scratch_depth_];
  ++scratch_depth_;
  struct DepthGuard {
    std::size_t& depth;
    ~DepthGuard() { --depth; }
  } depth_guard{scratch_depth_};
  items.clear();
  for (auto& child_ptr : n.children) {
    Node& child = *child_ptr;
    if (!is_in_flow(child)) continue;
    const Style& cs = child.style;
    FlexItem it{};
    it.node = &child;
    auto margin = [&](const Length& l, bool& is_auto) {
      is_auto = l.is_auto();
      // Percent margins resolve against the container's inner width on both axes, like CSS.
      return resolve_or(l, inner_w, 0);
    };
    bool auto_top, auto_right, auto_bottom, auto_left;
    float mt = margin(cs.margin.top, auto_top), mr = margin(cs.margin.right, auto_right);
    float mb = margin(cs.margin.bottom, auto_bottom), ml = margin(cs.margin.left, auto_left);
    if (row) {
      it.margin_main_start = ml, it.margin_main_end = mr, it.margin_cross_start = mt, it.margin_cross_end = mb;
      it.auto_main_start = auto_left, it.auto_main_end = auto_right;
      it.auto_cross_start = auto_top, it.auto_cross_end = auto_bottom;
    } else {
      it.margin_main_start = mt, it.margin_main_end = mb, it.margin_cross_start = ml, it.margin_cross_end = mr;
      it.auto_main_start = auto_top, it.auto_main_end = auto_bottom;
      it.auto_cross_start = auto_left, it.auto_cross_end = auto_right;
    }
    const float margins_main = it.margin_main_start + it.margin_main_end;
    const float margins_cross = it.margin_cross_start + it.margin_cross_end;
    const float main_style = resolve(row ? cs.width : cs.height, inner_main);
    const float cross_style = resolve(row ? cs.height : cs.width, inner_cross);
    it.min_main = resolve(row ? cs.min_width : cs.min_height, inner_main);
    it.max_main = resolve(row ? cs.max_width : cs.max_height, inner_main);
    it.min_cross = resolve(row ? cs.min_height : cs.min_width, inner_cross);
    it.max_cross = resolve(row ? cs.max_height : cs.max_width, inner_cross);

    Align align = cs.align_self != Align::Auto ? cs.align_self : s.align_items;
    // Stretching needs no cross size in the style, stretch alignment and, in flex, no auto cross
    // margin.
    const bool stretch = !defined(cross_style) && align == Align::Stretch &&
                         (block || !(it.auto_cross_start || it.auto_cross_end));
    float known_cross = kNaN;
    if (defined(cross_style)) {
      known_cross = clamp_size(cross_style, it.min_cross, it.max_cross);
    } else if (stretch && defined(inner_cross)) {
      known_cross = clamp_size(std::max(0.0f, inner_cross - margins_cross), it.min_cross, it.max_cross);
    }
    it.cross = known_cross;
    it.cross_from_style = defined(known_cross);

    // The basis comes from flex-basis, else the main size in the style, else the measured content.
    float basis = block ? kNaN : resolve(cs.basis, inner_main);
    // Only an explicit flex basis can lie below the automatic minimum
    // without shrinking: a basis from the width or from the content never
    // does, so those minimums are worked out only when items must shrink.
    const bool basis_explicit = defined(basis);
    if (!defined(basis)) basis = main_style;
    if (!defined(basis)) {
      float room_main = (defined(inner_main) ? inner_main : avail_main) - margins_main;
      float room_cross = (defined(inner_cross) ? inner_cross : avail_cross) - margins_cross;
      Constraint cc{kNaN, kNaN, 0, 0, inner_w, inner_h};
      if (row) {
        cc.known_h = known_cross, cc.avail_w = std::max(0.0f, room_main), cc.avail_h = std::max(0.0f, room_cross);
      } else {
        cc.known_w = known_cross, cc.avail_w = std::max(0.0f, room_cross), cc.avail_h = std::max(0.0f, room_main);
      }
      Size sz = compute_size(child, cc);
      basis = row ? sz.width : sz.height;
    }
    it.basis = basis;
    const Overflow main_overflow = row ? cs.overflow_x : cs.overflow_y;
    // Block children and items that do not show overflow on the main axis have no automatic
    // minimum: it is 0.
    if (!defined(it.min_main) && (block || main_overflow != Overflow::Visible)) it.min_main = 0;
    // An explicit basis may lie below the automatic minimum, so that minimum is worked out now.
    if (!defined(it.min_main) && basis_explicit) {
      it.min_main = auto_min_main(child, row, known_cross, inner_main, inner_cross);
    }
    it.target = clamp_size(basis, it.min_main, it.max_main);
    items.push_back(it);
  }

  const float gaps = items.empty() ? 0.0f : gap * static_cast<float>(items.size() - 1);
  float sum_outer = gaps;
  for (const auto& it : items) sum_outer += it.outer_main();

  // Flexing: only along a definite main size.
  if (!block && defined(inner_main) && !items.empty()) {
    // Items that exactly fill the line take the shrink path with zero free space.
    const bool growing = sum_outer < inner_main;
    if (!growing) {
      // Automatic minimum sizes matter only when items must shrink.
      for (auto& it : items) {
        if (!defined(it.min_main) && it.node->style.shrink > 0) {
          it.min_main = auto_min_main(*it.node, row, it.cross, inner_main, inner_cross);
        }
      }
    }
    for (auto& it : items) {
      float factor = growing ? it.node->style.grow : it.node->style.shrink;
      // Items are frozen at once when their factor is zero, or when clamping already moved them
      // against the flex direction: a max below the basis when growing, a min above it when
      // shrinking.
      it.frozen = factor <= 0 || (growing && it.basis > it.target) || (!growing && it.basis < it.target);
      if (it.frozen) it.target = clamp_size(it.target, it.min_main, it.max_main);
    }
    float initial_free = inner_main - sum_outer;
    // The loop is bounded by one round more than the item count.
    for (std::size_t round = 0; round <= items.size(); ++round) {
      float used = gaps, factors = 0;
      bool any_unfrozen = false;
      for (const auto& it : items) {
        if (it.frozen) {
          used += it.outer_main();
        } else {
          any_unfrozen = true;
          used += it.basis + it.margin_main_start + it.margin_main_end;
          // Shrink factors are weighted by basis, so large items give up more; grow factors are
          // not.
          factors += growing ? it.node->style.grow : it.node->style.shrink * it.basis;
        }
      }
      if (!any_unfrozen) break;
      float free = inner_main - used;
      // Grow factors summing below 1 hand out only that share of the first free space: 100 free
      // with one item of grow 0.5 grows it by 50.
      if (growing && factors < 1 && std::fabs(initial_free * factors) < std::fabs(free)) free = initial_free * factors;
      float violation = 0;
      for (auto& it : items) {
        if (it.frozen) continue;
        float share = growing ? it.node->style.grow : it.node->style.shrink * it.basis;
        // Growing by 60 with grow 1 and 2 gives 20 and 40. Shrinking by 30 with shrink 1 and bases
        // 100 and 200 gives 90 and 180.
        float raw = it.basis + (factors > 0 ? free * share / factors : 0.0f);
        float clamped = std::max(0.0f, clamp_size(raw, it.min_main, it.max_main));
        // The sum of clamp corrections: positive when items hit their minimums, negative when they
        // hit their maximums.
        violation += clamped - raw;
        it.target = clamped;
      }
      for (auto& it : items) {
        if (it.frozen) continue;
        float raw_min = defined(it.min_main) ? it.min_main : 0.0f;
        bool at_min = it.target <= raw_min && violation > 0;
        bool at_max = defined(it.max_main) && it.target >= it.max_main && violation < 0;
        // No violation freezes every item. Otherwise only items clamped in the direction of the
        // total freeze, and the rest flex again with the space that is left.
        if (violation == 0 || at_min || at_max) it.frozen = true;
      }
    }
  }

  // Cross sizes.
  float max_outer_cross = 0;
  // Items with no cross size yet are measured at their flexed main size.
  for (auto& it : items) {
    if (!defined(it.cross)) {
      Constraint cc{kNaN, kNaN, 0, 0, inner_w, inner_h};
      float room_cross =
          std::max(0.0f, (defined(inner_cross) ? inner_cross : avail_cross) - it.margin_cross_start - it.margin_cross_end);
      if (row) {
        cc.known_w = it.target, cc.avail_w = it.target, cc.avail_h = room_cross;
      } else {
        cc.known_h = it.target, cc.avail_w = room_cross, cc.avail_h = it.target;
      }
      Size sz = compute_size(*it.node, cc);
      it.cross = row ? sz.height : sz.width;
    }
    max_outer_cross = std::max(max_outer_cross, it.outer_cross());
  }
  // The line is the container's cross size when known, otherwise the largest outer cross size.
  const float line_cross = defined(inner_cross) ? inner_cross : max_outer_cross;
  // With an unknown container cross size, stretching waits for the line size; with a known one it
  // happened when items were built.
  if (!defined(inner_cross)) {
    for (auto& it : items) {
      const Style& cs = it.node->style;
      Align align = cs.align_self != Align::Auto ? cs.align_self : s.align_items;
      bool stretch = !it.cross_from_style && align == Align::Stretch &&
                     (block || !(it.auto_cross_start || it.auto_cross_end));
      if (stretch) {
        it.cross = clamp_size(std::max(0.0f, line_cross - it.margin_cross_start - it.margin_cross_end), it.min_cross,
                              it.max_cross);
      }
    }
  }

  float sum_main = gaps;
  for (const auto& it : items) sum_main += it.outer_main();
  // Measuring stops here with the summed main size and largest cross size.
  if (!content) return row ? Size{sum_main, max_outer_cross} : Size{max_outer_cross, sum_main};

  // Placement.
  const float container_main = defined(inner_main) ? inner_main : sum_main;
  float free = container_main - sum_main;
  int auto_margins = 0;
  for (const auto& it : items) auto_margins += int(it.auto_main_start) + int(it.auto_main_end);
  // Auto main margins share positive free space equally before justification: 90 free and 3 auto
  // margins add 30 to each.
  if (free > 0 && auto_margins > 0) {
    float each = free / static_cast<float>(auto_margins);
    for (auto& it : items) {
      if (it.auto_main_start) it.margin_main_start += each;
      if (it.auto_main_end) it.margin_main_end += each;
    }
    free = 0;
  }
  const bool scrolls_main = row ? s.scrolls_x() : s.scrolls_y();
  const bool scrolls_cross = row ? s.scrolls_y() : s.scrolls_x();
  float lead = 0, between = 0;
  const float k = static_cast<float>(items.size());
  // When content overflows a scroller along the main axis it starts at the origin, since a
  // negative lead would put it before offset 0, which scrolling cannot reach.
  if (!(free < 0 && scrolls_main)) {
    switch (s.justify) {
      case Justify::Start: break;
      case Justify::End: lead = free; break;
      case Justify::Center: lead = free / 2; break;
      // 60 free among 4 items puts 20 between each pair.
      case Justify::SpaceBetween: between = (free > 0 && k > 1) ? free / (k - 1) : 0; break;
      case Justify::SpaceAround:
        between = free > 0 ? free / k : 0;
        // 60 free among 3 items gives 20 between and 10 before the first.
        lead = between / 2;
        break;
      case Justify::SpaceEvenly:
        // 60 free among 3 items gives 15 before, between and after.
        between = free > 0 ? free / (k + 1) : 0;
        lead = between;
        break;
    }
  }
  if (block) lead = 0, between = 0;

  const float origin_main = row ? content->x : content->y;
  const float origin_cross = row ? content->y : content->x;
  float pos = origin_main + lead;
  float extent_main = 0, extent_cross = 0;
  for (auto& it : items) {
    pos += it.margin_main_start;
    const Style& cs = it.node->style;
    float free_cross = line_cross - it.outer_cross();
    float off = 0;
    // Auto cross margins centre the item or push it to the end, but never past the start.
    if (it.auto_cross_start && it.auto_cross_end) {
      off = std::max(0.0f, free_cross / 2);
    } else if (it.auto_cross_start) {
      off = std::max(0.0f, free_cross);
    } else if (!it.auto_cross_end) {
      Align align = cs.align_self != Align::Auto ? cs.align_self : s.align_items;
      if (align == Align::End) off = free_cross;
      if (align == Align::Center) off = free_cross / 2;
      // In a scroller on the cross axis, an item larger than the line aligns to the start.
      if (off < 0 && scrolls_cross) off = 0;
    }
    float cross_pos = origin_cross + off + it.margin_cross_start;
    Rect r = row ? Rect{pos, cross_pos, it.target, it.cross} : Rect{cross_pos, pos, it.cross, it.target};
    place(*it.node, r, *containing_block);
    // Extents include trailing margins and become the scroller's scroll extent.
    extent_main = std::max(extent_main, pos + it.target + it.margin_main_end - origin_main);
    extent_cross = std::max(extent_cross, cross_pos + it.cross + it.margin_cross_end - origin_cross);
    pos += it.target + it.margin_main_end + gap + between;
  }
  return row ? Size{extent_main, extent_cross} : Size{extent_cross, extent_main};
}

// Places in-flow items in order into rows of grid_columns equal columns, at least 1. Each row is
// as tall as its tallest outer item, and auto-height items stretch to it. Returns the grid's width
// and total height.
Size LayoutEngine::grid_layout(Node& n, float inner_w, float inner_h, float avail_w, const Rect* content,
                               const Rect* containing_block) {
  (void)inner_h;
  const Style& s = n.style;
  const int cols = std::max(1, s.grid_columns);
  const float gx = resolve_or(s.column_gap, inner_w, 0);
  const float gy = resolve_or(s.row_gap, inner_h, 0);
  prepare_children(n);
  std::vector<Node*> items;
  items.reserve(n.children.size());
  for (auto& c : n.children) {
    if (is_in_flow(*c)) items.push_back(c.get());
  }
  const float col_gaps = gx * static_cast<float>(cols - 1);
  float width = inner_w;
  float col_w;
  if (defined(inner_w)) {
    // A definite width shares out its room: 320 wide, 3 columns and a 10 gap give columns of 100.
    col_w = std::max(0.0f, (inner_w - col_gaps) / static_cast<float>(cols));
  } else {
    col_w = 0;
    for (Node* item : items) {
      // An unknown width makes the column as wide as the widest item plus its horizontal margins,
      // measured in unlimited room, or in zero room when avail_w is zero or less.
      Constraint cc{kNaN, kNaN, avail_w <= 0 ? 0.0f : kInf, kInf, kNaN, kNaN};
      float mh = resolve_or(item->style.margin.left, kNaN, 0) + resolve_or(item->style.margin.right, kNaN, 0);
      col_w = std::max(col_w, compute_size(*item, cc).width + mh);
    }
    width = col_w * static_cast<float>(cols) + col_gaps;
  }

  struct Cell {
    float w, h, mt, mr, mb, ml;
    bool auto_h;
  };
  std::vector<Cell> row_cells(static_cast<std::size_t>(cols));
  float y = 0;
  for (std::size_t start = 0; start < items.size(); start += static_cast<std::size_t>(cols)) {
    std::size_t end = std::min(items.size(), start + static_cast<std::size_t>(cols));
    float row_h = 0;
    for (std::size_t i = start; i < end; ++i) {
      Node& item = *items[i];
      const Style& cs = item.style;
      Cell& cell = row_cells[i - start];
      cell.mt = resolve_or(cs.margin.top, col_w, 0), cell.mr = resolve_or(cs.margin.right, col_w, 0);
      cell.mb = resolve_or(cs.margin.bottom, col_w, 0), cell.ml = resolve_or(cs.margin.left, col_w, 0);
      float w = resolve(cs.width, col_w);
      // Items without a width fill their column less their margins.
      if (!defined(w)) w = std::max(0.0f, col_w - cell.ml - cell.mr);
      w = clamp_size(w, resolve(cs.min_width, col_w), resolve(cs.max_width, col_w));
      float h = resolve(cs.height, kNaN);
      cell.auto_h = !defined(h);
      // Measures each item's height at its resolved width, with the column width as its percentage
      // basis.
      Constraint cc{w, defined(h) ? h : kNaN, w, kInf, col_w, kNaN};
      h = compute_size(item, cc).height;
      cell.w = w, cell.h = h;
      row_h = std::max(row_h, h + cell.mt + cell.mb);
    }
    if (content) {
      for (std::size_t i = start; i < end; ++i) {
        Node& item = *items[i];
        Cell& cell = row_cells[i - start];
        float h = cell.auto_h ? clamp_size(std::max(0.0f, row_h - cell.mt - cell.mb), resolve(item.style.min_height, kNaN),
                                           resolve(item.style.max_height, kNaN))
                              : cell.h;
        // With columns 100 wide and a 10 gap, the third column starts 220 past content.x, plus the
        // item's left margin.
        float x = content->x + static_cast<float>(i - start) * (col_w + gx) + cell.ml;
        place(item, {x, content->y + y + cell.mt, cell.w, h}, *containing_block);
      }
    }
    y += row_h + gy;
  }
  // Removes the gap after the last row; an empty grid has height 0.
  if (!items.empty()) y -= gy;
  return {width, y};
}

// Sizes and places an absolute child against its containing block. Insets and all margins resolve
// against its width and height, margins against the width alone. With both left and right set and
// an auto width, the child spans between them: 400 wide, left 20 and right 30 give 350.
void LayoutEngine::place_absolute(Node& n, Node& child, const Rect& cb, const Rect& content) {
  (void)n;
  const Style& cs = child.style;
  float l = resolve(cs.inset.left, cb.width), r = resolve(cs.inset.right, cb.width);
  float t = resolve(cs.inset.top, cb.height), b = resolve(cs.inset.bottom, cb.height);
  float ml = resolve_or(cs.margin.left, cb.width, 0), mr = resolve_or(cs.margin.right, cb.width, 0);
  float mt = resolve_or(cs.margin.top, cb.width, 0), mb = resolve_or(cs.margin.bottom, cb.width, 0);
  float w = kNaN, h = kNaN;
  if (cs.width.is_auto() && defined(l) && defined(r)) {
    w = clamp_size(std::max(0.0f, cb.width - l - r - ml - mr), resolve(cs.min_width, cb.width),
                   resolve(cs.max_width, cb.width));
  }
  if (cs.height.is_auto() && defined(t) && defined(b)) {
    h = clamp_size(std::max(0.0f, cb.height - t - b - mt - mb), resolve(cs.min_height, cb.height),
                   resolve(cs.max_height, cb.height));
  }
  float avail_w = std::max(0.0f, cb.width - (defined(l) ? l : 0) - (defined(r) ? r : 0) - ml - mr);
  float avail_h = std::max(0.0f, cb.height - (defined(t) ? t : 0) - (defined(b) ? b : 0) - mt - mb);
  // Missing sizes stay NaN, so the content is measured in the room the set insets leave.
  Size sz = compute_size(child, {w, h, avail_w, avail_h, cb.width, cb.height});
  // The left inset wins, then the right inset aligns the right edge; with neither, the child sits
  // at its static position in the parent's scrolled content.
  float x = defined(l) ? cb.x + l + ml : defined(r) ? cb.right() - r - mr - sz.width : content.x + ml;
  float y = defined(t) ? cb.y + t + mt : defined(b) ? cb.bottom() - b - mb - sz.height : content.y + mt;
  place(child, {x, y, sz.width, sz.height}, cb);
}

}  // namespace tovani::ui
