// Frame time of a contact sheet with 10,000 cells in a scrolling pane:
// render (build the element tree), lay out every cell, paint the visible
// ones. The baseline is a plain QPainter loop drawing the same visible cells
// into a frame of the same size, measured in the same run.
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/paint_util.hpp"
#include "ui/text_system.hpp"
#include "ui_test/harness.hpp"

namespace {

using namespace tovani;
using Clock = std::chrono::steady_clock;

constexpr int kCells = 10000;
constexpr int kFrames = 200;
constexpr float kPaneWidth = 360, kPadding = 12, kGap = 10, kCellHeight = 104;
constexpr float kScrollTop = 52000;  // somewhere in the middle of the sheet

std::vector<std::string> make_labels() {
  std::vector<std::string> labels;
  labels.reserve(kCells);
  for (int i = 0; i < kCells; ++i) labels.push_back("IMG_" + std::to_string(10000 + i) + ".CR3");
  return labels;
}

ui::AnyElement sheet(const std::vector<std::string>& labels) {
  ui::Div grid = ui::div().w_full().grid(3).gap(ui::px(kGap));
  for (int i = 0; i < kCells; ++i) {
    grid.child(ui::div()
                   .id(ui::ElementId("cell", i))
                   .h(ui::px(kCellHeight))
                   .rounded(5)
                   .bg(ui::rgb(0x0d0d0f))
                   .border(1)
                   .border_color(ui::rgb(0x2a2a30))
                   .p(ui::px(4))
                   .flex_row()
                   .center()
                   .child(ui::div().max_w(ui::px(88)).truncate().child(labels[static_cast<std::size_t>(i)])));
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
  p.fillRect(QRectF(0, 0, 1280, 820), QColor(0x0d, 0x0d, 0x0f));
  p.fillRect(QRectF(360, 0, 920, 820), QColor(0xf8, 0xf7, 0xf4));
  p.fillRect(QRectF(0, 0, 360, 820), QColor(0x13, 0x13, 0x16));
  p.setClipRect(QRectF(0, 0, 360, 820));
  QFont font = text.font(12);
  p.setFont(font);
  QFontMetricsF metrics(font);
  const float column = (kPaneWidth - 2 * kPadding - 2 * kGap) / 3;
  const int first_row = static_cast<int>((kScrollTop - kPadding) / (kCellHeight + kGap));
  for (int row = first_row;; ++row) {
    float y = kPadding + static_cast<float>(row) * (kCellHeight + kGap) - kScrollTop;
    if (y > 820) break;
    for (int c = 0; c < 3; ++c) {
      int i = row * 3 + c;
      if (i >= kCells) break;
      ui::Rect cell{kPadding + static_cast<float>(c) * (column + kGap), y, column, kCellHeight};
      p.fillPath(ui::rounded_rect_path(cell, {5, 5, 5, 5}), QColor(0x0d, 0x0d, 0x0f));
      QPainterPath ring = ui::rounded_rect_path(cell, {5, 5, 5, 5});
      ring.addPath(ui::rounded_rect_path(cell.inset(1, 1, 1, 1), {4, 4, 4, 4}));
      ring.setFillRule(Qt::OddEvenFill);
      p.fillPath(ring, QColor(0x2a, 0x2a, 0x30));
      QString label = metrics.elidedText(QString::fromStdString(labels[static_cast<std::size_t>(i)]), Qt::ElideRight, 88);
      qreal w = metrics.horizontalAdvance(label);
      p.setPen(QColor(0x71, 0x71, 0x7a));
      p.drawText(QPointF(static_cast<qreal>(cell.x + cell.width / 2) - w / 2,
                         static_cast<qreal>(cell.y + cell.height / 2) + metrics.ascent() / 2),
                 label);
    }
  }
}

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  ui_test::TestAppContext cx;
  const std::vector<std::string> labels = make_labels();
  ui::Window& window = cx.open_window({1280, 820}, [&labels](ui::Window&, ui::App& app) {
    return ui_test::function_view(app, [&labels](ui::Window&, ui::App&) { return sheet(labels); });
  });
  window.set_scroll_offset("contact-pane", {0, kScrollTop});
  cx.run_until_parked();

  // A frame is what happens between the request and the picture: render,
  // layout, paint. The previous frame's tree is freed afterwards, in the
  // event loop's idle time; it is measured too, as part of the total.
  std::vector<double> toolkit, total, baseline;
  for (int i = 0; i < kFrames; ++i) {
    auto start = Clock::now();
    window.draw();
    auto drawn = Clock::now();
    cx.run_until_parked();
    auto idle = Clock::now();
    toolkit.push_back(std::chrono::duration<double, std::milli>(drawn - start).count());
    total.push_back(std::chrono::duration<double, std::milli>(idle - start).count());
  }
  QImage frame(1280, 820, QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < kFrames; ++i) {
    auto start = Clock::now();
    draw_baseline(frame, cx.app().text_system(), labels);
    baseline.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double t = median_ms(toolkit), all = median_ms(total), b = median_ms(baseline);
  std::printf("toolkit frame, %d cells (render + layout + paint): median %.3f ms over %d frames\n", kCells, t, kFrames);
  std::printf("  with the previous tree freed after the frame:   median %.3f ms\n", all);
  std::printf("plain QPainter, visible cells only:                median %.3f ms\n", b);
  std::printf("ratio toolkit / plain QPainter: %.1f (target: toolkit under 8 ms: %s)\n", t / b, t < 8.0 ? "met" : "missed");
  return 0;
}
