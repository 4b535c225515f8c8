#pragma once
// Element ids: a name, or a name and an integer for repeated elements
// ("contact-item", 3). Scroll offsets and test queries are keyed by them.
#include <cstdint>
#include <string>
#include <string_view>

namespace tovani::ui {

class ElementId {
 public:
  ElementId() = default;
  ElementId(const char* name) : name_(name) {}  // NOLINT: ids read like text
  ElementId(std::string name) : name_(std::move(name)) {}  // NOLINT
  ElementId(std::string_view name) : name_(name) {}  // NOLINT
  ElementId(std::string name, std::int64_t index) : name_(std::move(name)), index_(index), has_index_(true) {}

  bool empty() const { return name_.empty() && !has_index_; }
  const std::string& name() const { return name_; }
  bool has_index() const { return has_index_; }
  std::int64_t index() const { return index_; }
  // "name" or "name#index": one text per id, for maps and messages.
  std::string key() const { return has_index_ ? name_ + "#" + std::to_string(index_) : name_; }

  friend bool operator==(const ElementId&, const ElementId&) = default;

 private:
  std::string name_;
  std::int64_t index_ = 0;
  bool has_index_ = false;
};

}  // namespace tovani::ui
