#pragma once
// One element of a rendered tree. Builders fill the description (kind, id,
// style, content, children); a frame then resolves looks and inherited text,
// lays the tree out and paints it. The last frame's tree stays alive for
// hit testing and for queries by id.
#include <memory>
#include <string>
#include <vector>

#include "ui/element_id.hpp"
#include "ui/geometry.hpp"
#include "ui/style.hpp"

namespace tovani::ui {

class App;
class Window;
class CustomElement;
struct Interactivity;
class AnyElement;
class AnyView;

enum class NodeKind : unsigned char { Box, Text, Image, Custom, View };

// Cached content sizes, keyed by the constraints they were measured under.
struct MeasureCache {
  struct Entry {
    float known_w, known_h, avail_w, avail_h;
    Size result;
  };
  Entry entries[2];
  unsigned char count = 0;
  unsigned char next = 0;
};

struct Node {
  Node();
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeKind kind = NodeKind::Box;
  ElementId id;
  Style style;
  std::unique_ptr<Interactivity> interactivity;
  std::string text;        // text of a Text node; file path of an Image node
  ObjectFit fit = ObjectFit::Cover;
  std::shared_ptr<CustomElement> custom;
  std::shared_ptr<AnyView> view;  // View nodes: rendered in place each frame
  std::vector<std::unique_ptr<Node>> children;

  // Filled while a frame is built.
  Node* parent = nullptr;
  ResolvedText text_style;
  Cursor cursor = Cursor::Arrow;
  Rect bounds;        // border box in window coordinates, scrolling applied
  Size scroll_extent; // scroll containers: size of the content box's content
  Point scroll_offset;
  MeasureCache measure_cache;

  Rect content_box() const;  // bounds less borders and padding
  Rect padding_box() const;  // bounds less borders
  float resolved_padding(int side) const;
};

}  // namespace tovani::ui
