// The real application path: Qt's event loop, the Qt dispatcher and
// platform, a window that renders, background work and a timer. Its own
// program, because it creates the process's Qt application itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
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

struct Field {
  FocusHandle focus;
  AnyElement render(Window&, Context<Field>&) {
    return div().id("root").size_full().child(div().id("field").w(px(200)).h(px(30)).track_focus(focus));
  }
};

// A window that goes while a field holds the focus leaves the field first,
// as a click elsewhere would, so that what the field commits on leaving is
// committed: whether the window manager closes the window or the program
// quits without a close.
TEST(Application, AClosingWindowLeavesItsFocusedField) {
  for (const bool by_close : {true, false}) {
    SCOPED_TRACE(by_close ? "closed" : "quit");
    int argc = 1;
    char name[] = "tovani-app-test";
    char* argv[] = {name, nullptr};
    int left = 0;
    bool focused_before = false;
    int left_by_close = 0;
    std::optional<Subscription> on_leave;
    FocusHandle focus;
    const int code = run_application(argc, argv, [&](App& app) {
      focus = app.focus_handle();
      auto window =
          app.open_window({app.centered_bounds({640, 400}), "tovani", true, true, true}, [&](Window& w, App& a) {
            auto field = a.new_entity<Field>([&](Context<Field>&) { return Field{focus}; });
            w.focus(focus);
            on_leave = w.on_blur(focus, [&](Window&, App&) { ++left; });
            return any_view(field);
          });
      ASSERT_TRUE(window.has_value());
      app.timer(100ms, [&, w = *window](App&) {
        focused_before = w->is_focused(focus) && left == 0;
        if (by_close) {
          // From the event loop, as the window manager's close comes.
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [&] {
                for (QWindow* top : QGuiApplication::topLevelWindows()) top->close();
                left_by_close = left;
              },
              Qt::QueuedConnection);
        } else {
          QCoreApplication::quit();
        }
      });
    });
    on_leave.reset();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(focused_before);
    EXPECT_EQ(left, 1) << "the field was left once, before the window went";
    if (by_close) {
      EXPECT_EQ(left_by_close, 1) << "left by the close itself";
    }
  }
}

}  // namespace
}  // namespace tovani::ui
