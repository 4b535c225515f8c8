#pragma once
// The studio window's root view: the state drawn by StudioApp::render, which
// this library defines (root_view.cpp) with the panels it composes.
#include "app/studio_app.hpp"

namespace tovani::views {

ui::AnyView studio_root_view(const ui::Entity<app::StudioApp>& state);

}  // namespace tovani::views
