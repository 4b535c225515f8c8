#pragma once
// Platform services on Qt: windows, clipboard, URLs, the folder picker
// (the one QtWidgets dialog) and activation.
#include "ui/platform.hpp"

namespace tovani::ui {

// Schemes the studio may hand to the desktop; anything else (file:, custom
// handlers) could run local programs and is refused.
bool is_openable_url(const std::string& url);

class QtPlatform final : public Platform {
 public:
  std::expected<std::unique_ptr<PlatformWindow>, std::string> open_window(const WindowOptions& options) override;
  Rect primary_display_bounds() const override;
  void activate(bool ignoring_other_apps) override;
  void write_clipboard_text(const std::string& text) override;
  std::optional<std::string> read_clipboard_text() override;
  bool open_url(const std::string& url) override;
  void prompt_for_paths(const PathPrompt& prompt,
                        std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
};

}  // namespace tovani::ui
