/*
 * Stands in for the platform in tests, recording each window opened, activation, URL and path
 * prompt for inspection. Window opening fails on demand, and prompts wait until answer_prompt
 * answers them oldest first.
 */
#include "ui_test/fake_platform.hpp"

#include "ui/qt_platform.hpp"
#include "ui/qt_window.hpp"

namespace tovani::ui_test {

std::expected<std::unique_ptr<ui::PlatformWindow>, std::string> FakePlatform::open_window(
    const ui::WindowOptions& options) {
  // When fail_window_open is set, its message is the error and nothing is recorded.
  if (fail_window_open) return std::unexpected(*fail_window_open);
  opened_windows.push_back(options);
  auto window = std::make_unique<ui::QtWindow>(options);
  if (options.show) window->show();
  return window;
}

void FakePlatform::activate(bool) { ++activations; }

bool FakePlatform::open_url(const std::string& url) {
  if (!ui::is_openable_url(url) || no_browser) return false;
  opened_urls.push_back(url);
  return true;
}

void FakePlatform::prompt_for_paths(const ui::PathPrompt& prompt,
                                    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  prompts.push_back(prompt);
  pending_prompts_.push_back(std::move(done));
}

bool FakePlatform::answer_prompt(std::optional<std::vector<std::filesystem::path>> paths) {
  if (pending_prompts_.empty()) return false;
  auto done = std::move(pending_prompts_.front());
  // Popped before the call, so a callback that prompts again queues behind the rest.
  pending_prompts_.pop_front();
  done(std::move(paths));
  return true;
}

}  // namespace tovani::ui_test
