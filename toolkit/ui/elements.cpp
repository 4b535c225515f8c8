#include "ui/elements.hpp"

namespace tovani::ui {

Node::Node() = default;
Node::~Node() = default;

NodeBuilder::NodeBuilder(NodeKind kind) : node_(std::make_unique<Node>()) { node_->kind = kind; }

AnyElement::AnyElement(const char* s) : AnyElement(std::string(s)) {}
AnyElement::AnyElement(std::string_view s) : AnyElement(std::string(s)) {}
AnyElement::AnyElement(std::string s) : node_(std::make_unique<Node>()) {
  node_->kind = NodeKind::Text;
  node_->text = std::move(s);
}

Div&& Div::child(AnyElement element) {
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
