/*
 * Sets up a headless test environment: one Qt application for the whole process, an app built on
 * the test dispatcher and fake platform, and helpers that read a window's last rendered frame.
 * Opening a window drains queued work before it returns, so a frame exists for later queries.
 * Frame queries turn logical points into device pixels using the frame's pixel ratio.
 */
#include "ui_test/harness.hpp"

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "ui/text_system.hpp"

namespace tovani::ui_test {

void ensure_qt_application() {
  // A second call, or a test that already made its own application, keeps the existing one.
  if (QCoreApplication::instance()) return;
  // Offscreen is only a default, and a platform already named in the environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt wants a private runtime directory; tests run without a session.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    std::string dir = "/tmp/tovani-test-runtime-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  // These are static because the application keeps referring to argc and argv, so they must
  // outlive it; the app itself is never deleted.
  static int argc = 1;
  static char name[] = "tovani-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // lives for the whole process
  (void)app;
}

TestAppContext::TestAppContext() {
  ensure_qt_application();
  app_ = std::make_unique<ui::App>(platform_, dispatcher_);
}

// Drops the app first, while the dispatcher and platform it was built on still exist.
TestAppContext::~TestAppContext() { app_.reset(); }

ui::Window& TestAppContext::open_window(ui::Size size,
                                        std::function<ui::AnyView(ui::Window&, ui::App&)> build_root) {
  ui::WindowOptions options;
  options.bounds = {0, 0, size.width, size.height};
  options.title = "test";
  auto window = app_->open_window(options, std::move(build_root));
  // A failed window open ends the test process at once.
  if (!window) std::abort();
  // Draws the window's first frame before the caller queries it.
  run_until_parked();
  return **window;
}

namespace {
struct FunctionView {
  std::function<ui::AnyElement(ui::Window&, ui::App&)> fn;
  // Calls the stored function on every render, so the view keeps no state between frames.
  ui::AnyElement render(ui::Window& window, ui::Context<FunctionView>& cx) { return fn(window, cx.app()); }
};

void collect_text(const ui::Node& n, std::string& out) {
  if (n.kind == ui::NodeKind::Text) out += n.text;
  for (const auto& child : n.children) collect_text(*child, out);
}
}  // namespace

ui::AnyView function_view(ui::App& app, std::function<ui::AnyElement(ui::Window&, ui::App&)> render) {
  auto entity = app.new_entity<FunctionView>([&](ui::Context<FunctionView>&) { return FunctionView{std::move(render)}; });
  return ui::any_view(entity);
}

std::string element_text(const ui::Node& node) {
  std::string out;
  collect_text(node, out);
  return out;
}

std::string displayed_text(ui::Window& window, const ui::Node& node) {
  return window.app().text_system().displayed_text(node.text, node.text_style, node.content_box().width);
}

QColor pixel_at(const ui::Window& window, ui::Point point) {
  const QImage& frame = window.frame();
  const auto scale = static_cast<float>(frame.devicePixelRatio());
  // Converts logical points to device pixels: at ratio 2, the point (10.5, 3) reads pixel (21, 6).
  int x = static_cast<int>(std::floor(point.x * scale)), y = static_cast<int>(std::floor(point.y * scale));
  if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height()) return {};
  return frame.pixelColor(x, y);
}

bool save_frame_png(const ui::Window& window, const std::string& path) {
  return window.frame().save(QString::fromStdString(path), "PNG");
}

bool near_color(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

int count_pixels_unlike(const ui::Window& window, ui::Rect area, QColor background, int tolerance) {
  const QImage& frame = window.frame();
  const auto scale = static_cast<float>(frame.devicePixelRatio());
  // Scaled edges are clamped to the frame, so only the visible part of the area is counted; the
  // int cast truncates fractional edges.
  int x0 = std::max(0, static_cast<int>(area.x * scale)), y0 = std::max(0, static_cast<int>(area.y * scale));
  int x1 = std::min(frame.width(), static_cast<int>(area.right() * scale));
  int y1 = std::min(frame.height(), static_cast<int>(area.bottom() * scale));
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // Alpha is compared too, so a pixel that differs only in transparency still counts.
      if (!near_color(frame.pixelColor(x, y), background, tolerance)) ++count;
    }
  }
  return count;
}

}  // namespace tovani::ui_test
