// A scene with the interactions a studio window needs: tabs with hover
// tools, a blocking backdrop with a card, drag and drop with a ghost,
// double clicks, a text field with key bindings and input methods, and
// focus that follows what is shown.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "ui/keymap.hpp"
#include "ui_test/simulator.hpp"

namespace tovani::ui {
namespace {

using namespace std::chrono_literals;

// The action is registered by its name. SetUp asserts kSubmitRegistered before binding enter to
// that name, so the binding can resolve.
struct Submit : SimpleAction<Submit> {
  static constexpr std::string_view kName = "demo_field::Submit";
};
const bool kSubmitRegistered = register_action<Submit>();

// The drag payload carries the source cell's index, and each drop handler writes that index into
// its log entry.
struct DraggedCell {
  int index;
};

// A one-line field: ASCII text, so UTF-16 offsets equal byte offsets.
struct Field {
  // The handle that render_field tracks and that the Submit handler blurs.
  FocusHandle focus;
  std::string text;
  // The input method's composition range within text; it is empty when nothing is being composed.
  std::optional<Utf16Range> marked;
  // An offset into text. It is used as both the UTF-16 and the byte offset, which the ASCII rule
  // above permits.
  std::size_t cursor = 0;
  // When set, the handler reports sensitive, and the window withholds the text from input-method
  // queries.
  bool sensitive = false;
  // Records "submit:<text>" and "blur" in the order they occur, for the focus and key tests.
  std::vector<std::string> log;
  // Holds the window's blur subscription for this field's focus handle.
  Subscription blur;
};

// Bridges the window's input-method calls to a Field entity. A new one is built on each paint with
// that paint's bounds. Every read upgrades the weak handle first and answers nullopt or false if
// the field is gone.
class FieldInput final : public InputHandler {
 public:
  FieldInput(WeakEntity<Field> field, App& app, Rect bounds) : field_(std::move(field)), app_(app), bounds_(bounds) {}
  // Clamps the range to the text before cutting it. For example, with "hi" and {1, 9} the end
  // becomes 2, adjusted is {1, 2}, and the result is "i".
  std::optional<std::string> text_for_range(Utf16Range r, Utf16Range* adjusted) override {
    auto f = field_.upgrade();
    if (!f) return std::nullopt;
    const std::string& t = f->read(app_).text;
    r.end = std::min(r.end, t.size());
    r.start = std::min(r.start, r.end);
    if (adjusted) *adjusted = r;
    return t.substr(r.start, r.end - r.start);
  }
  std::optional<SelectionRange> selected_text_range() override {
    auto f = field_.upgrade();
    if (!f) return std::nullopt;
    // A collapsed selection at the cursor; the field keeps no wider selection.
    return SelectionRange{{f->read(app_).cursor, f->read(app_).cursor}, false};
  }
  std::optional<Utf16Range> marked_text_range() override {
    auto f = field_.upgrade();
    return f ? f->read(app_).marked : std::nullopt;
  }
  void unmark_text() override {
    field_.update(app_, [](Field& f, Context<Field>&) { f.marked.reset(); });
  }
  void replace_text_in_range(std::optional<Utf16Range> range, const std::string& text) override {
    field_.update(app_, [&](Field& f, Context<Field>& cx) {
      // Picks the explicit range, else the composition, else an empty range at the cursor, which
      // makes the call an insertion. Committing "你" over the composition {0, 2} of "ni" replaces
      // both letters.
      Utf16Range r = range.value_or(f.marked.value_or(Utf16Range{f.cursor, f.cursor}));
      f.text.replace(r.start, r.end - r.start, text);
      // The cursor follows the inserted text's byte size, so "你" leaves it at 3.
      f.cursor = r.start + text.size();
      f.marked.reset();
      cx.notify();
    });
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> range, const std::string& text,
                                      std::optional<Utf16Range>) override {
    field_.update(app_, [&](Field& f, Context<Field>& cx) {
      // Same choice of range as replace_text_in_range. The new text becomes the composition, so
      // preedit "ni" at 0 marks {0, 2}. Empty text ends the composition, and the suggested
      // selection argument is ignored.
      Utf16Range r = range.value_or(f.marked.value_or(Utf16Range{f.cursor, f.cursor}));
      f.text.replace(r.start, r.end - r.start, text);
      f.marked = text.empty() ? std::nullopt : std::optional<Utf16Range>(Utf16Range{r.start, r.start + text.size()});
      f.cursor = r.start + text.size();
      cx.notify();
    });
  }
  std::optional<Rect> bounds_for_range(Utf16Range r) override {
    // A fixed advance of 7 px per unit from the field's left edge; {2, 4} gives x + 14 and width
    // 14. An empty range keeps the full height, which the input-method test checks with the cursor
    // rectangle.
    return Rect{bounds_.x + 7.0f * static_cast<float>(r.start), bounds_.y, 7.0f * static_cast<float>(r.end - r.start),
                bounds_.height};
  }
  // Every point maps to index 0.
  std::optional<std::size_t> character_index_for_point(Point) override { return 0; }
  bool sensitive() const override {
    auto f = field_.upgrade();
    return f && f->read(app_).sensitive;
  }

 private:
  WeakEntity<Field> field_;
  App& app_;
  Rect bounds_;
};

struct Ghost {
  std::string label;
  Point offset;
  // The padding puts the chip offset + 12 from the ghost's origin; the drag test finds it 12 px
  // right of and below the drop point.
  AnyElement render(Window&, Context<Ghost>&) {
    return div().pl(px(offset.x + 12)).pt(px(offset.y + 12)).child(
        div().id("ghost-chip").py(rem(0.25f)).px(rem(0.75f)).rounded(6).bg(rgb(0x202024)).border(1).border_color(
            rgb(0x3b82f6)).text_size(rem(0.75f)).child(label));
  }
};

// State behind the interaction window.
struct Demo {
  FocusHandle root_focus;
  Entity<Field> field;
  // Tabs are erased by index when closed.
  std::vector<std::string> tabs{"一", "二", "三"};
  int active_tab = 0;
  bool backdrop_open = false;
  // The ephemeral element is rendered only while this is true; hiding it while it has focus
  // exercises focus release.
  bool ephemeral_shown = true;
  FocusHandle ephemeral_focus;
  std::vector<std::string> log;  // what handlers did, in order
  // One entry per cell click, holding the click_count that the event reported.
  std::vector<int> click_counts;
  Subscription ephemeral_blur;

  AnyElement render(Window& window, Context<Demo>& cx);
};

// Reads the field's focus for the border colour. key_context "TextInput" makes the enter binding
// apply only while focus is inside the field.
AnyElement render_field(Entity<Field> field, Window& window, App& app) {
  const Field& f = field.read(app);
  bool focused = f.focus.is_focused(window);
  WeakEntity<Field> weak = field.downgrade();
  return div()
      .id("field")
      .w(px(200))
      .h(px(28))
      .border(1)
      .border_color(focused ? rgb(0x3b82f6) : rgb(0x2a2a30))
      .track_focus(f.focus)
      .key_context("TextInput")
      .cursor_text()
      .on_action<Submit>([weak](const Submit&, Window& w, App& a) {
        // The log entry comes before the blur, so the field's log reads "submit:hi" then "blur".
        weak.update(a, [](Field& me, Context<Field>&) { me.log.push_back("submit:" + me.text); });
        w.blur();
      })
      .child(canvas([weak, focus = f.focus](const Rect& bounds, PaintContext& pcx) {
        // Registers the input handler for the field's focus handle on each paint, with the
        // canvas's laid-out bounds.
        pcx.window.handle_input(focus, std::make_shared<FieldInput>(weak, pcx.app, bounds));
      }).size_full())
      .child(div().absolute().left(px(4)).top(px(4)).child(f.text));
}

AnyElement Demo::render(Window& window, Context<Demo>& cx) {
  Div strip = div().id("tabs").h(px(44)).flex_row().items_center().gap(px(4)).flex_shrink_0();
  for (int n = 0; n < static_cast<int>(tabs.size()); ++n) {
    // Giving each tab its own group name lets the close button's group_hover follow hovering only
    // that tab.
    std::string group = "tab-" + std::to_string(n);
    strip.child(div()
                    .id(ElementId("gallery-tab", n))
                    .group(group)
                    .h(px(30))
                    .pl(px(10))
                    .pr(px(6))
                    .flex_row()
                    .items_center()
                    .gap(px(4))
                    .cursor_pointer()
                    .bg(n == active_tab ? rgb(0x2e2e36) : rgb(0x0d0d0f))
                    .hover([](StyleBuilder& s) { s.bg(rgb(0x18181b)); })
                    .on_click(cx.listener([n](Demo& me, const ClickEvent&, Window&, Context<Demo>& c) {
                      me.active_tab = n;
                      me.log.push_back("activate " + std::to_string(n));
                      c.notify();
                    }))
                    .child(tabs[static_cast<std::size_t>(n)])
                    .child(div()
                               .id(ElementId("close-tab", n))
                               .w(px(16))
                               .h(px(16))
                               .opacity(0)
                               .group_hover(group, [](StyleBuilder& s) { s.opacity(1); })
                               .cursor_pointer()
                               .on_click(cx.listener([n](Demo& me, const ClickEvent&, Window& w, Context<Demo>& c) {
                                 // Stops the click from bubbling to the tab's own on_click, which
                                 // would otherwise set active_tab to the closed index.
                                 w.stop_propagation();
                                 // n is captured at render time, so this runs against the tabs
                                 // list as it was when the button was drawn.
                                 me.tabs.erase(me.tabs.begin() + n);
                                 me.log.push_back("close " + std::to_string(n));
                                 c.notify();
                               }))
                               .child("×")));
  }

  Div grid = div().id("grid").w(px(330)).grid(3).gap(px(10));
  for (int i = 0; i < 3; ++i) {
    grid.child(div()
                   .id(ElementId("cell", i))
                   .h(px(104))
                   .bg(rgb(0x19191e))
                   .cursor_grab()
                   .on_click(cx.listener([](Demo& me, const ClickEvent& e, Window&, Context<Demo>&) {
                     me.click_counts.push_back(e.click_count);
                   }))
                   .on_drag<DraggedCell>(DraggedCell{i}, [i](const DraggedCell&, Point offset, Window&, App& app) {
                     auto ghost = app.new_entity<Ghost>([&](Context<Ghost>&) {
                       return Ghost{"cell " + std::to_string(i), offset};
                     });
                     return any_view(ghost);
                   }));
  }
  // The list has its own drop handler, yet the drag test expects only the inner list item's entry,
  // so the drop stops at the innermost target.
  Div list = div().id("list").w(px(200)).flex_col().gap(px(4)).p(px(4)).bg(rgb(0x141417)).on_drop<DraggedCell>(
      cx.listener([](Demo& me, const DraggedCell& d, Window&, Context<Demo>&) {
        me.log.push_back("drop on list " + std::to_string(d.index));
      }));
  for (int i = 0; i < 3; ++i) {
    list.child(div()
                   .id(ElementId("list-item", i))
                   .h(px(40))
                   .bg(rgb(0x202024))
                   .drag_over<DraggedCell>([](StyleBuilder& s) { s.bg(rgba(0x3b82f629)).border_color(rgb(0x3b82f6)); })
                   .on_drop<DraggedCell>(cx.listener([i](Demo& me, const DraggedCell& d, Window&, Context<Demo>&) {
                     me.log.push_back("drop " + std::to_string(d.index) + " on " + std::to_string(i));
                   })));
  }

  // Tracks root_focus so that focus can fall back here. Key downs that nothing deeper handles
  // bubble up and are logged with the keystroke's string form.
  Div root = div()
                 .id("root")
                 .relative()
                 .flex_col()
                 .size_full()
                 .bg(rgb(0x0d0d0f))
                 .text_color(rgb(0xf4f4f5))
                 .text_size(px(13))
                 .track_focus(root_focus)
                 .on_key_down(cx.listener([](Demo& me, const KeyDownEvent& e, Window&, Context<Demo>&) {
                   me.log.push_back("root key " + e.keystroke.to_string());
                 }))
                 .child(std::move(strip))
                 .child(div().flex_row().gap(px(20)).p(px(10)).child(std::move(grid)).child(std::move(list)).child(
                     div().flex_col().gap(px(10)).child(render_field(field, window, cx.app())).child(
                         div()
                             .id("under-button")
                             .w(px(120))
                             .h(px(30))
                             .bg(rgb(0x202024))
                             .cursor_pointer()
                             .hover([](StyleBuilder& s) { s.bg(rgb(0x27272c)); })
                             .on_click(cx.listener([](Demo& me, const ClickEvent&, Window&, Context<Demo>&) {
                               me.log.push_back("under clicked");
                             })))));
  if (ephemeral_shown) {
    root.child(div().id("ephemeral").w(px(60)).h(px(30)).bg(rgb(0x222229)).track_focus(ephemeral_focus));
  }
  if (backdrop_open) {
    // inset 0 covers the whole root, and occlude keeps the pointer from reaching or hovering
    // anything beneath it. A click on the backdrop itself closes it.
    root.child(div()
                   .id("backdrop")
                   .absolute()
                   .inset(px(0))
                   .occlude()
                   .on_click(cx.listener([](Demo& me, const ClickEvent&, Window&, Context<Demo>& c) {
                     me.backdrop_open = false;
                     me.log.push_back("backdrop closed");
                     c.notify();
                   }))
                   .child(div()
                              .id("card")
                              .absolute()
                              .left(px(900))
                              .top(px(300))
                              .w(px(300))
                              .h(px(200))
                              .bg(rgb(0x1b1b20))
                              .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) {
                                // Stopping the press inside the card keeps the backdrop from
                                // seeing it, so clicking the card leaves the backdrop open.
                                w.stop_propagation();
                              })));
  }
  // The toast has no handlers, and the hit test finds only the root under it.
  root.child(div().id("toast").absolute().right(px(20)).bottom(px(20)).p(px(8)).bg(rgb(0x222229)).child("toast"));
  return root;
}

class InteractionDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSubmitRegistered);
    // The binding is added before the window opens, so the first keystroke already resolves
    // against it.
    cx_.app().keymap().add({key_binding("enter", std::string(Submit::kName), "TextInput")});
    window_ = &cx_.open_window({1280, 820}, [this](Window& w, App& app) {
      demo_ = app.new_entity<Demo>([&](Context<Demo>& dcx) {
        Demo d;
        d.root_focus = dcx.focus_handle();
        d.ephemeral_focus = dcx.focus_handle();
        // The field is created inside the Demo's context, and its blur subscription is taken on
        // the window being opened.
        d.field = dcx.new_entity<Field>([&](Context<Field>& fcx) {
          Field f;
          f.focus = fcx.focus_handle();
          WeakEntity<Field> weak = fcx.weak_entity();
          f.blur = w.on_blur(f.focus, [weak](Window&, App& a) {
            weak.update(a, [](Field& me, Context<Field>&) { me.log.push_back("blur"); });
          });
          return f;
        });
        WeakEntity<Demo> weak = dcx.weak_entity();
        d.ephemeral_blur = w.on_blur(d.ephemeral_focus, [weak](Window&, App& a) {
          weak.update(a, [](Demo& me, Context<Demo>&) { me.log.push_back("ephemeral blur"); });
        });
        return d;
      });
      // Starts with focus on the root, so keys typed before any click reach the root handler.
      w.focus(demo_.read(app).root_focus);
      return any_view(demo_);
    });
    sim_ = std::make_unique<ui_test::Simulator>(cx_, *window_);
  }
  const Demo& demo() { return demo_.read(cx_.app()); }
  const Field& field() { return demo().field.read(cx_.app()); }
  // Applies f, notifies, and runs until parked, so the window has rendered again before the test
  // reads nodes.
  void update_demo(std::function<void(Demo&)> f) {
    demo_.update(cx_.app(), [&](Demo& d, Context<Demo>& dcx) {
      f(d);
      dcx.notify();
    });
    cx_.run_until_parked();
  }
  // Records a failure that names the key when the element is not found.
  Node& node(const ElementId& id) {
    Node* n = window_->find(id);
    EXPECT_NE(n, nullptr) << id.key();
    return *n;
  }
  bool logged(const std::string& entry) {
    // Searches the demo's log for an exact entry.
    return std::find(demo().log.begin(), demo().log.end(), entry) != demo().log.end();
  }

  ui_test::TestAppContext cx_;
  Window* window_ = nullptr;
  Entity<Demo> demo_;
  std::unique_ptr<ui_test::Simulator> sim_;
};

TEST_F(InteractionDemo, TabCloseButtonShowsOnGroupHoverAndClosesWithoutActivating) {
  EXPECT_EQ(node(ElementId("close-tab", 1)).style.opacity, 0);
  sim_->mouse_move(sim_->center_of(ElementId("gallery-tab", 1)));
  EXPECT_EQ(node(ElementId("close-tab", 1)).style.opacity, 1);
  EXPECT_EQ(node(ElementId("close-tab", 0)).style.opacity, 0);
  // The tab's own hover background applies together with the group hover on its child.
  EXPECT_EQ(node(ElementId("gallery-tab", 1)).style.background, rgb(0x18181b));  // its own hover look
  EXPECT_EQ(window_->current_cursor(), Cursor::PointingHand);
  // The close button is drawn at opacity 0 until hovered, but takes hits.
  sim_->click(sim_->center_of(ElementId("close-tab", 1)));
  EXPECT_EQ(demo().tabs, (std::vector<std::string>{"一", "三"}));
  EXPECT_EQ(demo().active_tab, 0);
  EXPECT_FALSE(logged("activate 1"));
  // After "二" is erased, index 1 is "三".
  sim_->click(sim_->center_of(ElementId("gallery-tab", 1)));
  EXPECT_EQ(demo().active_tab, 1);
}

TEST_F(InteractionDemo, BackdropKeepsItsCardOnPressInsideAndClosesOnPressOutside) {
  update_demo([](Demo& d) { d.backdrop_open = true; });
  Point under = sim_->center_of("under-button");
  sim_->mouse_move(under);
  // Nothing beneath the backdrop reacts to the pointer.
  EXPECT_EQ(node("under-button").style.background, rgb(0x202024));
  // The front of the hit list is the topmost element.
  EXPECT_EQ(window_->hit_test(under).front()->id, ElementId("backdrop"));
  sim_->click(sim_->center_of("card"));
  EXPECT_TRUE(demo().backdrop_open);
  sim_->click(under);
  EXPECT_FALSE(demo().backdrop_open);
  EXPECT_FALSE(logged("under clicked"));
  // With the backdrop gone the button reacts again.
  sim_->mouse_move({under.x + 1, under.y});
  EXPECT_EQ(node("under-button").style.background, rgb(0x27272c));
}

TEST_F(InteractionDemo, ToastLetsClicksThrough) {
  Node& toast = node("toast");
  // The toast has no listeners and is not hit, so only the root appears.
  EXPECT_TRUE(window_->hit_test({toast.bounds.x + 4, toast.bounds.y + 4}).size() == 1u);  // the root only
  EXPECT_EQ(window_->hit_test({toast.bounds.x + 4, toast.bounds.y + 4}).front()->id, ElementId("root"));
}

TEST_F(InteractionDemo, DragFromCellOntoListItemWithGhostAndDragOverLook) {
  Point from = sim_->center_of(ElementId("cell", 0));
  Point to = sim_->center_of(ElementId("list-item", 1));
  sim_->drag_to(from, to);
  // Moving past the drag threshold from a cell with on_drag starts a drag.
  ASSERT_TRUE(window_->input().dragging());
  Node& chip = node("ghost-chip");
  EXPECT_EQ(chip.bounds.x, to.x + 12);
  EXPECT_EQ(chip.bounds.y, to.y + 12);
  EXPECT_EQ(ui_test::element_text(chip), "cell 0");
  EXPECT_EQ(node(ElementId("list-item", 1)).style.background, rgba(0x3b82f629));
  EXPECT_EQ(node(ElementId("list-item", 0)).style.background, rgb(0x202024));
  EXPECT_EQ(node("list").style.background, rgb(0x141417));
  // The ghost is painted above everything: the chip's blue border shows.
  EXPECT_TRUE(ui_test::near_color(ui_test::pixel_at(*window_, {chip.bounds.x + 10, chip.bounds.y}), QColor(0x3b, 0x82, 0xf6), 40));
  sim_->mouse_up(to);
  EXPECT_FALSE(window_->input().dragging());
  // The list item's handler runs and the list's own drop handler does not.
  EXPECT_EQ(demo().log, (std::vector<std::string>{"drop 0 on 1"}));  // the innermost target only
  EXPECT_TRUE(demo().click_counts.empty());                          // a drag is not a click
  EXPECT_EQ(window_->find("ghost-chip"), nullptr);
}

TEST_F(InteractionDemo, DropElsewhereDoesNothingAndSmallMovesStayClicks) {
  Point from = sim_->center_of(ElementId("cell", 1));
  // A drop where no on_drop<DraggedCell> listens logs nothing.
  sim_->drag_to(from, {1000, 700});
  sim_->mouse_up({1000, 700});
  EXPECT_TRUE(demo().log.empty());
  sim_->mouse_down(from);
  // The move of 2 by 1 stays below the drag threshold, so the release still counts as a click.
  sim_->mouse_move({from.x + 2, from.y + 1}, true);  // under the drag threshold
  EXPECT_FALSE(window_->input().dragging());
  sim_->mouse_up({from.x + 2, from.y + 1});
  EXPECT_EQ(demo().click_counts.size(), 1u);
}

TEST_F(InteractionDemo, DoubleClicksAreCounted) {
  Point cell = sim_->center_of(ElementId("cell", 2));
  sim_->click(cell);
  // The second click comes 200 ms later and 2 px away, close enough to count as 2. After 1 s the
  // count starts over at 1.
  cx_.advance_clock(200ms);
  sim_->click({cell.x + 2, cell.y});
  cx_.advance_clock(1s);
  sim_->click(cell);
  EXPECT_EQ(demo().click_counts, (std::vector<int>{1, 2, 1}));
}

TEST_F(InteractionDemo, EnterBoundInTheFieldNeverReachesTheRoot) {
  sim_->click(sim_->center_of("field"));
  EXPECT_TRUE(field().focus.is_focused(*window_));
  sim_->type("hi");
  EXPECT_EQ(field().text, "hi");
  // keystroke returns true because the binding in the TextInput context handled enter; the Submit
  // handler then blurs the field.
  EXPECT_TRUE(sim_->keystroke("enter"));
  EXPECT_EQ(field().log, (std::vector<std::string>{"submit:hi", "blur"}));
  EXPECT_FALSE(logged("root key enter"));
  // Focus is gone, so keys reach the root.
  sim_->keystroke("enter");
  EXPECT_TRUE(logged("root key enter"));
}

TEST_F(InteractionDemo, EscapeReachesTheRootWhileTheFieldHasFocus) {
  sim_->click(sim_->center_of("field"));
  // Escape has no binding, so it bubbles from the focused field to the root's key handler while
  // focus stays put.
  sim_->keystroke("escape");
  EXPECT_TRUE(logged("root key escape"));
  EXPECT_TRUE(field().focus.is_focused(*window_));
}

TEST_F(InteractionDemo, APressFocusesTheTrackingAncestorAndBlurComesBeforeTheClick) {
  sim_->click(sim_->center_of("field"));
  ASSERT_TRUE(field().focus.is_focused(*window_));
  // Pressing the button moves focus to its nearest tracking ancestor, the root, which blurs the
  // field.
  sim_->click(sim_->center_of("under-button"));
  EXPECT_TRUE(demo().root_focus.is_focused(*window_));
  EXPECT_EQ(field().log, (std::vector<std::string>{"blur"}));
  EXPECT_TRUE(logged("under clicked"));
  // Blur landed during the press, before the release made the click.
  sim_->click(sim_->center_of("field"));
  // Only the press has happened, yet the field's log already ends in "blur".
  sim_->mouse_down(sim_->center_of("under-button"));
  EXPECT_EQ(field().log.back(), "blur");
}

TEST_F(InteractionDemo, FocusedElementThatDisappearsReleasesFocus) {
  sim_->click(sim_->center_of("ephemeral"));
  EXPECT_TRUE(demo().ephemeral_focus.is_focused(*window_));
  // The focused element is no longer rendered, so the window drops focus and fires the ephemeral
  // blur.
  update_demo([](Demo& d) { d.ephemeral_shown = false; });
  EXPECT_FALSE(window_->focused().has_value());
  EXPECT_TRUE(logged("ephemeral blur"));
  sim_->keystroke("a");
  EXPECT_TRUE(logged("root key a"));
}

TEST_F(InteractionDemo, ProgrammaticFocusWaitsForTheElementToAppear) {
  update_demo([](Demo& d) { d.ephemeral_shown = false; });
  demo_.update(cx_.app(), [&](Demo& d, Context<Demo>& dcx) {
    d.ephemeral_shown = true;
    // Focus is requested in the same update that shows the element, before it has been rendered.
    d.ephemeral_focus.focus(*window_);
    dcx.notify();
  });
  cx_.run_until_parked();
  EXPECT_TRUE(demo().ephemeral_focus.is_focused(*window_));
  // The root tracks an ancestor of the ephemeral element, so it contains the focus.
  EXPECT_TRUE(demo().root_focus.contains_focused(*window_));
}

TEST_F(InteractionDemo, InputMethodsReachTheFocusedFieldOnly) {
  // Without focus on the field the platform sees no text input.
  EXPECT_FALSE(window_->input().input_method_query(Qt::ImEnabled).toBool());
  // With no input handler for the focus, the commit is dropped.
  sim_->ime_commit("x");
  EXPECT_EQ(field().text, "");
  sim_->click(sim_->center_of("field"));
  EXPECT_TRUE(window_->input().input_method_query(Qt::ImEnabled).toBool());
  // Preedit goes through replace_and_mark_text_in_range at the cursor, 0.
  sim_->ime_preedit("ni");
  EXPECT_EQ(field().text, "ni");
  EXPECT_EQ(field().marked, (std::optional<Utf16Range>(Utf16Range{0, 2})));
  // The commit replaces the marked {0, 2} and clears the composition.
  sim_->ime_commit("你");
  EXPECT_EQ(field().text, "你");
  EXPECT_FALSE(field().marked.has_value());
  EXPECT_EQ(window_->input().input_method_query(Qt::ImSurroundingText).toString(), QString("你"));
  QRectF cursor = window_->input().input_method_query(Qt::ImCursorRectangle).toRectF();
  EXPECT_GT(cursor.height(), 0);
  // A sensitive field gives no text away and asks for hidden-text handling.
  update_demo([](Demo&) {});
  demo().field.update(cx_.app(), [](Field& f, Context<Field>&) { f.sensitive = true; });
  EXPECT_EQ(window_->input().input_method_query(Qt::ImSurroundingText).toString(), QString());
  int hints = window_->input().input_method_query(Qt::ImHints).toInt();
  EXPECT_TRUE((static_cast<unsigned>(hints) & Qt::ImhHiddenText) != 0);
}

TEST_F(InteractionDemo, RealQtEventsTakeTheSamePath) {
  auto* qwindow = dynamic_cast<QWindow*>(&window_->platform_window());
  ASSERT_NE(qwindow, nullptr);
  QPointF cell(static_cast<qreal>(sim_->center_of(ElementId("cell", 0)).x),
               static_cast<qreal>(sim_->center_of(ElementId("cell", 0)).y));
  // A press and release at the same point form a single click.
  QMouseEvent press(QEvent::MouseButtonPress, cell, cell, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, cell, cell, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(qwindow, &press);
  QCoreApplication::sendEvent(qwindow, &release);
  cx_.run_until_parked();
  EXPECT_EQ(demo().click_counts, (std::vector<int>{1}));

  // Backtab with Shift reaches the root as shift-tab. Keypad enter with the keypad modifier
  // reaches it as plain enter, since focus is on the root and no TextInput binding applies.
  QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
  QCoreApplication::sendEvent(qwindow, &backtab);
  QKeyEvent keypad_enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, "\r");
  QCoreApplication::sendEvent(qwindow, &keypad_enter);
  cx_.run_until_parked();
  EXPECT_TRUE(logged("root key shift-tab"));
  EXPECT_TRUE(logged("root key enter"));
}

}  // namespace
}  // namespace tovani::ui
