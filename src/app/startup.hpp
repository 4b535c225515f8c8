#pragma once
// The launch step of the studio: key bindings, the one main window with the
// StudioApp state as its root view, keyboard focus, activation.
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>

#include "app/studio_app.hpp"
#include "store/workspace_lock.hpp"
#include "ui/single_instance.hpp"

namespace tovani::app {

inline constexpr float kMainWindowWidth = 1280;
inline constexpr float kMainWindowHeight = 820;
inline constexpr const char* kMainWindowTitle = "tovani";

// Takes the lock of the studio's workspace, to be held for the life of the
// process. Nothing when another studio holds it: this start must end there,
// handing over to that studio. When the lock cannot be taken for another
// reason (a folder that cannot be written), says so and gives a lock that
// holds nothing: the studio still starts, and its saves fail as they would.
std::optional<store::WorkspaceLock> claim_workspace(std::ostream& err);

// How long a later start waits for the running studio to answer.
inline constexpr std::chrono::milliseconds kHandOverWait{5000};

// A start that found the workspace held by a running studio: asks that
// studio to bring its window forward and gives 0 once it has. When it does
// not answer, says so in the studio's language on `err` and, on a desktop,
// in a small window, and gives 1.
int hand_over_to_running_studio(int argc, char** argv, std::ostream& err);

// In the studio that holds the workspace: brings the window forward for
// each later start on the same workspace, for as long as the result lives
// (it must go before the application does). Nothing when there is no
// private runtime folder to listen in: later starts then show their message.
std::unique_ptr<ui::InstanceListener> listen_for_later_starts(ui::App& app);

// The window's root view for the state. The views draw it (StudioApp::render
// is theirs), so the program hands it in and this library needs no view.
using RootView = ui::AnyView (*)(const ui::Entity<StudioApp>& state);

// Runs on the main thread, once; returns the state when the window opened.
// A window that fails to open is reported on standard error.
std::optional<ui::Entity<StudioApp>> launch_studio(ui::App& app, StudioServices services, RootView root_view);

// Ends the process once the window is gone: after every deploy still running
// has been recorded in the workspace (each bounded by the API timeouts), and
// without waiting for folder scans or preview generations, which may hang on
// a slow drive and whose results nobody would see. A deploy still queued
// behind them never starts (DeployLedger).
[[noreturn]] void end_studio_process(DeployLedger& deploys, int code);

}  // namespace tovani::app
