#pragma once
// The one lookup of a gallery by its id, for every place that has an id
// (tabs, the library, deploy completions, drops on tabs).
#include <string_view>

#include "model/workspace.hpp"

namespace tovani::app {

// The first gallery of the workspace with `id`; null when none has it.
model::Gallery* find_gallery(model::WorkspaceState& ws, std::string_view id);
const model::Gallery* find_gallery(const model::WorkspaceState& ws, std::string_view id);

}  // namespace tovani::app
