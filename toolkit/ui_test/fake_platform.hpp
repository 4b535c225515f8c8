#pragma once
// Platform services for tests: a clipboard in memory, recorded URLs and
// activations, scripted folder-picker answers. Windows are real Qt windows
// on the offscreen platform, so real Qt events can reach them.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform.hpp"

namespace tovani::ui_test {

class FakePlatform final : public ui::Platform {
 public:
  std::expected<std::unique_ptr<ui::PlatformWindow>, std::string> open_window(
      const ui::WindowOptions& options) override;
  ui::Rect primary_display_bounds() const override { return display; }
  void activate(bool ignoring_other_apps) override;
  void write_clipboard_text(const std::string& text) override { clipboard = text; }
  std::optional<std::string> read_clipboard_text() override { return clipboard; }
  bool open_url(const std::string& url) override;
  void prompt_for_paths(const ui::PathPrompt& prompt,
                        std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;

  // Answers the oldest open folder prompt: paths, or none for "cancelled".
  bool answer_prompt(std::optional<std::vector<std::filesystem::path>> paths);

  ui::Rect display{0, 0, 1920, 1080};
  std::optional<std::string> clipboard;
  std::vector<std::string> opened_urls;
  int activations = 0;
  std::optional<std::string> fail_window_open;
  // No browser to hand links to: open_url fails, as the real one does
  // when the desktop has no handler for the link.
  bool no_browser = false;  // makes open_window fail with this text
  std::vector<ui::WindowOptions> opened_windows;
  std::vector<ui::PathPrompt> prompts;

 private:
  std::deque<std::function<void(std::optional<std::vector<std::filesystem::path>>)>> pending_prompts_;
};

}  // namespace tovani::ui_test
