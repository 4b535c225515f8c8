#pragma once
// A built element of any kind, ready to become a child or a render result.
// Builders convert into it by handing over their node, so a builder that was
// passed to child() or returned is spent.
#include <concepts>
#include <memory>
#include <string>
#include <string_view>

#include "ui/node.hpp"

namespace tovani::ui {

class AnyElement {
 public:
  AnyElement() = default;
  explicit AnyElement(std::unique_ptr<Node> node) : node_(std::move(node)) {}
  AnyElement(const char* text);         // NOLINT: a text child
  AnyElement(std::string text);         // NOLINT
  AnyElement(std::string_view text);    // NOLINT

  template <class B>
    requires requires(B& b) {
      { b.take() } -> std::same_as<std::unique_ptr<Node>>;
    }
  AnyElement(B&& builder) : node_(builder.take()) {}  // NOLINT

  bool empty() const { return node_ == nullptr; }
  std::unique_ptr<Node> take() { return std::move(node_); }

 private:
  std::unique_ptr<Node> node_;
};

}  // namespace tovani::ui
