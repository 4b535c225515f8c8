#pragma once
// Actions: named commands ("kv_text_input::Backspace") that key bindings
// trigger and elements handle. Each action type is registered once under its
// full name, so a key map can build it by name.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace tovani::ui {

class Action {
 public:
  virtual ~Action() = default;
  virtual std::string_view name() const = 0;
  virtual std::type_index type() const = 0;
  virtual std::unique_ptr<Action> clone() const = 0;
  bool same_type(const Action& other) const { return type() == other.type(); }
};

// Base for plain data-less actions: struct Backspace : SimpleAction<Backspace> {
// static constexpr std::string_view kName = "kv_text_input::Backspace"; };
template <class Derived>
class SimpleAction : public Action {
 public:
  std::string_view name() const override { return Derived::kName; }
  std::type_index type() const override { return typeid(Derived); }
  std::unique_ptr<Action> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

struct ActionRegistration {
  std::string name;
  std::type_index type;
  std::function<std::unique_ptr<Action>()> build;
};

// The process-wide list of action types, filled at program load.
class ActionRegistry {
 public:
  static ActionRegistry& global();
  void add(ActionRegistration registration);
  std::unique_ptr<Action> build(std::string_view name) const;
  bool contains(std::string_view name) const;
  const std::vector<ActionRegistration>& all() const { return registrations_; }

 private:
  std::vector<ActionRegistration> registrations_;
};

template <class A>
bool register_action() {
  ActionRegistry::global().add({std::string(A::kName), typeid(A), [] { return std::make_unique<A>(); }});
  return true;
}

}  // namespace tovani::ui
