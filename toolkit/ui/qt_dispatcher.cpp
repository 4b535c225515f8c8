/*
 * Implements Dispatcher on Qt. Main-thread jobs are queued to a QObject created on the main
 * thread, background jobs go to the thread pool, and delayed jobs become single-shot timers on
 * that same object.
 */
#include "ui/qt_dispatcher.hpp"

#include <QMetaObject>
#include <QTimer>
#include <chrono>

namespace tovani::ui {

QtDispatcher::QtDispatcher(unsigned background_threads)
    : receiver_(std::make_unique<QObject>()), main_thread_(std::this_thread::get_id()), pool_(background_threads) {}

QtDispatcher::~QtDispatcher() = default;

void QtDispatcher::dispatch_main(Job job) {
  // A queued connection makes the job run later from the receiver thread's event loop, even when
  // the call comes from the main thread.
  QMetaObject::invokeMethod(receiver_.get(), [job = std::move(job)] { job(); }, Qt::QueuedConnection);
}

void QtDispatcher::dispatch_background(Job job) { pool_.post(std::move(job)); }

void QtDispatcher::dispatch_background_urgent(Job job) { pool_.post_urgent(std::move(job)); }

void QtDispatcher::dispatch_after(Duration delay, Job job) {
  // Rounding up means a delay is never shortened: 1.2 ms waits 2 ms.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
  QTimer::singleShot(ms, Qt::PreciseTimer, receiver_.get(), [job = std::move(job)] { job(); });
}

}  // namespace tovani::ui
