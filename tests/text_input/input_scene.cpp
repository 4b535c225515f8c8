/*
 * Builds a test scene around one text input and provides pixel probes over its rendered window.
 * The constructor opens a window whose view reads the input through a shared holder, so the window
 * can exist before the input is created inside it. The input's events are appended to `events`,
 * and a refresh plus settle leaves a laid-out frame for box() and line_bounds(). The probes sample
 * one logical pixel at a time and reduce rows or columns to index lists, and the colour helpers
 * build expected colours to compare against.
 */
#include "input_scene.hpp"

#include <cmath>
#include <cstdlib>

namespace tovani::text_input::testing {

// `input_` starts as an empty entity and is filled only after the window opens, since
// TextInput::create takes the window.
InputScene::InputScene(Options options) : input_(std::make_shared<ui::Entity<TextInput>>()) {
  text_input_bindings(app());
  // The view closures capture this shared pointer, so they see the entity assigned below rather
  // than the empty one present when the window opens.
  std::shared_ptr<ui::Entity<TextInput>> holder = input_;
  const std::uint32_t page = options.page;
  const float width = options.width;
  const ui::FocusHandle other = app().focus_handle();
  // The window is 80 wider than the field, leaving room for the 40-pixel padding on each side; the
  // default width of 300 gives 380 by 160.
  window_ = &cx_.open_window({width + 80, 160}, [holder, page, width, other](ui::Window&, ui::App& app) {
    return ui_test::function_view(app, [holder, page, width, other](ui::Window&, ui::App&) -> ui::AnyElement {
      ui::Div field = ui::div().id("field").w(ui::px(width));
      // Until the entity is assigned, the field draws empty, so a render during open_window needs
      // no input.
      if (*holder) field.child(ui::view(*holder));
      return ui::div()
          .size_full()
          .bg(ui::rgb(page))
          .p(ui::px(40))
          .child(std::move(field))
          .child(ui::div().id("other").w(ui::px(40)).h(ui::px(20)).track_focus(other));
    });
  });
  *input_ = TextInput::create(*window_, app(), options.text, options.placeholder, options.masked, options.style);
  // Kept in `subscription_` so it lives as long as the scene; each event is copied into `events`
  // in the order emitted.
  subscription_ = app().subscribe_raw(input_->id(), typeid(TextInputEvent), [this](const void* event) {
    events.push_back(*static_cast<const TextInputEvent*>(event));
  });
  // Rendering and settling here means the node tree and the input's last layout exist once
  // construction returns.
  window_->refresh();
  settle();
}

void InputScene::focus() {
  window_->focus(state().focus_handle());
  settle();
}

const ui::Node& InputScene::box() {
  ui::Node* field = window_->find("field");
  // Aborts when the field was not laid out or has no child, that is, when the input never
  // rendered.
  if (!field || field->children.empty()) std::abort();
  return *field->children.front();
}

ui::Rect InputScene::line_bounds() {
  const ui::Node& b = box();
  if (b.children.empty()) std::abort();
  return b.children.front()->bounds;
}

namespace {

// Logical pixels of `area`, in rows (or columns when `by_column`); `visit`
// returns true to end the current row or column.
template <class Visit>
void scan(ui::Window& window, ui::Rect area, bool by_column, Visit visit) {
  // Bounds are truncated to whole pixels: an area from x 10.7 to 20.2 scans columns 10 through 19.
  const int x0 = static_cast<int>(area.x), x1 = static_cast<int>(area.right());
  const int y0 = static_cast<int>(area.y), y1 = static_cast<int>(area.bottom());
  const int outer0 = by_column ? x0 : y0, outer1 = by_column ? x1 : y1;
  const int inner0 = by_column ? y0 : x0, inner1 = by_column ? y1 : x1;
  for (int o = outer0; o < outer1; ++o) {
    for (int i = inner0; i < inner1; ++i) {
      const int x = by_column ? o : i, y = by_column ? i : o;
      // Each sample is taken at the pixel's centre, half a pixel in from its corner.
      QColor c = ui_test::pixel_at(window, {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f});
      // Breaking ends the inner walk, so each row or column is reported at most once.
      if (visit(o, c)) break;
    }
  }
}

}  // namespace

namespace {

// Rows or columns of `area` holding a pixel unlike `bg`.
std::vector<int> ink_lines(ui::Window& window, ui::Rect area, QColor bg, int tolerance, bool by_column) {
  std::vector<int> lines;
  scan(window, area, by_column, [&](int at, QColor c) {
    if (ui_test::near_color(c, bg, tolerance)) return false;
    lines.push_back(at);
    return true;
  });
  return lines;
}

}  // namespace

std::vector<int> ink_columns(ui::Window& window, ui::Rect area, QColor bg, int tolerance) {
  return ink_lines(window, area, bg, tolerance, true);
}

std::vector<int> ink_rows(ui::Window& window, ui::Rect area, QColor bg, int tolerance) {
  return ink_lines(window, area, bg, tolerance, false);
}

std::vector<int> columns_of(ui::Window& window, ui::Rect area, QColor wanted, int tolerance) {
  std::vector<int> columns;
  scan(window, area, true, [&](int x, QColor c) {
    if (!ui_test::near_color(c, wanted, tolerance)) return false;
    columns.push_back(x);
    return true;
  });
  return columns;
}

bool has_pixel_near(ui::Window& window, ui::Rect area, QColor wanted, int tolerance) {
  return !columns_of(window, area, wanted, tolerance).empty();
}

QColor qcolor(std::uint32_t rgb) {
  // Only the low 24 bits are read and the result is opaque.
  return QColor(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff), static_cast<int>(rgb & 0xff));
}

QColor qcolor(ui::Color c) { return QColor(c.r, c.g, c.b, c.a); }

QColor blend(std::uint32_t under, std::uint32_t over, int alpha) {
  QColor u = qcolor(under), o = qcolor(over);
  // Per-channel linear mix, rounded: white over black at alpha 128 gives 0 + 255 × 128 / 255 =
  // 128.
  auto mix = [alpha](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * alpha / 255.0)); };
  return QColor(mix(u.red(), o.red()), mix(u.green(), o.green()), mix(u.blue(), o.blue()));
}

}  // namespace tovani::text_input::testing
