/*
 * Keeps the process-wide list of action registrations and builds an action by name through its
 * stored factory.
 */
#include "ui/action.hpp"

#include <algorithm>

namespace tovani::ui {

ActionRegistry& ActionRegistry::global() {
  static ActionRegistry registry;
  return registry;
}

void ActionRegistry::add(ActionRegistration registration) {
  auto same = [&](const ActionRegistration& r) { return r.name == registration.name; };
  // Removing any entry with the same name first means a later registration replaces the earlier
  // one.
  std::erase_if(registrations_, same);
  registrations_.push_back(std::move(registration));
}

std::unique_ptr<Action> ActionRegistry::build(std::string_view name) const {
  for (const auto& r : registrations_) {
    if (r.name == name) return r.build();
  }
  return nullptr;
}

bool ActionRegistry::contains(std::string_view name) const {
  return std::any_of(registrations_.begin(), registrations_.end(), [&](const auto& r) { return r.name == name; });
}

}  // namespace tovani::ui
