#pragma once
// Our own box layout: block stacking, flexbox (direction, grow, shrink,
// basis, min and max sizes with automatic minimums, gap, alignment, auto
// margins), grids of N equal columns, absolute positioning with insets, and
// scroll containers. Sizes are border-box sizes. All bounds end up in window
// coordinates with scrolling applied, so painting and hit testing need no
// further transforms.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/node.hpp"

namespace tovani::ui {

class TextSystem;

// Scroll offsets kept across frames by element id. Layout reads the offset
// of every scroll container with an id and writes it back clamped to the
// content's extent. Beside each offset: what was last brought into view
// there, and where it lay.
class ScrollOffsets {
 public:
  // The mark of the element last brought into view in one container, its
  // place in the container's content (scrolling aside) and the size of the
  // container's view at the time.
  struct Revealed {
    std::string mark;
    Rect place;
    Size view;
  };

  Point get(const std::string& key) const;
  void set(const std::string& key, Point offset);
  const Revealed* brought_into_view(const std::string& key) const;
  void set_brought_into_view(const std::string& key, Revealed revealed);
  void forget_brought_into_view(const std::string& key);
  // Drops what is kept for a container that is gone.
  void forget(const std::string& key) {
    offsets_.erase(key);
    brought_.erase(key);
  }
  void clear() {
    offsets_.clear();
    brought_.clear();
  }

 private:
  std::unordered_map<std::string, Point> offsets_;
  std::unordered_map<std::string, Revealed> brought_;
};

// Prepares an element the first time layout reaches it: renders an embedded
// view in place and resolves inherited text and cursor from `parent`.
class NodeResolver {
 public:
  virtual ~NodeResolver() = default;
  virtual void prepare(std::unique_ptr<Node>& node, Node* parent) = 0;
};

class LayoutEngine {
 public:
  LayoutEngine(TextSystem& text, ScrollOffsets& scroll, NodeResolver* resolver = nullptr);
  ~LayoutEngine();
  // Lays the tree out to fill `viewport` from the window's top-left corner.
  // Elements with content that lie wholly outside the nearest clipping
  // ancestor are sized and placed, but their content is laid out only when
  // complete() is called for them.
  void layout_root(Node& root, Size viewport);
  void complete(Node& n);
  // Lays out a free-floating tree (a drag ghost) at `origin`, sized by its
  // content within `room`.
  void layout_at(Node& root, Point origin, Size room);
  // The keys of the scroll containers laid out since the last call.
  std::unordered_set<std::string> take_laid_out_scrollers() { return std::exchange(laid_out_scrollers_, {}); }

 private:
  struct Constraint {
    float known_w, known_h;  // sizes already decided by the parent (NaN: not)
    float avail_w, avail_h;  // room for the content (infinity: unbounded)
    float basis_w, basis_h;  // what percentages resolve against (NaN: nothing)
  };
  struct FlexItem;

  Size compute_size(Node& n, const Constraint& c);
  static void remember(Node& n, float known_w, float known_h, float avail_w, float avail_h, Size result);
  Size content_size(Node& n, float inner_w, float inner_h, float avail_w, float avail_h);
  void place(Node& n, Rect box, const Rect& containing_block);
  void place_content(Node& n, Rect box, const Rect& containing_block);
  Size measure_text(Node& n, float width);

  Size flex_layout(Node& n, float inner_w, float inner_h, float avail_w, float avail_h, const Rect* content,
                   const Rect* containing_block);
  Size grid_layout(Node& n, float inner_w, float inner_h, float avail_w, const Rect* content,
                   const Rect* containing_block);
  void place_absolute(Node& n, Node& child, const Rect& containing_block, const Rect& content);
  float auto_min_main(Node& child, bool row, float known_cross, float main_basis, float cross_basis);
  // The offset of scroll container `n` (offsets kept under `key`) that shows
  // the part of its content marked to be brought into view, when the mark
  // is new there or the mark, the content or the view moved since.
  Point bring_mark_into_view(const std::string& key, const Rect& content, Point offset);
  // Notes `n`, when it carries a mark, as what its nearest scroll container
  // brings into view (the first mark laid out there counts).
  void note_mark(const Node& n);

  void prepare_children(Node& n);

  TextSystem& text_;
  ScrollOffsets& scroll_;
  NodeResolver* resolver_;
  // Flex item lists, one per nesting depth, reused across containers.
  std::deque<std::vector<FlexItem>> flex_scratch_;
  std::size_t scratch_depth_ = 0;
  Rect root_rect_;
  Rect clip_;
  Node* cb_owner_ = nullptr;
  bool deferring_ = false;
  std::unordered_set<std::string> laid_out_scrollers_;
  // The mark found inside the scroll container being laid out: its key and
  // its bounds as laid out (in window coordinates).
  struct Mark {
    std::string key;
    Rect bounds;
  };
  std::optional<Mark>* mark_slot_ = nullptr;
};

// Moves the bounds of `n` and everything below it.
void translate_subtree(Node& n, float dx, float dy);

}  // namespace tovani::ui
