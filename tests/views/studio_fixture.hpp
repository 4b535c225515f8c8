#pragma once
// The studio window, headless: a StudioApp in a 1280 x 820 window on the
// test dispatcher, with its workspace and cache in a scratch folder, no
// keyring and no network, and helpers to set up the state a test needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/studio_app.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "ui_test/simulator.hpp"

namespace tovani::app::testing {

// A token store in memory.
class MemoryTokenStore final : public TokenStore {
 public:
  explicit MemoryTokenStore(std::optional<std::string> token) : token_(std::move(token)) {}
  Result<std::optional<std::string>> load() override { return token_; }
  Result<void> save(std::string_view token) override {
    token_ = std::string(token);
    return {};
  }
  Result<void> remove() override {
    token_.reset();
    return {};
  }

 private:
  std::optional<std::string> token_;
};

class StudioFixture : public ::testing::Test {
 protected:
  // Opens the window; `token` is the stored API token (none: not connected).
  void open(std::optional<std::string> token = std::nullopt);

  StudioApp& state() { return const_cast<StudioApp&>(studio_.read(cx_.app())); }
  // Changes the state as an action would, then renders.
  void change(const std::function<void(StudioApp&, StudioApp::Cx&)>& f);

  // Scanned photos backed by real JPEG files (name "photo-<i>", ids
  // "00000000000000<i>"), with ready thumbnails and large previews; or,
  // without `previews_ready`, with both sizes still being generated, so the
  // views show their placeholders and no real generation is started.
  std::vector<scanner::PhotoRecord> make_photos(int count, bool previews_ready = true);
  // A library's worth of records, ids "%016x" of i and names "photo-<i>",
  // every third one upright: without files (no preview is ever made for
  // them, the cells show their names), or with small JPEG files whose
  // previews are not asked for yet.
  std::vector<scanner::PhotoRecord> library_records(int count, bool with_files);
  static model::Gallery make_gallery(std::string id, std::string title, std::vector<std::string> items);
  // The galleries as a loaded workspace holds them, with `tabs` open (ids
  // without a gallery allowed); then `active` is opened by the studio's own
  // action, as a click on its tab opens it, which also loads its title,
  // description, link path and passcode into their inputs.
  void show_galleries(std::vector<model::Gallery> galleries, std::vector<std::string> tabs,
                      std::optional<std::string> active);

  ui::Node& node(const ui::ElementId& id);
  bool exists(const ui::ElementId& id) { return window_->find(id) != nullptr; }
  ui::Rect bounds(const ui::ElementId& id) { return node(id).bounds; }
  std::string text_of(const ui::ElementId& id);
  // The look a node is drawn with in the last frame (hover looks applied).
  ui::Color background(const ui::ElementId& id);
  ui::Color text_color(const ui::ElementId& id);
  // The line an input painted in the last frame (its placeholder when empty).
  std::string shown_text(const StudioApp::Input& input);
  // The colour of the last frame at a window point.
  QColor pixel(ui::Point p) { return ui_test::pixel_at(*window_, p); }
  // True when the element shows the disabled look and has no click handler.
  bool disabled_look(const ui::ElementId& id);
  void click(const ui::ElementId& id, int click_count = 0) { sim_->click(sim_->center_of(id), click_count); }
  void hover(const ui::ElementId& id) { sim_->mouse_move(sim_->center_of(id)); }
  // Saves the last frame under the build folder as a test artifact.
  void save_png(const std::string& name);

  fixtures::TempDir scratch_{"views"};
  fixtures::ScopedEnv data_env_{"XDG_DATA_HOME"};
  fixtures::ScopedEnv cache_env_{"XDG_CACHE_HOME"};
  ui_test::TestAppContext cx_;
  ui::Window* window_ = nullptr;
  ui::Entity<StudioApp> studio_;
  std::unique_ptr<ui_test::Simulator> sim_;
};

}  // namespace tovani::app::testing
