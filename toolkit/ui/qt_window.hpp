#pragma once
// The platform window on Qt: a raster window that shows the toolkit's last
// frame and hands input to it. On Linux the title bar is the system's.
#include <QImage>
#include <QRasterWindow>

#include "ui/platform.hpp"

namespace tovani::ui {

class QtWindow final : public QRasterWindow, public PlatformWindow {
 public:
  explicit QtWindow(const WindowOptions& options);
  ~QtWindow() override;

  void set_events(PlatformWindowEvents* events) override { events_ = events; }
  Size content_size() const override;
  float scale_factor() const override;
  Rect screen_bounds() const override;
  void resize(Size size) override;
  void set_minimum_size(Size size) override;
  void set_title(const std::string& title) override;
  std::string title() const override;
  void present(const QImage& frame) override;
  void set_cursor(Cursor cursor) override;
  void activate() override;
  void set_input_method_enabled(bool enabled) override;
  void input_method_changed() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  PlatformWindowEvents* events_ = nullptr;
  QImage frame_;
  bool ime_enabled_ = false;
};

}  // namespace tovani::ui
