#pragma once
// A window with one text input in a 300-pixel column and, below it, a small
// focusable box ("other") to click away to, on the headless toolkit with the
// text-input key bindings registered; the input's events are recorded.
#include <QColor>
#include <memory>
#include <string>
#include <vector>

#include "text_input/text_input.hpp"
#include "ui_test/harness.hpp"
#include "ui_test/simulator.hpp"

namespace tovani::text_input::testing {

class InputScene {
 public:
  struct Options {
    std::string text;
    std::string placeholder = "placeholder";
    bool masked = false;
    TextInputStyle style = TextInputStyle::dark_panel();
    std::uint32_t page = 0x0d0d0f;  // what lies around the input
    float width = 300;
  };

  explicit InputScene(Options options);

  ui::App& app() { return cx_.app(); }
  ui::Window& window() { return *window_; }
  ui_test::FakePlatform& platform() { return cx_.platform(); }
  // Pointer, keys and input methods through the window's own dispatch.
  ui_test::Simulator sim() { return ui_test::Simulator(cx_, *window_); }
  ui::Entity<TextInput>& input() { return *input_; }
  const TextInput& state() { return input_->read(app()); }

  void focus();
  // Runs what is queued, frames included.
  void settle() { cx_.run_until_parked(); }
  // Runs f(TextInput&, TextInput::Cx&) as an update of the input, then settles.
  template <class F>
  void with(F&& f) {
    input_->update(app(), [&](TextInput& me, TextInput::Cx& c) { f(me, c); });
    settle();
  }

  // The input's box and the line element inside it, in the last frame.
  const ui::Node& box();
  ui::Rect line_bounds();

  std::vector<TextInputEvent> events;

 private:
  ui_test::TestAppContext cx_;
  ui::Window* window_ = nullptr;
  std::shared_ptr<ui::Entity<TextInput>> input_;
  ui::Subscription subscription_;
};

// Columns (logical x) inside `area` holding a pixel unlike `bg`.
std::vector<int> ink_columns(ui::Window& window, ui::Rect area, QColor bg, int tolerance = 24);
// Rows (logical y) inside `area` holding a pixel unlike `bg`.
std::vector<int> ink_rows(ui::Window& window, ui::Rect area, QColor bg, int tolerance = 24);
// Columns (logical x) inside `area` holding a pixel near `wanted`.
std::vector<int> columns_of(ui::Window& window, ui::Rect area, QColor wanted, int tolerance);
bool has_pixel_near(ui::Window& window, ui::Rect area, QColor wanted, int tolerance);

QColor qcolor(std::uint32_t rgb);
QColor qcolor(ui::Color c);
// `over` at alpha `alpha` (0-255) laid on the opaque `under`.
QColor blend(std::uint32_t under, std::uint32_t over, int alpha);

}  // namespace tovani::text_input::testing
