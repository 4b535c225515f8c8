#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/message_text.hpp"
#include "text_input/text_input_actions.hpp"
#include "ui/application.hpp"
#include "ui/window.hpp"
#include "util/sha256.hpp"

namespace tovani::app {

std::optional<store::WorkspaceLock> claim_workspace(std::ostream& err) {
  const std::filesystem::path path = store::WorkspaceStore::studio_path();
  auto lock = store::WorkspaceLock::acquire(path);
  if (lock) return std::move(*lock);
  if (store::WorkspaceLock::held_elsewhere(lock.error())) return std::nullopt;
  err << "cannot lock the tovani workspace " << path.string() << ": " << lock.error().display() << '\n';
  return store::WorkspaceLock{};
}

namespace {

// The socket of the studio of this workspace: one per workspace, as the lock.
std::expected<std::filesystem::path, std::string> studio_instance_socket() {
  const std::string workspace = store::WorkspaceStore::studio_path().string();
  return ui::instance_socket_path("tovani-" + crypto::sha256_hex(workspace).substr(0, 16));
}

}  // namespace

int hand_over_to_running_studio(int argc, char** argv, std::ostream& err) {
  const auto socket = studio_instance_socket();
  if (socket && ui::ask_running_instance_to_show(*socket, kHandOverWait)) return 0;
  err << fill_text("tovani 已在运行（工作区 {}），请切换到已打开的窗口",
                   {store::WorkspaceStore::studio_path().string()})
      << '\n';
  err.flush();
  (void)ui::show_notice(argc, argv, kMainWindowTitle, "tovani 已在运行，请切换到已打开的窗口。", "zh_CN");
  return 1;
}

std::unique_ptr<ui::InstanceListener> listen_for_later_starts(ui::App& app) {
  const auto socket = studio_instance_socket();
  if (!socket) return nullptr;
  std::weak_ptr<ui::App*> alive = app.liveness();
  auto listener = ui::InstanceListener::listen(*socket, [alive] {
    const auto running = alive.lock();
    if (!running) return;
    for (const auto& window : (*running)->windows()) window->platform_window().activate();
  });
  return listener ? std::move(*listener) : nullptr;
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
