// Input dispatch, case by case.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "ui/keymap.hpp"
#include "ui_test/simulator.hpp"

namespace tovani::ui {
namespace {

using ui_test::Simulator;
using ui_test::TestAppContext;

// Events recorded by handlers, in the order the handlers ran; tests compare the whole sequence, so
// an extra or a missing dispatch fails them.
struct Log {
  std::vector<std::string> entries;
};

// A window over a stateless view; handlers write into `log`.
struct Scene {
  // The test app context; the window and the simulator are both made from it.
  TestAppContext cx;
  std::shared_ptr<Log> log = std::make_shared<Log>();
  // Set once in the constructor from the window that open_window returns; tests query layout,
  // focus and hits through it.
  Window* window = nullptr;
  std::unique_ptr<Simulator> sim;

  // build runs on every render of the function view and is given the shared log, so a tree can
  // read what its handlers have already logged and change with it, as the press test below does.
  explicit Scene(std::function<AnyElement(Log&, Window&)> build, Size size = {400, 300}) {
    // The closures capture this copy of the shared_ptr rather than `this`, so they hold their own
    // reference to the log and do not depend on the Scene's address.
    auto shared = log;
    window = &cx.open_window(size, [build, shared](Window&, App& app) {
      return ui_test::function_view(app, [build, shared](Window& w, App&) { return build(*shared, w); });
    });
    // Made last, because the simulator is given the window opened just above.
    sim = std::make_unique<Simulator>(cx, *window);
  }
  std::vector<std::string>& entries() { return log->entries; }
};

// Returns a handler that appends `what`; the `auto` event parameter lets one helper serve click,
// mouse down, mouse up and similar listeners. It holds `log` by reference; in these tests the Log
// comes from the Scene's shared_ptr.
auto note(Log& log, std::string what) {
  return [&log, what](const auto&, Window&, App&) { log.entries.push_back(what); };
}

// The 300 px child overflows its 100 px overflow_hidden parent. A click at x 50 lands on both; one
// at x 200 is inside the child's own bounds but outside the parent, so it must not reach the
// child, leaving a single entry.
TEST(Input, HitsAreClippedByAncestors) {
  Scene s([](Log& log, Window&) {
    return div().child(div().id("clip").w(px(100)).h(px(100)).overflow_hidden().child(
        div().id("wide").w(px(300)).h(px(50)).on_click(note(log, "wide"))));
  });
  s.sim->click({50, 20});
  s.sim->click({200, 20});  // outside the clipping parent
  EXPECT_EQ(s.entries(), (std::vector<std::string>{"wide"}));
}

// In the row a spans x 0..50 and b spans 50..100. A press on a released over b clicks neither; the
// full click on b then logs b alone.
TEST(Input, ClickNeedsPressAndReleaseOnTheSameElement) {
  Scene s([](Log& log, Window&) {
    return div().flex_row().child(div().id("a").w(px(50)).h(px(50)).on_click(note(log, "a"))).child(
        div().id("b").w(px(50)).h(px(50)).on_click(note(log, "b")));
  });
  s.sim->mouse_down({25, 25});
  s.sim->mouse_up({75, 25});
  EXPECT_TRUE(s.entries().empty());
  s.sim->click({75, 25});
  EXPECT_EQ(s.entries(), (std::vector<std::string>{"b"}));
}

TEST(Input, AClickReachesThePressedElementThatThePressMovedAway) {
  // Pressing "b" widens "a" (as a title that the press commits lengthens
  // its tab), which pushes b from 50..100 to 120..170.
  struct Case {
    // Where the press at x 75 is released, and the entries that release must leave.
    float release_x;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {75, {"down", "b"}},   // where b was pressed, now on a
      {150, {"down", "b"}},  // where b is drawn now
      {30, {"down"}},        // on a, away from b before and after
  };
  for (const Case& c : cases) {
    // A fresh Scene per case, so the log starts empty and a starts 50 px wide.
    Scene s([](Log& log, Window&) {
      // The tree reads the log: once the mouse-down handler has logged, the next render widens a
      // to 120.
      const bool pressed = !log.entries.empty();
      return div()
          .flex_row()
          .child(div().id("a").w(px(pressed ? 120 : 50)).h(px(50)).on_click(note(log, "a")))
          .child(div().id("b").w(px(50)).h(px(50)).on_click(note(log, "b")).on_mouse_down(
              MouseButton::Left, [&log](const MouseDownEvent&, Window& w, App&) {
                log.entries.push_back("down");
                // Asks for a re-render so the wider a is laid out before the release; without it b
                // would still sit at 50..100 and the assertion below would fail.
                w.refresh();
              }));
    });
    s.sim->mouse_down({75, 25});
    // a is 120 wide after the press, so b starts at x 120. A release at 75 lands on a yet clicks
    // b, the pressed element; a release at 30 hits a, which was never pressed, so nothing clicks.
    ASSERT_EQ(s.window->find("b")->bounds.x, 120) << "the press moved b";
    s.sim->mouse_up({c.release_x, 25});
    EXPECT_EQ(s.entries(), c.expected) << "released at " << c.release_x;
  }
}

TEST(Input, ClicksBubbleUntilAHandlerStopsThem) {
  Scene s([](Log& log, Window&) {
    return div().id("outer").size_full().on_click(note(log, "outer")).child(
        div().id("inner").w(px(50)).h(px(50)).on_click([&log](const ClickEvent&, Window& w, App&) {
          log.entries.push_back("inner");
          // Stops only once the log already holds more than two entries: the first click logs
          // inner then outer; on the second, inner makes the size 3 and stops propagation before
          // outer.
          if (log.entries.size() > 2) w.stop_propagation();
        }));
  });
  s.sim->click({25, 25});
  EXPECT_EQ(s.entries(), (std::vector<std::string>{"inner", "outer"}));
  s.sim->click({25, 25});
  EXPECT_EQ(s.entries(), (std::vector<std::string>{"inner", "outer", "inner"}));
}

TEST(Input, MouseUpOutsideAndCapturedMoves) {
  Scene s([](Log& log, Window&) {
    return div().size_full().child(div()
                                       .id("box")
                                       .w(px(50))
                                       .h(px(50))
                                       .on_mouse_down(MouseButton::Left, note(log, "down"))
                                       .on_mouse_move([&log](const MouseMoveEvent& e, Window&, App&) {
                                         log.entries.push_back("move " + std::to_string(static_cast<int>(e.position.x)));
                                       })
                                       .on_mouse_up(MouseButton::Left, note(log, "up"))
                                       .on_mouse_up_out(MouseButton::Left, note(log, "up outside")));
  });
  // Neither over the box nor captured, so no handler runs.
  s.sim->mouse_move({200, 200});  // not over the box, no button: nothing
  s.sim->mouse_down({10, 10});
  // Outside the 50 px box, yet with the button held the move still reaches the box and logs "move
  // 200".
  s.sim->mouse_move({200, 10}, true);  // captured while the button is held
  // Released at x 200, away from the box: on_mouse_up_out runs and the plain on_mouse_up does not.
  s.sim->mouse_up({200, 10});
  // After the release nothing is captured, so this move at x 210 is not logged.
  s.sim->mouse_move({210, 10});
  EXPECT_EQ(s.entries(), (std::vector<std::string>{"down", "move 200", "up outside"}));
}

TEST(Input, ElementsWithoutHandlersOrLooksTakeNoHitsAndDisabledShowsNoHover) {
  Scene s([](Log&, Window&) {
    // The first child has only opacity and a background; the second adds a click handler, a
    // pointer cursor and a hover style.
    return div()
        .id("root")
        .size_full()
        .child(div().id("disabled").w(px(80)).h(px(30)).opacity(0.42f).bg(rgb(0x202024)))
        .child(div().id("enabled").w(px(80)).h(px(30)).bg(rgb(0x202024)).cursor_pointer().hover(
            [](StyleBuilder& b) { b.bg(rgb(0x27272c)); }).on_click([](const ClickEvent&, Window&, App&) {}));
  });
  s.sim->mouse_move(s.sim->center_of("disabled"));
  // Nothing takes the hit at its centre: neither the handler-less div nor the root, which has an
  // id but no handlers.
  EXPECT_TRUE(s.window->hit_test(s.sim->center_of("disabled")).empty());
  EXPECT_EQ(s.window->current_cursor(), Cursor::Arrow);
  s.sim->mouse_move(s.sim->center_of("enabled"));
  // Hovering swaps in the hover background for the base one.
  EXPECT_EQ(s.window->find("enabled")->style.background, rgb(0x27272c));
  EXPECT_EQ(s.window->current_cursor(), Cursor::PointingHand);
}

TEST(Input, OnlyThePrimaryButtonPressesClicksDragsAndFocuses) {
  // Drag payload type; on_drag attaches one to the box, and the target's on_drop accepts this
  // type.
  struct Payload {
    int n;
  };
  // Shared so the build closure reads the handle assigned below, after the window exists.
  auto focus = std::make_shared<FocusHandle>();
  Scene s([focus](Log& log, Window&) {
    return div()
        .id("root")
        .size_full()
        .child(div()
                   .id("box")
                   .w(px(50))
                   .h(px(50))
                   .track_focus(*focus)
                   .on_click([&log](const ClickEvent&, Window&, App&) { log.entries.push_back("click"); })
                   .on_mouse_down(MouseButton::Left, note(log, "left down"))
                   .on_mouse_down(MouseButton::Right, note(log, "right down"))
                   .on_mouse_up(MouseButton::Left, note(log, "left up"))
                   .on_drag<Payload>(Payload{1}, [](const Payload&, Point, Window&, App&) { return AnyView(); }))
        .child(div().id("target").w(px(50)).h(px(50)).on_drop<Payload>(
            [&log](const Payload&, Window&, App&) { log.entries.push_back("drop"); }));
  });
  *focus = s.cx.app().focus_handle();
  // Re-render so track_focus sees the handle just assigned, then let pending work finish.
  s.window->refresh();
  s.cx.run_until_parked();
  // Per other button: a press and release, then a press, a move onto the target and a release.
  // Only Right has a listener, hence two "right down" entries; Middle logs nothing. Neither
  // clicks, focuses or starts a drag.
  for (MouseButton other : {MouseButton::Right, MouseButton::Middle}) {
    s.entries().clear();
    s.sim->mouse_down({25, 25}, other);
    s.sim->mouse_up({25, 25}, other);
    s.sim->mouse_down({25, 25}, other);
    s.sim->mouse_move({25, 75}, false);
    s.sim->mouse_up({25, 75}, other);
    const std::vector<std::string> expected =
        other == MouseButton::Right ? std::vector<std::string>{"right down", "right down"} : std::vector<std::string>{};
    EXPECT_EQ(s.entries(), expected) << "only a listener that names the button hears it";
    EXPECT_FALSE(s.window->focused().has_value()) << "no focus from another button";
    EXPECT_FALSE(s.window->input().dragging());
  }
  // Another button pressed and released during a primary press neither
  // clicks nor ends the press.
  s.entries().clear();
  // Right pressed and released inside a left press: its down listener runs, there is no right-up
  // listener, and the left press still goes on to its up and its click.
  s.sim->mouse_down({25, 25});
  s.sim->mouse_down({25, 25}, MouseButton::Right);
  s.sim->mouse_up({25, 25}, MouseButton::Right);
  s.sim->mouse_up({25, 25});
  EXPECT_EQ(s.entries(), (std::vector<std::string>{"left down", "right down", "left up", "click"}));
  // The left click focused the box through track_focus.
  EXPECT_TRUE(s.window->is_focused(*focus));
  // A left drag from the box released over the target hands the payload to the target's drop
  // handler, the last entry.
  s.sim->drag_to({25, 25}, {25, 75});
  s.sim->mouse_up({25, 75});
  EXPECT_EQ(s.entries().back(), "drop");
}

TEST(Input, WheelScrollsTheInnermostContainerAndTurnsForSidewaysOnes) {
  Scene s([](Log&, Window&) {
    // strip holds ten 50 px items that do not shrink, 500 px of content in 200 px; outer holds the
    // 40 px strip and ten 50 px rows, 540 px in 200 px.
    Div row = div().id("strip").w(px(200)).h(px(40)).overflow_x_scroll().flex_row();
    for (int i = 0; i < 10; ++i) row.child(div().w(px(50)).h(px(40)).flex_shrink_0());
    Div outer = div().id("outer").h(px(200)).overflow_y_scroll().child(std::move(row));
    for (int i = 0; i < 10; ++i) outer.child(div().h(px(50)));
    return div().child(std::move(outer));
  });
  // y 20 lies inside the strip, the innermost scroll container; it scrolls only sideways, so the
  // vertical delta of 120 moves it 120 along x and outer stays put.
  s.sim->wheel({50, 20}, {0, 120});
  EXPECT_EQ(s.window->scroll_offset("strip"), (Point{120, 0}));
  EXPECT_EQ(s.window->scroll_offset("outer"), (Point{0, 0}));
  // 120 plus 1000 is clamped to the strip's 300 px of scroll.
  s.sim->wheel({50, 20}, {0, 1000});
  EXPECT_EQ(s.window->scroll_offset("strip").x, 300);  // clamped to 500 - 200
  // y 100 is below the 40 px strip, so outer takes the wheel and scrolls 30.
  s.sim->wheel({50, 100}, {0, 30});
  EXPECT_EQ(s.window->scroll_offset("outer").y, 30);
}

// Actions are looked up by kName, which the key bindings below give as strings.
struct First : SimpleAction<First> {
  static constexpr std::string_view kName = "test_keys::First";
};
struct Second : SimpleAction<Second> {
  static constexpr std::string_view kName = "test_keys::Second";
};

TEST(Input, KeyBindingsFollowContextsAndTheLastBindingWins) {
  // Registered so the binding names resolve to these types.
  register_action<First>();
  register_action<Second>();
  auto focus = std::make_shared<FocusHandle>();
  Scene s([focus](Log& log, Window&) {
    return div()
        .id("root")
        .size_full()
        .on_key_down([&log](const KeyDownEvent& e, Window&, App&) { log.entries.push_back("key " + e.keystroke.to_string()); })
        .child(div()
                   .id("editor")
                   .w(px(100))
                   .h(px(30))
                   .key_context("Editor")
                   .track_focus(*focus)
                   .on_action<First>([&log](const First&, Window&, App&) { log.entries.push_back("first"); })
                   .on_action<Second>([&log](const Second&, Window&, App&) { log.entries.push_back("second"); }));
  });
  *focus = s.cx.app().focus_handle();
  s.window->refresh();
  s.cx.run_until_parked();
  // Both ctrl-k bindings need the Editor context and the later one wins, so ctrl-k dispatches
  // Second; ctrl-j is bound only where Editor is absent.
  s.cx.app().keymap().add({key_binding("ctrl-k", "test_keys::First", "Editor"),
                           key_binding("ctrl-k", "test_keys::Second", "Editor"),
                           key_binding("ctrl-j", "test_keys::First", "!Editor")});
  // Without Editor in the context ctrl-k binds nothing, so the keystroke reaches the root's
  // key-down listener.
  s.sim->keystroke("ctrl-k");  // nothing focused: the context is absent
  EXPECT_EQ(s.entries(), (std::vector<std::string>{"key ctrl-k"}));
  // The click focuses the editor through track_focus.
  s.sim->click(s.sim->center_of("editor"));
  // Inside Editor: Second runs and the key-down listener is not called.
  s.sim->keystroke("ctrl-k");
  s.sim->keystroke("ctrl-j");  // bound only outside editors: reaches the listeners
  EXPECT_EQ(s.entries(), (std::vector<std::string>{"key ctrl-k", "second", "key ctrl-j"}));
}

TEST(Input, KeyListenersBubbleFromTheFocusedElementAndCanStop) {
  auto focus = std::make_shared<FocusHandle>();
  Scene s([focus](Log& log, Window&) {
    return div()
        .size_full()
        .on_key_down([&log](const KeyDownEvent&, Window&, App&) { log.entries.push_back("root"); })
        .child(div().id("inner").w(px(50)).h(px(50)).track_focus(*focus).on_key_down(
            [&log](const KeyDownEvent& e, Window& w, App&) {
              log.entries.push_back("inner " + e.keystroke.key);
              // Stops propagation for x only: "a" also reaches the root, "x" does not.
              if (e.keystroke.key == "x") w.stop_propagation();
            }));
  });
  *focus = s.cx.app().focus_handle();
  s.window->refresh();
  s.cx.run_until_parked();
  // Focus the inner div, where key dispatch starts.
  s.sim->click(s.sim->center_of("inner"));
  s.sim->keystroke("a");
  s.sim->keystroke("x");
  EXPECT_EQ(s.entries(), (std::vector<std::string>{"inner a", "root", "inner x"}));
  // With focus cleared, the root's listener still receives keys.
  s.window->blur();
  s.cx.run_until_parked();
  s.sim->keystroke("b");
  EXPECT_EQ(s.entries().back(), "root");
}

TEST(Input, BlurListenersEndWithTheirSubscription) {
  TestAppContext cx;
  auto focus = std::make_shared<FocusHandle>();
  Window& w = cx.open_window({100, 100}, [focus](Window&, App& app) {
    return ui_test::function_view(app, [focus](Window&, App&) { return div().size_full().track_focus(*focus); });
  });
  *focus = cx.app().focus_handle();
  int blurs = 0;
  // The listener counts blurs of this handle only while sub holds it.
  Subscription sub = w.on_blur(*focus, [&](Window&, App&) { ++blurs; });
  focus->focus(w);
  cx.run_until_parked();
  w.blur();
  cx.run_until_parked();
  EXPECT_EQ(blurs, 1);
  // Replacing sub with an empty Subscription ends the listener, so the next focus and blur leave
  // the count at 1.
  sub = Subscription();
  focus->focus(w);
  cx.run_until_parked();
  w.blur();
  cx.run_until_parked();
  EXPECT_EQ(blurs, 1);
}

TEST(Keys, KeystrokesParseAndPrint) {
  struct Case {
    const char* text;
    const char* key;
    Modifiers modifiers;
  };
  // Each text must parse to its key and modifiers and print back unchanged. Per these cases the
  // first Modifiers field is shift, the second ctrl and the fourth cmd; ctrl prints before shift;
  // in "ctrl--" the final dash is the key.
  for (const Case& c : std::initializer_list<Case>{{"escape", "escape", {}},
                                                    {"cmd-a", "a", {false, false, false, true}},
                                                    {"ctrl-a", "a", {false, true, false, false}},
                                                    {"shift-left", "left", {true, false, false, false}},
                                                    {"ctrl-shift-tab", "tab", {true, true, false, false}},
                                                    {"ctrl--", "-", {false, true, false, false}}}) {
    Keystroke k = Keystroke::parse(c.text);
    EXPECT_EQ(k.key, c.key) << c.text;
    EXPECT_EQ(k.modifiers, c.modifiers) << c.text;
    EXPECT_EQ(k.to_string(), c.text);
  }
}

TEST(Keys, QtKeysAreNamedAsBindingsNameThem) {
  // Sets up the Qt application before any QKeyEvent is built.
  ui_test::ensure_qt_application();
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    const char* expected;
  };
  // Backtab with Shift prints shift-tab, keypad Enter prints enter like Return, and MetaModifier
  // prints cmd.
  for (const Case& c : std::initializer_list<Case>{{Qt::Key_Escape, Qt::NoModifier, "\x1b", "escape"},
                                                    {Qt::Key_Tab, Qt::NoModifier, "\t", "tab"},
                                                    {Qt::Key_Backtab, Qt::ShiftModifier, "", "shift-tab"},
                                                    {Qt::Key_Return, Qt::NoModifier, "\r", "enter"},
                                                    {Qt::Key_Enter, Qt::KeypadModifier, "\r", "enter"},
                                                    {Qt::Key_Space, Qt::NoModifier, " ", "space"},
                                                    {Qt::Key_Left, Qt::ShiftModifier, "", "shift-left"},
                                                    {Qt::Key_A, Qt::ControlModifier, "\x01", "ctrl-a"},
                                                    {Qt::Key_A, Qt::MetaModifier, "a", "cmd-a"},
                                                    {Qt::Key_A, Qt::NoModifier, "a", "a"}}) {
    QKeyEvent e(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
    EXPECT_EQ(WindowInput::keystroke_from_qt(e).to_string(), c.expected);
  }
  // A shifted letter keeps its typed text, "A".
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A");
  EXPECT_EQ(WindowInput::keystroke_from_qt(typed).text, "A");
  // With Control held, the keystroke's text is empty even though Qt supplied a character.
  QKeyEvent control(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "\x01");
  EXPECT_EQ(WindowInput::keystroke_from_qt(control).text, "");
}

}  // namespace
}  // namespace tovani::ui
