#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "text_input/text_input_actions.hpp"

namespace tovani::app {

std::optional<store::WorkspaceLock> claim_workspace(std::ostream& err) {
  const std::filesystem::path path = store::WorkspaceStore::studio_path();
  auto lock = store::WorkspaceLock::acquire(path);
  if (lock) return std::move(*lock);
  if (store::WorkspaceLock::held_elsewhere(lock.error())) {
    err << "tovani is already running with the workspace " << path.string() << "; this start exits\n";
    return std::nullopt;
  }
  err << "cannot lock the tovani workspace " << path.string() << ": " << lock.error().display() << '\n';
  return store::WorkspaceLock{};
}

std::optional<ui::Entity<StudioApp>> launch_studio(ui::App& app, StudioServices services, RootView root_view) {
  // The bindings come first and stay whether or not the window opens.
  text_input::text_input_bindings(app);

  ui::WindowOptions options;
  options.bounds = app.centered_bounds(ui::Size{kMainWindowWidth, kMainWindowHeight});
  options.title = kMainWindowTitle;
  options.focus = true;
  options.show = true;
  options.resizable = true;

  std::optional<ui::Entity<StudioApp>> studio;
  auto opened = app.open_window(options, [&](ui::Window& window, ui::App& inner) {
    ui::Entity<StudioApp> state = StudioApp::create(window, inner, std::move(services));
    // Root keys (tab, arrows, escape) work at once, before any click.
    state.read(inner).focus_handle.focus(window);
    studio = state;
    return root_view(state);
  });
  if (!opened) {
    std::cerr << "failed to open tovani window: " << opened.error() << '\n';
    studio.reset();
  }
  app.activate(true);
  return studio;
}

void end_studio_process(DeployLedger& deploys, int code) {
  deploys.wait_until_recorded();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Ends here rather than by returning: the pool would wait for every job
  // that still runs. The workspace lock goes with the process.
  std::_Exit(code);
}

}  // namespace tovani::app
