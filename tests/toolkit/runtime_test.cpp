// Entities, events, effects, executors and the test dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "ui/qt_dispatcher.hpp"
#include "ui/thread_pool.hpp"
#include "ui_test/harness.hpp"

namespace tovani::ui {
namespace {

using namespace std::chrono_literals;
using ui_test::TestAppContext;

struct Counter {
  int value = 0;
};

// Event payload that Counter updates emit in these tests.
struct Changed {
  int value;
};

// seen records what the handler received. Replacing subscription with an empty one unsubscribes.
struct Listener {
  std::vector<int> seen;
  Subscription subscription;
};

// update returns the closure's result: starting from 1, ++ gives 2. Once the only strong handle is
// replaced, upgrade fails and weak.update returns false without running its closure.
TEST(Entities, UpdateReadAndWeakHandles) {
  TestAppContext cx;
  App& app = cx.app();
  auto counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{1}; });
  int result = counter.update(app, [](Counter& c, Context<Counter>&) { return ++c.value; });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(counter.read(app).value, 2);

  WeakEntity<Counter> weak = counter.downgrade();
  EXPECT_TRUE(weak.update(app, [](Counter& c, Context<Counter>&) { c.value = 5; }));
  EXPECT_EQ(counter.read(app).value, 5);
  counter = Entity<Counter>();
  EXPECT_FALSE(weak.upgrade().has_value());
  EXPECT_FALSE(weak.update(app, [](Counter&, Context<Counter>&) { ADD_FAILURE() << "ran on a dropped entity"; }));
}

// The handler records the payload and then reads the finished emitter, so one emit adds 7, 7.
TEST(Entities, EventsArriveAfterTheUpdateAndStopWithTheSubscription) {
  TestAppContext cx;
  App& app = cx.app();
  auto counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
  auto listener = app.new_entity<Listener>([&](Context<Listener>& lcx) {
    Listener l;
    l.subscription = lcx.subscribe<Changed>(counter, [](Listener& me, const Entity<Counter>& source, const Changed& e,
                                                        Context<Listener>& inner) {
      me.seen.push_back(e.value);
      // The emitter's update is over: reading it (or updating it) is fine.
      me.seen.push_back(source.read(inner.app()).value);
    });
    return l;
  });
  counter.update(app, [&](Counter& c, Context<Counter>& ccx) {
    c.value = 7;
    ccx.emit(Changed{7});
    // Not delivered yet: effects wait for the outermost update.
    EXPECT_TRUE(listener.read(app).seen.empty());
  });
  EXPECT_EQ(listener.read(app).seen, (std::vector<int>{7, 7}));

  // Clearing the subscription inside the listener's own update stops delivery, so Changed{9} adds
  // nothing.
  listener.update(app, [](Listener& l, Context<Listener>&) { l.subscription = Subscription(); });
  counter.update(app, [](Counter&, Context<Counter>& ccx) { ccx.emit(Changed{9}); });
  EXPECT_EQ(listener.read(app).seen.size(), 2u);
}

// Each handler call runs after the emitter's update has closed, so updating the emitter from it is
// not reentrant. The chain goes 1, 2, 3 and stops because only values under 3 emit again, leaving
// value 3.
TEST(Entities, SubscriberMayUpdateTheEmitterWithoutReentering) {
  TestAppContext cx;
  App& app = cx.app();
  auto counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
  std::vector<int> order;
  Subscription sub;
  auto listener = app.new_entity<Listener>([&](Context<Listener>& lcx) {
    sub = lcx.subscribe<Changed>(counter, [&](Listener&, const Entity<Counter>& source, const Changed& e,
                                              Context<Listener>& inner) {
      order.push_back(e.value);
      if (e.value < 3) {
        source.update(inner.app(), [&](Counter& c, Context<Counter>& ccx) {
          c.value = e.value + 1;
          ccx.emit(Changed{e.value + 1});
        });
      }
    });
    return Listener{};
  });
  counter.update(app, [](Counter&, Context<Counter>& ccx) { ccx.emit(Changed{1}); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(counter.read(app).value, 3);
}

// observe callbacks run after an update that called notify, and they see the new value.
TEST(Entities, ObserversRunAfterNotify) {
  TestAppContext cx;
  App& app = cx.app();
  auto counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
  int observed = 0;
  Subscription sub;
  auto watcher = app.new_entity<Counter>([&](Context<Counter>& wcx) {
    sub = wcx.observe(counter, [&](Counter&, const Entity<Counter>& c, Context<Counter>& inner) {
      observed = c.read(inner.app()).value;
    });
    return Counter{};
  });
  counter.update(app, [](Counter& c, Context<Counter>& ccx) {
    c.value = 4;
    ccx.notify();
  });
  EXPECT_EQ(observed, 4);
  (void)watcher;
}

// Five updates each notify, yet the window draws exactly one more frame, showing the final value
// 5.
TEST(Entities, NotifiesCoalesceIntoOneFrame) {
  TestAppContext cx;
  App& app = cx.app();
  auto counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
  Window& w = cx.open_window({100, 100}, [&](Window&, App& a) {
    return ui_test::function_view(a, [&](Window&, App& inner) {
      return div().child(std::to_string(counter.read(inner).value));
    });
  });
  std::uint64_t before = w.frames_drawn();
  for (int i = 0; i < 5; ++i) {
    counter.update(app, [](Counter& c, Context<Counter>& ccx) {
      ++c.value;
      ccx.notify();
    });
  }
  cx.run_until_parked();
  EXPECT_EQ(w.frames_drawn(), before + 1);
  EXPECT_EQ(ui_test::element_text(*w.root_node()), "5");
}

struct Badge {
  int count = 0;
  AnyElement render(Window&, Context<Badge>&) { return div().id("badge").child(std::to_string(count)); }
};

struct Shell {
  Entity<Badge> badge;
  // Counts the shell's own renders, so the test can see when it is rendered again.
  int renders = 0;
  AnyElement render(Window&, Context<Shell>&) {
    ++renders;
    // The 10 px text size set here must be inherited by the badge's text node.
    return div().id("shell").text_size(px(10)).child(view(badge));
  }
};

TEST(Entities, EmbeddedViewsRenderInPlaceAndInherit) {
  TestAppContext cx;
  App& app = cx.app();
  Entity<Shell> shell;
  Window& w = cx.open_window({100, 100}, [&](Window&, App& a) {
    shell = a.new_entity<Shell>([](Context<Shell>& scx) {
      return Shell{scx.new_entity<Badge>([](Context<Badge>&) { return Badge{}; }), 0};
    });
    return any_view(shell);
  });
  Node* badge = w.find("badge");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->parent, w.find("shell"));
  EXPECT_EQ(badge->children[0]->text_style.size, 10);
  // After the badge notifies, the frame shows 3 and the shell's count reaches 2: the first frame
  // plus this one.
  shell.read(app).badge.update(app, [](Badge& b, Context<Badge>& bcx) {
    b.count = 3;
    bcx.notify();
  });
  cx.run_until_parked();
  EXPECT_EQ(ui_test::element_text(*w.find("badge")), "3");
  EXPECT_EQ(shell.read(app).renders, 2);
}

TEST(Entities, ViewsBuiltOutsideAFrameRenderWhenLaidOut) {
  TestAppContext cx;
  App& app = cx.app();
  auto badge = app.new_entity<Badge>([](Context<Badge>&) { return Badge{7}; });
  // view() outside a running frame yields a placeholder that renders once laid out. The shared_ptr
  // lets the copied closure move it into the root once; later renders find it empty and skip it.
  auto prebuilt = std::make_shared<AnyElement>(view(badge));  // no frame running: a placeholder
  Window& w = cx.open_window({100, 100}, [&](Window&, App& a) {
    return ui_test::function_view(a, [prebuilt](Window&, App&) {
      Div root = div().id("root");
      if (!prebuilt->empty()) root.child(std::move(*prebuilt));
      return root;
    });
  });
  ASSERT_NE(w.find("badge"), nullptr);
  EXPECT_EQ(ui_test::element_text(*w.find("badge")), "7");
}

// The work returns 41 and the completion stores 42. run_background_only runs just the work; the
// completion waits on the main queue, so the value stays 0 until run_until_parked.
TEST(Executors, BackgroundWorkCompletesOnMainThroughWeakHandle) {
  TestAppContext cx;
  App& app = cx.app();
  auto counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
  counter.update(app, [](Counter&, Context<Counter>& ccx) {
    ccx.spawn_background([] { return 41; }, [](Counter& c, int r, Context<Counter>&) { c.value = r + 1; });
  });
  EXPECT_EQ(cx.dispatcher().pending_background(), 1u);
  cx.dispatcher().run_background_only();
  EXPECT_EQ(counter.read(app).value, 0);  // completion queued on the main thread
  cx.run_until_parked();
  EXPECT_EQ(counter.read(app).value, 42);

  // A completion whose entity is gone is dropped.
  bool work_ran = false;
  counter.update(app, [&](Counter&, Context<Counter>& ccx) {
    ccx.spawn_background<int>([&] {
      work_ran = true;
      return 1;
    }, [](Counter&, int, Context<Counter>&) { ADD_FAILURE() << "completion reached a dropped entity"; });
  });
  // The only handle is dropped before the queue runs: the work still runs, but its completion is
  // discarded.
  counter = Entity<Counter>();
  cx.run_until_parked();
  EXPECT_TRUE(work_ran);
}

// Timers come due at 1000, 2600 and 3000 ms of virtual time, whatever order they were registered
// in. Nothing fires at 999. The 1 ms step fires a, the 2 s step fires b then c, and the clock ends
// at 3 s.
TEST(Executors, TimersRunOnVirtualTimeInOrder) {
  TestAppContext cx;
  App& app = cx.app();
  std::vector<std::string> fired;
  app.timer(2600ms, [&](App&) { fired.push_back("b"); });
  app.timer(1000ms, [&](App&) { fired.push_back("a"); });
  auto counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
  counter.update(app, [&](Counter&, Context<Counter>& ccx) {
    ccx.after(3s, [&](Counter& c, Context<Counter>&) {
      c.value = 1;
      fired.push_back("c");
    });
  });
  cx.advance_clock(999ms);
  EXPECT_TRUE(fired.empty());
  cx.advance_clock(1ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"a"}));
  cx.advance_clock(2s);
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(counter.read(app).value, 1);
  EXPECT_EQ(app.clock().now(), std::chrono::nanoseconds(3s));
}

// tick returns true when it ran one job and false when the queue was empty.
TEST(Executors, SingleStepRunsOneJobAtATime) {
  TestAppContext cx;
  App& app = cx.app();
  std::vector<int> ran;
  app.post([&](App&) { ran.push_back(1); });
  app.post([&](App&) { ran.push_back(2); });
  EXPECT_TRUE(cx.dispatcher().tick());
  EXPECT_EQ(ran, (std::vector<int>{1}));
  cx.run_until_parked();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_FALSE(cx.dispatcher().tick());
}

// Eight jobs run on two workers. The loop waits up to about 2 s for all of them, and some job must
// see a thread other than the test's.
TEST(Executors, RealDispatcherRunsBackgroundWorkOffTheMainThread) {
  ui_test::ensure_qt_application();
  std::atomic<int> done{0};
  std::thread::id main = std::this_thread::get_id();
  std::atomic<bool> other_thread{false};
  // Declared last, so that its destructor waits for the jobs before what
  // they touch goes.
  ThreadPool pool(2);
  for (int i = 0; i < 8; ++i) {
    pool.post([&] {
      if (std::this_thread::get_id() != main) other_thread = true;
      ++done;
    });
  }
  for (int spin = 0; spin < 2000 && done < 8; ++spin) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(done.load(), 8);
  EXPECT_TRUE(other_thread.load());
}

// Background work runs off the main thread and hands a job back with dispatch_main. Qt events are
// pumped for up to 5 s until that job and the timer have run. The timer must not fire before 20 ms
// on the dispatcher's clock.
TEST(Executors, QtDispatcherHandsWorkBackToTheMainThread) {
  ui_test::ensure_qt_application();
  const std::thread::id main = std::this_thread::get_id();
  std::atomic<bool> worked_off_main{false};
  bool completed_on_main = false;
  bool timer_fired = false;
  Duration fired_at{0};
  // After what its work touches: it outlives none of it.
  QtDispatcher dispatcher(2);
  dispatcher.dispatch_background([&] {
    worked_off_main = std::this_thread::get_id() != main;
    dispatcher.dispatch_main([&] { completed_on_main = std::this_thread::get_id() == main; });
  });
  const Duration start = dispatcher.clock().now();
  dispatcher.dispatch_after(20ms, [&] {
    timer_fired = true;
    fired_at = dispatcher.clock().now();
  });
  QElapsedTimer wait;
  wait.start();
  while ((!completed_on_main || !timer_fired) && wait.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_TRUE(worked_off_main.load());
  EXPECT_TRUE(completed_on_main);
  ASSERT_TRUE(timer_fired);
  EXPECT_GE(fired_at - start, Duration(20ms));
}

TEST(EntitiesDeathTest, UpdatingAnEntityFromItsOwnUpdateAborts) {
  // The threadsafe style runs the death test in a fresh process that re-executes the test binary,
  // which suits a program that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Calling update on the counter from inside its own update must abort with this message.
  EXPECT_DEATH(
      {
        TestAppContext cx;
        App& app = cx.app();
        auto counter = app.new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
        counter.update(app, [&](Counter&, Context<Counter>&) {
          counter.update(app, [](Counter& c, Context<Counter>&) { ++c.value; });
        });
      },
      "updated while it is being updated");
}

}  // namespace
}  // namespace tovani::ui
