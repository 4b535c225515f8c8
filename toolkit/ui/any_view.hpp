#pragma once
// A type-erased view: something that renders an element tree on demand,
// usually an entity with a render function (see app.hpp, view()).
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/any_element.hpp"

namespace tovani::ui {

class AnyView {
 public:
  using RenderFn = std::function<AnyElement(Window&, App&)>;
  AnyView() = default;
  AnyView(std::uint64_t entity_id, RenderFn render, std::shared_ptr<void> keep_alive)
      : entity_id_(entity_id), render_(std::move(render)), keep_alive_(std::move(keep_alive)) {}

  bool empty() const { return !render_; }
  std::uint64_t entity_id() const { return entity_id_; }
  AnyElement render(Window& window, App& app) const { return render_ ? render_(window, app) : AnyElement(); }

 private:
  std::uint64_t entity_id_ = 0;
  RenderFn render_;
  std::shared_ptr<void> keep_alive_;
};

}  // namespace tovani::ui
