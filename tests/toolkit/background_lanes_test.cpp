// The urgent lane of the background executors: decodes of images the window
// shows run ahead of ordinary work, however much of it waits.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <latch>

#include "ui/image_cache.hpp"
#include "ui/thread_pool.hpp"
#include "ui_test/harness.hpp"

namespace tovani::ui {
namespace {

using ui_test::TestAppContext;

std::string write_png(const std::string& name, QColor color) {
  auto dir = std::filesystem::temp_directory_path() / "tovani-toolkit-lanes";
  std::filesystem::create_directories(dir);
  std::string path = (dir / name).string();
  QImage image(40, 40, QImage::Format_RGB32);
  image.fill(color);
  image.save(QString::fromStdString(path), "PNG");
  return path;
}

TEST(BackgroundLanes, TheTestDispatcherRunsUrgentJobsAheadOfOrdinaryOnes) {
  ui_test::TestDispatcher d;
  std::vector<std::string> ran;
  d.dispatch_background([&] { ran.push_back("ordinary-1"); });
  d.dispatch_background([&] { ran.push_back("ordinary-2"); });
  d.dispatch_background_urgent([&] { ran.push_back("urgent"); });
  d.dispatch_main([&] { ran.push_back("main"); });
  EXPECT_EQ(d.pending_background(), 3u);
  EXPECT_EQ(d.pending_urgent(), 1u);
  d.run_until_parked();
  EXPECT_EQ(ran, (std::vector<std::string>{"main", "urgent", "ordinary-1", "ordinary-2"}));
}

TEST(BackgroundLanes, AShownImageIsDecodedWhileHundredsOfJobsWait) {
  const std::string path = write_png("shown.png", QColor(0xff, 0, 0));
  TestAppContext cx;
  App& app = cx.app();
  int ordinary_done = 0;
  for (int i = 0; i < 300; ++i) cx.dispatcher().dispatch_background([&] { ++ordinary_done; });
  WindowOptions options;
  options.bounds = {0, 0, 100, 100};
  auto opened = app.open_window(options, [path](Window&, App& a) {
    return ui_test::function_view(a, [path](Window&, App&) { return div().size_full().child(img(path).size(px(40))); });
  });
  ASSERT_TRUE(opened.has_value());
  Window& w = **opened;
  // One job at a time until the picture is on screen.
  for (int step = 0; step < 10 && !ui_test::near_color(ui_test::pixel_at(w, {20, 20}), QColor(0xff, 0, 0), 6); ++step) {
    ASSERT_TRUE(cx.dispatcher().tick());
  }
  EXPECT_TRUE(ui_test::near_color(ui_test::pixel_at(w, {20, 20}), QColor(0xff, 0, 0), 6));
  EXPECT_EQ(ordinary_done, 0) << "the decode went first";
  EXPECT_EQ(cx.dispatcher().pending_background(), 300u);
}

TEST(BackgroundLanes, UrgentWorkRunsWhileEveryOrdinaryWorkerIsBusy) {
  // Everything the jobs touch outlives the pool, whose destructor waits for
  // the jobs still queued when an assertion ends the test early.
  std::latch release(1);
  std::latch both_busy(2);
  std::atomic<int> ordinary_ran{0};
  std::promise<int> urgent;
  ThreadPool pool(2, 1);
  for (int i = 0; i < 2; ++i) {
    pool.post([&] {
      both_busy.count_down();
      release.wait();
      ++ordinary_ran;
    });
  }
  for (int i = 0; i < 100; ++i) pool.post([&] { ++ordinary_ran; });
  both_busy.wait();
  pool.post_urgent([&] { urgent.set_value(ordinary_ran.load()); });
  // The ordinary workers are held until the urgent job has answered.
  std::future<int> answer = urgent.get_future();
  // Bounded so that a pool without the lane fails instead of hanging.
  const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  release.count_down();
  ASSERT_TRUE(answered) << "the urgent job waited for the ordinary workers";
  EXPECT_EQ(answer.get(), 0) << "no ordinary job finished before the urgent one";
}

TEST(BackgroundLanes, AFailedDecodeIsReportedAndCanBeForgotten) {
  auto dir = std::filesystem::temp_directory_path() / "tovani-toolkit-lanes";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "appears-later.png").string();
  std::filesystem::remove(path);
  TestAppContext cx;
  std::vector<std::string> failures;
  Subscription sub = cx.app().image_cache().on_decode_failed([&](const std::string& p) { failures.push_back(p); });
  Window& w = cx.open_window({100, 100}, [path](Window&, App& app) {
    return ui_test::function_view(app, [path](Window&, App&) {
      return div().size_full().bg(rgb(0x101010)).child(img(path).size(px(40)));
    });
  });
  EXPECT_EQ(failures, (std::vector<std::string>{path}));
  EXPECT_TRUE(ui_test::near_color(ui_test::pixel_at(w, {20, 20}), QColor(0x10, 0x10, 0x10)));

  // Written now under the same name: shown only once its failure is forgotten.
  write_png("appears-later.png", QColor(0, 0, 0xff));
  w.refresh();
  cx.run_until_parked();
  EXPECT_TRUE(ui_test::near_color(ui_test::pixel_at(w, {20, 20}), QColor(0x10, 0x10, 0x10)));
  cx.app().image_cache().forget_failures(path);
  w.refresh();
  cx.run_until_parked();
  EXPECT_TRUE(ui_test::near_color(ui_test::pixel_at(w, {20, 20}), QColor(0, 0, 0xff), 6));
  EXPECT_EQ(failures.size(), 1u);

  // An ended subscription hears nothing more.
  sub = Subscription();
  std::filesystem::remove(path);
  cx.app().image_cache().clear();
  w.refresh();
  cx.run_until_parked();
  EXPECT_EQ(failures.size(), 1u);
}

}  // namespace
}  // namespace tovani::ui
