#pragma once
// A studio window on the headless toolkit for action tests: its own data and
// cache folders (through XDG_DATA_HOME and XDG_CACHE_HOME), an in-memory
// token store, and every network call routed to one local fake Cloudflare
// that also answers for the update host. Background jobs run only when a
// test lets the dispatcher run, so a test can look at the state between an
// action and its completion.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/studio_app.hpp"
#include "fake_cloudflare/fake_cloudflare.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "model/workspace.hpp"
#include "ui_test/harness.hpp"

namespace tovani::app::testing {

// Host names the fake answers for; every host a test reaches must be here.
inline constexpr const char* kUpdateHost = "tovani.app";
inline constexpr const char* kBoundDomain = "photos.example.com";     // in zone example.com
inline constexpr const char* kOtherDomain = "gallery.example.com";    // in zone example.com
inline constexpr const char* kZonelessDomain = "shots.example.org";   // no zone in the account

// The local Cloudflare of this test program, started on first use.
tovani::testing::FakeCloudflare& fake_cloudflare();

class MemoryTokenStore final : public TokenStore {
 public:
  Result<std::optional<std::string>> load() override { return token; }
  Result<void> save(std::string_view value) override;
  Result<void> remove() override;

  std::optional<std::string> token;
  std::optional<CoreError> save_error;  // makes save fail with it
  int saves = 0;
  int removes = 0;
};

class StudioTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes the workspace file the studio loads at start.
  void write_workspace(const model::WorkspaceState& ws);
  // The workspace file as it is now; none when there is none.
  std::optional<model::WorkspaceState> saved_workspace() const;
  std::filesystem::path workspace_file() const;
  // A folder of `count` small JPEG photos named "<stem>-<i>.jpg".
  std::filesystem::path photo_folder(const std::string& name, int count);

  // Opens the studio window. With `settle` the three start-up tasks run to
  // their end; without, they wait in the dispatcher.
  void start(bool settle = true);

  // f(StudioApp&, StudioApp::Cx&) as one update of the studio, then the
  // workspace write it queued when that is the only background job (so that
  // the file shows the change); nothing else queued runs until settle().
  template <class F>
  decltype(auto) with(F&& f) {
    struct Land {
      StudioTest& test;
      ~Land() {
        if (test.pending_jobs() == 0) test.land_saves();
      }
    } land{*this};
    return with_write_queued(std::forward<F>(f));
  }
  // The same, leaving the write queued.
  template <class F>
  decltype(auto) with_write_queued(F&& f) {
    return studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& c) -> decltype(auto) { return f(me, c); });
  }
  // A handler call with a default click.
  template <class F>
  void click(F&& f) {
    with([&](StudioApp& me, StudioApp::Cx& c) { std::invoke(f, me, ui::ClickEvent{}, *window_, c); });
  }
  const StudioApp& state() { return studio_.read(cx_.app()); }
  void settle() { cx_.run_until_parked(); }
  // Runs queued work in order until the workspace writes queued so far have
  // landed (and whatever was queued before them), leaving later jobs queued.
  void land_saves() {
    while (state().workspace_write_pending() && cx_.dispatcher().tick()) {
    }
  }
  // Background jobs besides the workspace write that every change queues.
  std::size_t pending_jobs() {
    return cx_.dispatcher().pending_background() - (state().workspace_write_queued() ? 1 : 0);
  }
  std::optional<std::string> status_text();
  std::uint64_t now_seconds();

  // Text of one of the studio's inputs.
  std::string input_text(const StudioApp::Input& input) { return input.read(cx_.app()).content(); }

  // "METHOD /path" of every request the fake received since SetUp, with the
  // host for anything that is not the API.
  std::vector<std::string> fake_calls();

  fixtures::TempDir scratch_{"app-actions"};
  fixtures::ScopedEnv data_env_{"XDG_DATA_HOME"};
  fixtures::ScopedEnv cache_env_{"XDG_CACHE_HOME"};
  std::shared_ptr<MemoryTokenStore> tokens_ = std::make_shared<MemoryTokenStore>();
  ui_test::TestAppContext cx_;
  ui::Window* window_ = nullptr;
  ui::Entity<StudioApp> studio_;
};

// What the local Cloudflare serves for the studio's script.
struct Served {
  std::vector<std::string> pages;  // slugs with a page
  std::size_t assets = 0;          // photo files
  std::string module;              // the Worker (site data, signing secret)
  std::string account;             // the account that holds it
};
Served served();

// A photo-less gallery record with the fields tests usually set.
model::Gallery gallery(std::string id, std::string title, std::vector<std::string> items = {});

}  // namespace tovani::app::testing
