/*
 * Adapts QRasterWindow to PlatformWindow. The toolkit hands finished frames to present, which
 * keeps the image and schedules a repaint that copies it onto the window. Qt's resize, close and
 * selected input events are forwarded to the PlatformWindowEvents set through set_events, and
 * nothing is forwarded while none is set. Input method updates are sent to Qt only while this
 * window has focus.
 */
#include "ui/qt_window.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

namespace tovani::ui {

namespace {

// Arrow, and any value not listed, maps to the arrow shape.
Qt::CursorShape shape_of(Cursor cursor) {
  switch (cursor) {
    case Cursor::PointingHand: return Qt::PointingHandCursor;
    case Cursor::IBeam: return Qt::IBeamCursor;
    case Cursor::OpenHand: return Qt::OpenHandCursor;
    case Cursor::ClosedHand: return Qt::ClosedHandCursor;
    case Cursor::NotAllowed: return Qt::ForbiddenCursor;
    case Cursor::Arrow: break;
  }
  return Qt::ArrowCursor;
}

// Only these event types are offered to the toolkit; all others go straight to Qt's handling.
bool is_input_event(QEvent::Type t) {
  switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::InputMethodQuery:
    case QEvent::Leave:
    case QEvent::Enter:
    case QEvent::FocusOut: return true;
    default: return false;
  }
}

}  // namespace

QtWindow::QtWindow(const WindowOptions& options) {
  setTitle(QString::fromStdString(options.title));
  setGeometry(static_cast<int>(std::lround(options.bounds.x)), static_cast<int>(std::lround(options.bounds.y)),
              static_cast<int>(std::lround(options.bounds.width)), static_cast<int>(std::lround(options.bounds.height)));
  // Equal minimum and maximum sizes fix the window at its initial size.
  if (!options.resizable) {
    setMinimumSize(size());
    setMaximumSize(size());
  }
}

QtWindow::~QtWindow() = default;

Size QtWindow::content_size() const { return {static_cast<float>(width()), static_cast<float>(height())}; }

float QtWindow::scale_factor() const { return static_cast<float>(devicePixelRatio()); }

Rect QtWindow::screen_bounds() const {
  QRect g = geometry();
  return {static_cast<float>(g.x()), static_cast<float>(g.y()), static_cast<float>(g.width()),
          static_cast<float>(g.height())};
}

// Grows the requested size to the minimum before applying it, then reports the size actually used:
// with a 400 by 300 minimum, a request for 200 by 500 becomes 400 by 500.
void QtWindow::resize(Size size) {
  // Not every platform holds a window to its minimum on its own.
  const QSize wanted =
      QSize(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))).expandedTo(minimumSize());
  QRasterWindow::resize(wanted);
  if (events_) events_->on_resize({static_cast<float>(wanted.width()), static_cast<float>(wanted.height())});
}

void QtWindow::set_minimum_size(Size size) {
  // Rounding up keeps a fractional minimum from shrinking: 399.2 becomes 400.
  const QSize minimum(static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height)));
  setMinimumSize(minimum);
  // Resizing to the current size lets resize grow the window to the new minimum.
  if (width() < minimum.width() || height() < minimum.height()) {
    resize({static_cast<float>(width()), static_cast<float>(height())});
  }
}

void QtWindow::set_title(const std::string& title) { setTitle(QString::fromStdString(title)); }

std::string QtWindow::title() const { return QRasterWindow::title().toStdString(); }

void QtWindow::present(const QImage& frame) {
  // The image is kept until the next present; update schedules paintEvent rather than drawing now.
  frame_ = frame;
  update();
}

void QtWindow::set_cursor(Cursor cursor) { setCursor(QCursor(shape_of(cursor))); }

void QtWindow::set_input_method_enabled(bool enabled) {
  // Repeated calls with the same value do nothing. Qt is told only when this window has focus.
  if (enabled == ime_enabled_) return;
  ime_enabled_ = enabled;
  if (QGuiApplication::focusWindow() == this) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

void QtWindow::input_method_changed() {
  if (ime_enabled_ && QGuiApplication::focusWindow() == this) {
    QGuiApplication::inputMethod()->update(Qt::ImQueryInput | Qt::ImCursorRectangle);
  }
}

void QtWindow::activate() {
  // Back from the task bar when minimised, above the other windows, and
  // given the keyboard (where the window manager allows it).
  if (windowStates() & Qt::WindowMinimized) setWindowStates(windowStates() & ~Qt::WindowMinimized);
  raise();
  requestActivate();
}

void QtWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Before the first frame arrives the window shows plain white.
  if (frame_.isNull()) {
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
    return;
  }
  painter.drawImage(QPoint(0, 0), frame_);
}

void QtWindow::resizeEvent(QResizeEvent* event) {
  QRasterWindow::resizeEvent(event);
  if (events_) {
    events_->on_resize({static_cast<float>(event->size().width()), static_cast<float>(event->size().height())});
  }
}

bool QtWindow::event(QEvent* event) {
  // Close is reported before Qt handles it and always continues to the base class; it is not in
  // the input list, so the toolkit cannot consume it.
  if (events_ && event->type() == QEvent::Close) events_->on_close();
  // Input the toolkit takes returns true and skips Qt's default handling.
  if (events_ && is_input_event(event->type()) && events_->on_event(event)) return true;
  return QRasterWindow::event(event);
}

}  // namespace tovani::ui
