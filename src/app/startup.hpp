#pragma once
// The launch step of the studio: key bindings, the one main window with the
// StudioApp state as its root view, keyboard focus, activation.
#include <optional>

#include "app/studio_app.hpp"

namespace tovani::app {

inline constexpr float kMainWindowWidth = 1280;
inline constexpr float kMainWindowHeight = 820;
inline constexpr const char* kMainWindowTitle = "tovani";

// The launch step as the program runs it; called once on the main thread.
void app_main(ui::App& app);

// The same with the services given; returns the state when the window
// opened. A window that fails to open is reported on standard error.
std::optional<ui::Entity<StudioApp>> launch_studio(ui::App& app, StudioServices services);

}  // namespace tovani::app
