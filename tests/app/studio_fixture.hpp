#pragma once
// A studio on the headless toolkit: private data and cache folders (through
// the XDG variables), a token store in memory, network calls routed to a
// closed local port, and the StudioApp as the root of a 1280 x 820 window.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/studio_app.hpp"
#include "fixtures/bytes.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "ui_test/harness.hpp"

namespace tovani::app::testing {

class MemoryTokenStore final : public TokenStore {
 public:
  Result<std::optional<std::string>> load() override;
  Result<void> save(std::string_view token) override;
  Result<void> remove() override;

  std::optional<std::string> token;
  bool broken = false;  // every call fails as a keyring without a session would
};

class StudioTest : public ::testing::Test {
 protected:
  StudioTest();

  std::filesystem::path data_home() const { return dir_.path() / "data"; }
  std::filesystem::path cache_home() const { return dir_.path() / "cache"; }
  std::filesystem::path workspace_file() const { return data_home() / "kestrova" / "workspace.json"; }
  std::filesystem::path temp_path(std::string_view name) const { return dir_.file(name); }

  // Puts `json` where the studio looks for its workspace.
  void write_workspace(std::string_view json);
  void write_workspace(const model::WorkspaceState& state);
  // The file as the next start would read it (none when there is no file).
  std::optional<model::WorkspaceState> saved_workspace() const;
  std::optional<std::string> workspace_bytes() const;

  // Builds the StudioApp in a new window and runs what start-up queued.
  void start();

  StudioApp& state() { return const_cast<StudioApp&>(studio_.read(app())); }
  ui::App& app() { return cx_.app(); }
  ui::Window& window() { return *window_; }
  ui_test::FakePlatform& platform() { return cx_.platform(); }
  ui_test::TestDispatcher& dispatcher() { return cx_.dispatcher(); }
  ui::Entity<StudioApp>& studio() { return studio_; }

  // Closes the window and lets go of the studio, as when the user closes it.
  void close_studio();

  // Runs f(StudioApp&, StudioApp::Cx&) as one update of the studio, then
  // everything it queued (events, frames), but no timer.
  template <class F>
  void act(F&& f) {
    studio_.update(app(), [&](StudioApp& me, StudioApp::Cx& c) { f(me, c); });
    cx_.run_until_parked();
  }

  // What the user sees in an input and what a status toast says.
  std::string text_of(const StudioApp::Input& input) { return input.read(app()).content(); }
  std::string status_text() { return state().status ? state().status->text : std::string(); }
  // Sends an event from an input as if the user had typed, pressed enter or left it.
  void emit_input(const StudioApp::Input& input, text_input::TextInputEvent::Kind kind, std::string text);

  // Sets the scanned photo list directly.
  void set_photos(std::vector<scanner::PhotoRecord> photos);

  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();

 private:
  fixtures::TempDir dir_{"studio"};
  fixtures::ScopedEnv data_env_{"XDG_DATA_HOME"};
  fixtures::ScopedEnv cache_env_{"XDG_CACHE_HOME"};
  ui_test::TestAppContext cx_;
  ui::Window* window_ = nullptr;
  ui::Entity<StudioApp> studio_;
};

// A photo record with the given id and rendered file.
scanner::PhotoRecord photo(std::string id, std::optional<std::filesystem::path> rendered,
                           std::optional<std::filesystem::path> raw = std::nullopt);
// A gallery with the given id, title and items.
model::Gallery gallery(std::string id, std::string title, std::vector<std::string> items = {});

}  // namespace tovani::app::testing
