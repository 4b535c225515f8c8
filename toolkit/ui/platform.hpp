#pragma once
// Platform services behind an interface: windows, the primary display,
// activation, the clipboard (plain text), opening URLs and the folder
// picker. QtPlatform is the real one; tests use FakePlatform.
#include <QVariant>
#include <Qt>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/style.hpp"

class QEvent;
class QImage;

namespace tovani::ui {

struct WindowOptions {
  // Window bounds on the screen; App::centered_bounds gives centred ones.
  Rect bounds{0, 0, 1280, 820};
  std::string title;
  bool focus = true;
  bool show = true;
  bool resizable = true;
};

class PlatformWindow;

struct PathPrompt {
  bool files = false;
  bool directories = true;
  bool multiple = true;
  std::string prompt;
  // The window the picker belongs to: it stays above that window, and no
  // window of the program takes input until it is answered. None: it
  // stands on its own.
  PlatformWindow* parent = nullptr;
  // The folder it opens at; the user's home folder when this is empty or
  // not a folder.
  std::filesystem::path start;
};

// What a platform window reports to the toolkit window that owns it.
class PlatformWindowEvents {
 public:
  virtual ~PlatformWindowEvents() = default;
  virtual void on_resize(Size size) = 0;
  // Input (pointer, keys, input methods) as Qt delivers it; true when taken.
  virtual bool on_event(QEvent* event) = 0;
  virtual QVariant on_input_method_query(Qt::InputMethodQuery query) = 0;
  // The window is being closed (by the user, the window manager or the
  // program), before it goes.
  virtual void on_close() = 0;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  virtual void set_events(PlatformWindowEvents* events) = 0;
  virtual Size content_size() const = 0;
  virtual float scale_factor() const = 0;
  virtual Rect screen_bounds() const = 0;
  virtual void resize(Size size) = 0;
  // The least content size the window may be given, by the user or by
  // resize(); a window smaller than it grows to it.
  virtual void set_minimum_size(Size size) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual std::string title() const = 0;
  virtual void present(const QImage& frame) = 0;
  virtual void set_cursor(Cursor cursor) = 0;
  // Brings the window forward: shown again when minimised, raised above
  // the others and given the keyboard where the window manager allows it.
  virtual void activate() = 0;
  virtual void set_input_method_enabled(bool enabled) = 0;
  virtual void input_method_changed() = 0;  // selection or cursor rectangle moved
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::expected<std::unique_ptr<PlatformWindow>, std::string> open_window(const WindowOptions& options) = 0;
  virtual Rect primary_display_bounds() const = 0;
  virtual void activate(bool ignoring_other_apps) = 0;
  virtual void write_clipboard_text(const std::string& text) = 0;
  virtual std::optional<std::string> read_clipboard_text() = 0;
  virtual bool open_url(const std::string& url) = 0;
  // done(paths, or none when cancelled) runs on the main thread.
  virtual void prompt_for_paths(const PathPrompt& prompt,
                                std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) = 0;
};

}  // namespace tovani::ui
