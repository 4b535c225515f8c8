#pragma once
// The launch step of the studio: key bindings, the one main window with the
// StudioApp state as its root view, keyboard focus, activation.
#include <optional>

#include "app/studio_app.hpp"

namespace tovani::app {

inline constexpr float kMainWindowWidth = 1280;
inline constexpr float kMainWindowHeight = 820;
inline constexpr const char* kMainWindowTitle = "tovani";

// The window's root view for the state. The views draw it (StudioApp::render
// is theirs), so the program hands it in and this library needs no view.
using RootView = ui::AnyView (*)(const ui::Entity<StudioApp>& state);

// Runs on the main thread, once; returns the state when the window opened.
// A window that fails to open is reported on standard error.
std::optional<ui::Entity<StudioApp>> launch_studio(ui::App& app, StudioServices services, RootView root_view);

}  // namespace tovani::app
