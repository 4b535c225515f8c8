/*
 * Gives nodes and their child lists recycled per-thread memory, and builds the element nodes.
 * Node's own new and delete keep one free list of exact-size Node blocks, while child_pool keeps
 * seven lists of power-of-two blocks from 8 to 512 bytes and sends larger requests to the general
 * heap. Freed blocks join the freeing thread's list and go back to the system only when that
 * thread ends. Builders make a node of their kind and store its text, image path or custom element
 * in it.
 */
#include "ui/elements.hpp"

#include "ui/virtual_list.hpp"

namespace tovani::ui {

Node::Node() = default;
Node::~Node() = default;

namespace {
// Per-thread free list of node blocks; blocks are never returned to the
// system, the pool only grows to the largest tree seen.
struct NodePool {
  struct Block {
    Block* next;
  };
  Block* free = nullptr;
  ~NodePool() {
    while (free) {
      Block* b = free;
      free = b->next;
      ::operator delete(static_cast<void*>(b));
    }
  }
};
thread_local NodePool node_pool;
}  // namespace

namespace child_pool {
namespace {
constexpr std::size_t kClasses = 7;  // 8 .. 512 bytes: up to 64 children
struct Lists {
  struct Block {
    Block* next;
  };
  Block* free[kClasses] = {};
  ~Lists() {
    for (Block*& head : free) {
      while (head) {
        Block* b = head;
        head = b->next;
        ::operator delete(static_cast<void*>(b));
      }
    }
  }
};
thread_local Lists lists;

// Size class of a block: 8 << class bytes; kClasses when too large.
std::size_t class_of(std::size_t bytes) {
  // 24 bytes gives class 2 (8, 16, 32), a 32-byte block; 600 bytes runs past 512 and returns
  // kClasses; 0 bytes gives class 0.
  std::size_t c = 0, size = 8;
  while (size < bytes && c < kClasses) size <<= 1, ++c;
  return c;
}
}  // namespace

void* allocate(std::size_t bytes) {
  std::size_t c = class_of(bytes);
  if (c >= kClasses) return ::operator new(bytes);
  if (Lists::Block* b = lists.free[c]) {
    lists.free[c] = b->next;
    return b;
  }
  // The whole class size is allocated, not `bytes`, so the block can later serve any request of
  // its class.
  return ::operator new(std::size_t{8} << c);
}

// The byte count must equal the one given to allocate so that class_of picks the same list; the
// freed block's first word becomes the list link.
void deallocate(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  std::size_t c = class_of(bytes);
  if (c >= kClasses) {
    ::operator delete(p);
    return;
  }
  auto* b = static_cast<Lists::Block*>(p);
  b->next = lists.free[c];
  lists.free[c] = b;
}
}  // namespace child_pool

void* Node::operator new(std::size_t size) {
  // Only blocks of exactly sizeof(Node) are pooled; other sizes use the general heap both ways.
  if (size == sizeof(Node) && node_pool.free) {
    NodePool::Block* b = node_pool.free;
    node_pool.free = b->next;
    return b;
  }
  return ::operator new(size);
}

void Node::operator delete(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (size != sizeof(Node)) {
    ::operator delete(p);
    return;
  }
  auto* b = static_cast<NodePool::Block*>(p);
  b->next = node_pool.free;
  node_pool.free = b;
}

NodeBuilder::NodeBuilder(NodeKind kind) : node_(std::make_unique<Node>()) { node_->kind = kind; }

AnyElement::AnyElement(const char* s) : AnyElement(std::string(s)) {}
AnyElement::AnyElement(std::string_view s) : AnyElement(std::string(s)) {}
AnyElement::AnyElement(std::string s) : node_(std::make_unique<Node>()) {
  node_->kind = NodeKind::Text;
  node_->text = std::move(s);
}

Div&& Div::child(AnyElement element) {
  // A builder whose node was already taken yields null and adds no child.
  if (auto n = element.take()) node_->children.push_back(std::move(n));
  return std::move(*this);
}

Div&& Div::children(std::vector<AnyElement> elements) {
  node_->children.reserve(node_->children.size() + elements.size());
  for (auto& e : elements) {
    if (auto n = e.take()) node_->children.push_back(std::move(n));
  }
  return std::move(*this);
}

TextElement::TextElement(std::string s) : NodeBuilder(NodeKind::Text) { node_->text = std::move(s); }

Img::Img(std::string path) : NodeBuilder(NodeKind::Image) { node_->text = std::move(path); }

Custom::Custom(std::shared_ptr<CustomElement> element) : NodeBuilder(NodeKind::Custom) {
  node_->custom = std::move(element);
}

namespace {
class CanvasElement final : public CustomElement {
 public:
  explicit CanvasElement(std::function<void(const Rect&, PaintContext&)> paint) : paint_(std::move(paint)) {}
  // Leaves the style it is given unchanged.
  void request_layout(Style&, Window&, App&) override {}
  void paint(const Rect& bounds, PaintContext& cx) override { paint_(bounds, cx); }

 private:
  std::function<void(const Rect&, PaintContext&)> paint_;
};
}  // namespace

Custom canvas(std::function<void(const Rect&, PaintContext&)> paint) {
  return Custom(std::make_shared<CanvasElement>(std::move(paint)));
}

}  // namespace tovani::ui
