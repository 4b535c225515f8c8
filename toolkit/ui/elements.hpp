#pragma once
// Element builders: boxes (div), text, images and custom elements. A view's
// render function returns a tree of them:
//
//   return div().id("toast").absolute().right(px(20)).bottom(px(20))
//       .py(rem(0.5)).px(rem(0.75)).rounded(8).bg(rgb(0x222229))
//       .child(status_text);
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "ui/any_element.hpp"
#include "ui/custom_element.hpp"
#include "ui/interactivity.hpp"
#include "ui/node.hpp"
#include "ui/styled.hpp"

namespace tovani::ui {

// Builders for handlers, looks, drags and focus; shared by boxes and images.
template <class Derived>
class Interactive {
 public:
  Derived&& id(ElementId id) {
    node().id = std::move(id);
    return moved();
  }

  // Looks.
  Derived&& hover(LookFn look) { return with([&](Interactivity& i) { i.hover_look = std::move(look); }); }
  Derived&& group(std::string name) { return with([&](Interactivity& i) { i.group = std::move(name); }); }
  Derived&& group_hover(std::string name, LookFn look) {
    return with([&](Interactivity& i) {
      i.group_hover_name = std::move(name);
      i.group_hover_look = std::move(look);
    });
  }
  template <class Payload>
  Derived&& drag_over(LookFn look) {
    return with([&](Interactivity& i) { i.drag_over_looks.push_back({typeid(Payload), std::move(look)}); });
  }
  // Blocks the pointer for every element beneath this one.
  Derived&& occlude() { return with([](Interactivity& i) { i.occlude = true; }); }
  // The nearest scrolling ancestor (a scroll container with an id) scrolls
  // just far enough to show this element whenever it is laid out with a
  // `key` the ancestor did not show last, or marked again after a layout
  // without it (the active tab of a strip, keyed by what is active, or a
  // menu that opens); and when the element was in view and the layout
  // moved it or resized the ancestor's view (a resize, a retitled
  // neighbour), it is kept in view. Otherwise the user's own scrolling
  // stays. The first marked element laid out in an ancestor counts.
  Derived&& bring_into_view(std::string key) {
    return with([&](Interactivity& i) { i.bring_into_view_key = std::move(key); });
  }

  // Pointer.
  Derived&& on_mouse_down(MouseButton button, std::function<void(const MouseDownEvent&, Window&, App&)> fn) {
    return with([&](Interactivity& i) { i.mouse_down.push_back({button, std::move(fn)}); });
  }
  Derived&& on_any_mouse_down(std::function<void(const MouseDownEvent&, Window&, App&)> fn) {
    return with([&](Interactivity& i) { i.mouse_down.push_back({std::nullopt, std::move(fn)}); });
  }
  Derived&& on_mouse_up(MouseButton button, std::function<void(const MouseUpEvent&, Window&, App&)> fn) {
    return with([&](Interactivity& i) { i.mouse_up.push_back({button, false, std::move(fn)}); });
  }
  Derived&& on_mouse_up_out(MouseButton button, std::function<void(const MouseUpEvent&, Window&, App&)> fn) {
    return with([&](Interactivity& i) { i.mouse_up.push_back({button, true, std::move(fn)}); });
  }
  Derived&& on_mouse_move(MouseMoveFn fn) { return with([&](Interactivity& i) { i.mouse_move.push_back(std::move(fn)); }); }
  Derived&& on_click(ClickFn fn) { return with([&](Interactivity& i) { i.click.push_back(std::move(fn)); }); }
  Derived&& on_scroll_wheel(ScrollFn fn) {
    return with([&](Interactivity& i) { i.scroll_wheel.push_back(std::move(fn)); });
  }

  // Drag and drop, with a typed payload.
  template <class Payload>
  Derived&& on_drag(Payload payload, std::function<AnyView(const Payload&, Point, Window&, App&)> ghost) {
    auto shared = std::make_shared<const Payload>(std::move(payload));
    return with([&](Interactivity& i) {
      i.drag = DragSource{typeid(Payload), shared, [shared, ghost = std::move(ghost)](Point offset, Window& w, App& a) {
                            return ghost(*shared, offset, w, a);
                          }};
    });
  }
  template <class Payload>
  Derived&& on_drop(std::function<void(const Payload&, Window&, App&)> fn) {
    return with([&](Interactivity& i) {
      i.drops.push_back({typeid(Payload), [fn = std::move(fn)](const void* payload, Window& w, App& a) {
                           fn(*static_cast<const Payload*>(payload), w, a);
                         }});
    });
  }

  // Focus and keys.
  Derived&& track_focus(const FocusHandle& handle) { return with([&](Interactivity& i) { i.tracked_focus = handle; }); }
  Derived&& key_context(std::string context) {
    return with([&](Interactivity& i) { i.key_context = std::move(context); });
  }
  template <class A>
  Derived&& on_action(std::function<void(const A&, Window&, App&)> fn) {
    return with([&](Interactivity& i) {
      i.actions.push_back({typeid(A), [fn = std::move(fn)](const Action& a, Window& w, App& app) {
                             fn(static_cast<const A&>(a), w, app);
                           }});
    });
  }
  Derived&& on_key_down(KeyDownFn fn) { return with([&](Interactivity& i) { i.key_down.push_back(std::move(fn)); }); }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  Derived&& moved() { return static_cast<Derived&&>(self()); }
  Node& node() { return self().node_ref(); }
  template <class F>
  Derived&& with(F&& f) {
    Node& n = node();
    if (!n.interactivity) n.interactivity = std::make_unique<Interactivity>();
    f(*n.interactivity);
    return moved();
  }
};

// Common storage of every builder: the node under construction.
class NodeBuilder {
 public:
  explicit NodeBuilder(NodeKind kind);
  NodeBuilder(NodeBuilder&&) = default;
  NodeBuilder& operator=(NodeBuilder&&) = default;
  std::unique_ptr<Node> take() { return std::move(node_); }
  Node& node_ref() { return *node_; }
  Style& style_ref() { return node_->style; }

 protected:
  std::unique_ptr<Node> node_;
};

class Div : public NodeBuilder, public Styled<Div>, public Interactive<Div> {
 public:
  Div() : NodeBuilder(NodeKind::Box) {}
  using Styled<Div>::px;  // the padding setter, not the length helper
  Div&& child(AnyElement element);
  Div&& children(std::vector<AnyElement> elements);
  // Applies `f` to this builder only when `condition` holds.
  template <class F>
  Div&& when(bool condition, F&& f) {
    if (condition) f(*this);
    return std::move(*this);
  }
};

class TextElement : public NodeBuilder, public Styled<TextElement> {
 public:
  explicit TextElement(std::string text);
  using Styled<TextElement>::px;
};

class Img : public NodeBuilder, public Styled<Img>, public Interactive<Img> {
 public:
  explicit Img(std::string path);
  using Styled<Img>::px;
  Img&& object_fit(ObjectFit fit) {
    node_->fit = fit;
    return std::move(*this);
  }
  Img&& cover() { return object_fit(ObjectFit::Cover); }
  // Contained, the picture alone takes pointer hits: the bands beside it
  // belong to what lies beneath.
  Img&& contain() { return object_fit(ObjectFit::Contain); }
};

class Custom : public NodeBuilder, public Styled<Custom>, public Interactive<Custom> {
 public:
  explicit Custom(std::shared_ptr<CustomElement> element);
  using Styled<Custom>::px;
};

inline Div div() { return Div(); }
inline TextElement text(std::string s) { return TextElement(std::move(s)); }
inline Img img(std::string path) { return Img(std::move(path)); }
inline Custom custom(std::shared_ptr<CustomElement> element) { return Custom(std::move(element)); }
// A leaf that paints itself with `paint` inside its bounds.
Custom canvas(std::function<void(const Rect&, PaintContext&)> paint);

}  // namespace tovani::ui
