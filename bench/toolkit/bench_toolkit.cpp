// Frame time of a contact sheet in a scrolling pane, cells built as the
// studio builds them: a hover look, a drag payload, and click handlers that
// share one list of every cell's label (a handler that copied the list per
// cell would show here as a frame cost growing with the cell count).
// - the whole sheet built every frame (10,000 cells), as before the sheet
//   was virtualised;
// - a virtual grid of 20,000 and of 100,000 cells, at rest and while the
//   wheel scrolls it;
// against a plain QPainter loop drawing the same visible cells into a frame
// of the same size, measured in the same run.
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/paint_util.hpp"
#include "ui/text_system.hpp"
#include "ui/virtual_list.hpp"
#include "ui/window_input.hpp"
#include "ui_test/harness.hpp"

namespace {

using namespace tovani;
using Clock = std::chrono::steady_clock;
using Labels = std::shared_ptr<const std::vector<std::string>>;

constexpr int kFrames = 200;
constexpr float kPaneWidth = 360, kPadding = 12, kGap = 10, kCellHeight = 104;
// Both the built sheet and the plain loop draw from this offset, so they show the same visible
// rows.
constexpr float kScrollTop = 52000;  // somewhere in the middle of the sheet

Labels make_labels(int cells) {
  auto labels = std::make_shared<std::vector<std::string>>();
  labels->reserve(static_cast<std::size_t>(cells));
  for (int i = 0; i < cells; ++i) labels->push_back("IMG_" + std::to_string(10000 + i) + ".CR3");
  return labels;
}

// Every handler captures the shared label list by pointer, never a copy, and writes into the
// caller's `clicked`.
ui::AnyElement cell(std::size_t i, const Labels& labels, std::size_t& clicked) {
  const auto n = static_cast<std::int64_t>(i);
  // The group name cell-<i> is the one the open button's group_hover names, so the button, at
  // opacity 0, shows only while its own cell is hovered.
  return ui::div()
      .id(ui::ElementId("cell", n))
      .group("cell-" + std::to_string(i))
      .relative()
      .h(ui::px(kCellHeight))
      .rounded(5)
      .bg(ui::rgb(0x0d0d0f))
      .border(1)
      .border_color(ui::rgb(0x2a2a30))
      .p(ui::px(4))
      .flex_row()
      .center()
      .hover([](ui::StyleBuilder& s) { s.bg(ui::rgb(0x19191e)); })
      .on_drag<std::string>((*labels)[i], [](const std::string&, ui::Point, ui::Window&, ui::App&) { return ui::AnyView(); })
      .on_click([labels, i, &clicked](const ui::ClickEvent&, ui::Window&, ui::App&) { clicked = i + labels->size(); })
      .child(ui::div().max_w(ui::px(88)).truncate().child((*labels)[i]))
      .child(ui::div()
                 .id(ui::ElementId("cell-open", n))
                 .absolute()
                 .left(ui::px(6))
                 .bottom(ui::px(6))
                 .size(ui::px(22))
                 .opacity(0)
                 .group_hover("cell-" + std::to_string(i), [](ui::StyleBuilder& s) { s.opacity(1); })
                 .on_click([labels, i, &clicked](const ui::ClickEvent&, ui::Window& w, ui::App&) {
                   w.stop_propagation();
                   // Plain i marks the open button; the cell's own handler writes i plus the label
                   // count, at least the count, so the two values never coincide.
                   clicked = i;
                 })
                 .child("⤢"));
}

// A 360 px scrolling pane holding the grid, beside an empty light panel. Virtualised, the grid
// gets a builder for cell i; otherwise all `count` cells are built into a 3-column grid on every
// call.
ui::AnyElement sheet(const Labels& labels, bool virtualised, std::size_t& clicked) {
  const auto count = labels->size();
  ui::AnyElement grid;
  if (virtualised) {
    grid = ui::virtual_grid("grid", count, 3, kCellHeight, kGap, kGap,
                            [&](std::size_t i) { return cell(i, labels, clicked); });
  } else {
    ui::Div whole = ui::div().w_full().grid(3).gap(ui::px(kGap));
    for (std::size_t i = 0; i < count; ++i) whole.child(cell(i, labels, clicked));
    grid = std::move(whole);
  }
  return ui::div()
      .size_full()
      .flex_row()
      .bg(ui::rgb(0x0d0d0f))
      .text_color(ui::rgb(0x71717a))
      .text_size(ui::rem(0.75f))
      .child(ui::div()
                 .id("contact-pane")
                 .w(ui::px(kPaneWidth))
                 .h_full()
                 .flex_shrink_0()
                 .bg(ui::rgb(0x131316))
                 .overflow_y_scroll()
                 .p(ui::px(kPadding))
                 .child(std::move(grid)))
      .child(ui::div().flex_1().h_full().bg(ui::rgb(0xf8f7f4)));
}

// The same visible cells drawn directly.
void draw_baseline(QImage& frame, ui::TextSystem& text, const std::vector<std::string>& labels) {
  QPainter p(&frame);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The window as the sheet lays it out: dark background, light panel from x 360, then the pane,
  // with drawing clipped to the pane.
  p.fillRect(QRectF(0, 0, 1280, 820), QColor(0x0d, 0x0d, 0x0f));
  p.fillRect(QRectF(360, 0, 920, 820), QColor(0xf8, 0xf7, 0xf4));
  p.fillRect(QRectF(0, 0, 360, 820), QColor(0x13, 0x13, 0x16));
  p.setClipRect(QRectF(0, 0, 360, 820));
  QFont font = text.font(12);
  p.setFont(font);
  QFontMetricsF metrics(font);
  // The pane less its padding on both sides and the two gaps between three columns: (360 - 24 -
  // 20) / 3, about 105.3 px.
  const float column = (kPaneWidth - 2 * kPadding - 2 * kGap) / 3;
  const int cells = static_cast<int>(labels.size());
  // (52000 - 12) / 114 truncates to 456; that row's top is 12 + 456 * 114 - 52000 = -4, just above
  // the pane.
  const int first_row = static_cast<int>((kScrollTop - kPadding) / (kCellHeight + kGap));
  for (int row = first_row;; ++row) {
    float y = kPadding + static_cast<float>(row) * (kCellHeight + kGap) - kScrollTop;
    // From -4 in steps of 114, rows 456 to 463 start inside the 820 px frame: 8 rows, 24 cells.
    if (y > 820) break;
    for (int c = 0; c < 3; ++c) {
      int i = row * 3 + c;
      if (i >= cells) break;
      ui::Rect r{kPadding + static_cast<float>(c) * (column + kGap), y, column, kCellHeight};
      p.fillPath(ui::rounded_rect_path(r, {5, 5, 5, 5}), QColor(0x0d, 0x0d, 0x0f));
      QPainterPath ring = ui::rounded_rect_path(r, {5, 5, 5, 5});
      // Outer and inset outlines filled with the odd-even rule paint only the 1 px ring between
      // them, the cell's border.
      ring.addPath(ui::rounded_rect_path(r.inset(1, 1, 1, 1), {4, 4, 4, 4}));
      ring.setFillRule(Qt::OddEvenFill);
      p.fillPath(ring, QColor(0x2a, 0x2a, 0x30));
      // Elided to 88 px, the width the cell's max_w gives its label, then centred; the baseline
      // sits half the ascent below the middle.
      QString label = metrics.elidedText(QString::fromStdString(labels[static_cast<std::size_t>(i)]), Qt::ElideRight, 88);
      qreal w = metrics.horizontalAdvance(label);
      p.setPen(QColor(0x71, 0x71, 0x7a));
      p.drawText(QPointF(static_cast<qreal>(r.x + r.width / 2) - w / 2,
                         static_cast<qreal>(r.y + r.height / 2) + metrics.ascent() / 2),
                 label);
    }
  }
}

struct Figures {
  double median, p95, worst;
};

// Sorts a copy; with 40 samples the median, p95 and worst are indices 20, 38 and 39, with 200
// samples 100, 190 and 199.
Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 95 / 100], samples.back()};
}

// Frames of one sheet: at rest (a frame asked for and drawn, the previous
// tree freed afterwards in the event loop's idle time, as the program does)
// and while the wheel scrolls it one notch a frame.
struct SheetRun {
  Figures rest, scrolling;
};

// Opens a 1280 x 820 window on the sheet, scrolls the pane to kScrollTop and runs until parked
// before the first sample, so setup stays outside the timings.
SheetRun run_sheet(int cells, bool virtualised, int frames) {
  ui_test::TestAppContext cx;
  const Labels labels = make_labels(cells);
  std::size_t clicked = 0;
  ui::Window& window = cx.open_window({1280, 820}, [&](ui::Window&, ui::App& app) {
    return ui_test::function_view(app, [&](ui::Window&, ui::App&) { return sheet(labels, virtualised, clicked); });
  });
  window.set_scroll_offset("contact-pane", {0, kScrollTop});
  cx.run_until_parked();
  std::vector<double> rest, scrolling;
  for (int i = 0; i < frames; ++i) {
    auto start = Clock::now();
    // Each sample covers the requested redraw and all the work the context runs until parked.
    window.refresh();
    cx.run_until_parked();
    rest.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  for (int i = 0; i < frames; ++i) {
    auto start = Clock::now();
    // The wheel sits at (180, 400), inside the pane; 40 px down for the first half of the frames
    // and 40 px up for the second, so at 200 frames it goes 4000 px down and comes back.
    window.input().scroll_wheel({{180, 400}, {0, i < frames / 2 ? 40.0f : -40.0f}, {}});
    cx.run_until_parked();
    scrolling.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return {figures(rest), figures(scrolling)};
}

void print(const char* what, const Figures& f, double baseline) {
  // The last figure is this run's median over the plain loop's: 3.0 ms against 0.5 ms prints x6.0.
  std::printf("  %-34s median %7.3f ms  p95 %7.3f ms  worst %7.3f ms  (x%.1f the plain loop)\n", what, f.median, f.p95,
              f.worst, f.median / baseline);
}

}  // namespace

int main() {
  ui_test::TestAppContext cx;
  const Labels labels = make_labels(20000);
  QImage frame(1280, 820, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> samples;
  for (int i = 0; i < kFrames; ++i) {
    auto start = Clock::now();
    // The baseline uses the 20,000 labels of the first virtual run, though only the 24 visible
    // cells from row 456 are read.
    draw_baseline(frame, cx.app().text_system(), *labels);
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double baseline = figures(samples).median;
  std::printf("plain QPainter, the visible cells only: median %.3f ms\n", baseline);

  // Only 40 frames here, since each one builds all 10,000 cells.
  const SheetRun whole = run_sheet(10000, false, 40);
  std::printf("whole sheet built every frame, 10,000 cells with handlers:\n");
  print("at rest", whole.rest, baseline);
  print("wheel-scrolling", whole.scrolling, baseline);

  SheetRun runs[2];
  const int sizes[2] = {20000, 100000};
  for (int k = 0; k < 2; ++k) {
    runs[k] = run_sheet(sizes[k], true, kFrames);
    std::printf("virtual grid, %d cells with handlers:\n", sizes[k]);
    print("at rest", runs[k].rest, baseline);
    print("wheel-scrolling", runs[k].scrolling, baseline);
  }
  // A ratio near 1 means frame time does not grow with the cell count.
  std::printf("100,000 / 20,000 cells, median frame: at rest x%.2f, scrolling x%.2f (target: within x1.2)\n",
              runs[1].rest.median / runs[0].rest.median, runs[1].scrolling.median / runs[0].scrolling.median);
  // Only the 20,000-cell run is held to the target; the result is printed and the exit status is 0
  // either way.
  const bool met = runs[0].rest.median <= 8 && runs[0].scrolling.median <= 8 && runs[0].rest.p95 <= 16 &&
                   runs[0].scrolling.p95 <= 16;
  std::printf("target (20,000 cells: median <= 8 ms, p95 <= 16 ms): %s\n", met ? "met" : "missed");
  return 0;
}
