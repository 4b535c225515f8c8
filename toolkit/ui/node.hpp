#pragma once
// One element of a rendered tree. Builders fill the description (kind, id,
// style, content, children); a frame then resolves looks and inherited text,
// lays the tree out and paints it. The last frame's tree stays alive for
// hit testing and for queries by id.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ui/child_allocator.hpp"
#include "ui/element_id.hpp"
#include "ui/geometry.hpp"
#include "ui/style.hpp"

namespace tovani::ui {

class App;
class Window;
class CustomElement;
struct Interactivity;
struct VirtualRowsInfo;
class AnyElement;
class AnyView;

enum class NodeKind : unsigned char { Box, Text, Image, Custom, View };

// Cached content sizes, keyed by the constraints they were measured under.
struct MeasureCache {
  struct Entry {
    float known_w, known_h, avail_w, avail_h;
    Size result;
  };
  static constexpr unsigned kSize = 4;
  Entry entries[kSize];
  unsigned char count = 0;
  unsigned char next = 0;
};

// Text sizes of a Text node by the width they were measured in; layout asks
// for the same width several times per frame.
struct TextMeasureCache {
  float width[2];
  Size result[2];
  unsigned char count = 0;
  unsigned char next = 0;
};

struct Node {
  Node();
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Every frame builds and drops tens of thousands of nodes; a free list of
  // node-sized blocks makes both nearly free and keeps the memory warm.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  // Members with destructors come first, so dropping a tree touches one or
  // two cache lines per node.
  std::vector<std::unique_ptr<Node>, ChildAllocator<std::unique_ptr<Node>>> children;
  std::unique_ptr<Interactivity> interactivity;
  std::unique_ptr<VirtualRowsInfo> virtual_rows;  // a virtualised list (ui/virtual_list.hpp)
  std::string text;        // text of a Text node; file path of an Image node
  ElementId id;
  std::shared_ptr<CustomElement> custom;
  std::shared_ptr<AnyView> view;  // View nodes: rendered in place each frame
  NodeKind kind = NodeKind::Box;
  ObjectFit fit = ObjectFit::Cover;
  Style style;

  // Filled while a frame is built. Style inheritance is resolved when
  // layout first reaches the element, so content left out of sight costs
  // nothing beyond its construction.
  bool resolved = false;
  Node* parent = nullptr;
  ResolvedText text_style;
  Cursor cursor = Cursor::Arrow;
  Rect bounds;        // border box in window coordinates, scrolling applied
  Size scroll_extent; // scroll containers: size of the content box's content
  Point scroll_offset;
  // Everything the subtree paints (own bounds, shadows, and children where
  // they are not clipped): painting and hit testing skip subtrees outside it.
  Rect visual_extent;
  // Content of an element that lay wholly outside its clip when the frame
  // was laid out waits until it is needed (painted, hit, queried).
  bool layout_deferred = false;
  Node* deferred_cb_owner = nullptr;  // positioned ancestor for its absolute content
  MeasureCache measure_cache;
  TextMeasureCache text_cache;

  Rect content_box() const;  // bounds less borders and padding
  Rect padding_box() const;  // bounds less borders
  float resolved_padding(int side) const;
};

// The node's bounds grown by its box shadows: what painting it may touch.
inline Rect shadow_extent(const Node& n) {
  Rect r = n.bounds;
  for (const BoxShadow& s : n.style.shadows) {
    const float grow = s.spread + s.blur;
    r = r.united(Rect{n.bounds.x + s.offset.x - grow, n.bounds.y + s.offset.y - grow, n.bounds.width + 2 * grow,
                      n.bounds.height + 2 * grow});
  }
  return r;
}

}  // namespace tovani::ui
