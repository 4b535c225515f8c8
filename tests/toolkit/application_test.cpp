// The real application path: Qt's event loop, the Qt dispatcher and
// platform, a window that renders, background work and a timer. Its own
// program, because it creates the process's Qt application itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "ui/ui.hpp"

namespace tovani::ui {
namespace {

using namespace std::chrono_literals;

struct Status {
  std::string text = "starting";
  AnyElement render(Window&, Context<Status>&) {
    return div().id("root").size_full().bg(rgb(0x0d0d0f)).text_color(rgb(0xf4f4f5)).child(
        div().id("toast").absolute().right(px(20)).bottom(px(20)).child(text));
  }
};

TEST(Application, RunsALaunchStepAWindowAndBackgroundWorkUntilQuit) {
  int argc = 1;
  char name[] = "tovani-app-test";
  char* argv[] = {name, nullptr};
  Window* opened = nullptr;
  std::string final_text;
  std::atomic<bool> worked_off_main{false};
  const auto main_thread = std::this_thread::get_id();
  int code = run_application(argc, argv, [&](App& app) {
    auto window = app.open_window({app.centered_bounds({640, 400}), "tovani", true, true, true},
                                  [&](Window&, App& a) {
                                    auto status = a.new_entity<Status>([](Context<Status>&) { return Status{}; });
                                    status.update(a, [&](Status&, Context<Status>& cx) {
                                      cx.spawn_background<std::string>(
                                          [&] {
                                            worked_off_main = std::this_thread::get_id() != main_thread;
                                            return std::string("已发布");
                                          },
                                          [](Status& s, std::string text, Context<Status>& scx) {
                                            s.text = std::move(text);
                                            scx.notify();
                                          });
                                    });
                                    return any_view(status);
                                  });
    ASSERT_TRUE(window.has_value());
    opened = *window;
    app.activate(true);
    app.timer(300ms, [&](App&) {
      if (Node* toast = opened->find("toast")) final_text = toast->children.empty() ? "" : toast->children[0]->text;
      QCoreApplication::quit();
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(worked_off_main.load());
  EXPECT_EQ(final_text, "已发布");
}

}  // namespace
}  // namespace tovani::ui
