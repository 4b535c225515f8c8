/*
 * Resolves a gallery id to the first matching gallery of the workspace, or null, for both mutable
 * and const callers.
 */
#include "app/gallery_lookup.hpp"

#include <algorithm>

namespace tovani::app {

namespace {

// The return type follows the constness of ws, so one body serves both overloads.
template <class Workspace>
auto first_with_id(Workspace& ws, std::string_view id) -> decltype(&ws.galleries.front()) {
  auto it = std::ranges::find(ws.galleries, id, &model::Gallery::id);
  return it == ws.galleries.end() ? nullptr : &*it;
}

}  // namespace

model::Gallery* find_gallery(model::WorkspaceState& ws, std::string_view id) { return first_with_id(ws, id); }

const model::Gallery* find_gallery(const model::WorkspaceState& ws, std::string_view id) {
  return first_with_id(ws, id);
}

}  // namespace tovani::app
