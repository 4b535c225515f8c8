#pragma once
// The headless harness: an application on the test dispatcher and the fake
// platform, windows on Qt's offscreen platform, and queries into the last
// frame (element bounds, resolved style, text, pixels).
//
//   TestAppContext cx;
//   ui::Window& w = cx.open_window({400, 300}, function_view([](auto&, auto&) {
//     return ui::div().id("box").size(ui::px(100)).bg(ui::rgb(0xff0000));
//   }));
//   EXPECT_EQ(w.find("box")->bounds.width, 100);
#include <QColor>
#include <functional>
#include <memory>
#include <string>

#include "ui/app.hpp"
#include "ui/elements.hpp"
#include "ui/window.hpp"
#include "ui_test/fake_platform.hpp"
#include "ui_test/test_dispatcher.hpp"

namespace tovani::ui_test {

// Creates the process's Qt application (offscreen unless a platform is
// named in QT_QPA_PLATFORM) the first time it is called.
void ensure_qt_application();

class TestAppContext {
 public:
  TestAppContext();
  ~TestAppContext();

  ui::App& app() { return *app_; }
  TestDispatcher& dispatcher() { return dispatcher_; }
  FakePlatform& platform() { return platform_; }

  // Opens a window whose content is `size` and draws its first frame.
  ui::Window& open_window(ui::Size size, std::function<ui::AnyView(ui::Window&, ui::App&)> build_root);
  // Runs queued work, including the frames that windows asked for.
  void run_until_parked() { dispatcher_.run_until_parked(); }
  void advance_clock(ui::Duration d) { dispatcher_.advance_clock(d); }

 private:
  TestDispatcher dispatcher_;
  FakePlatform platform_;
  std::unique_ptr<ui::App> app_;
};

// A stateless root view from a function.
ui::AnyView function_view(ui::App& app, std::function<ui::AnyElement(ui::Window&, ui::App&)> render);

// The text of `node` and of everything below it, in tree order.
std::string element_text(const ui::Node& node);
// What a text element shows in its width (cut with "…" when its style says so).
std::string displayed_text(ui::Window& window, const ui::Node& node);
// The colour of the last frame at a window point (logical pixels).
QColor pixel_at(const ui::Window& window, ui::Point point);
bool save_frame_png(const ui::Window& window, const std::string& path);
// Number of pixels inside `area` (logical) whose colour differs from `background`
// by more than `tolerance` in any channel.
int count_pixels_unlike(const ui::Window& window, ui::Rect area, QColor background, int tolerance = 8);
// True when `a` and `b` differ by at most `tolerance` in every channel.
bool near_color(QColor a, QColor b, int tolerance = 3);

}  // namespace tovani::ui_test
