// The input as a toolkit entity: events through subscriptions, focus and
// blur, hit testing of a centred line, the platform input handler, an owner
// writing back, and the key bindings. What a user does with keys, pointer
// and input methods is in text_input_keys_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "input_scene.hpp"
#include "text_input/text_input_actions.hpp"
#include "text_input/text_input_element.hpp"
#include "ui/input_handler.hpp"

namespace tovani::text_input::testing {
namespace {

namespace kv = kv_text_input;
using Events = std::vector<TextInputEvent>;

// After the composition and a cleared event list, focusing a fresh handle from the app takes focus
// off the input. Only one Blurred event follows, and it carries "xy" with the marked "y" kept. The
// caret stays at byte 2, after the inserted letter.
TEST(TextInputView, EveryLossOfFocusReportsBlurred) {
  InputScene scene({.text = "x"});
  scene.focus();
  scene.with([](TextInput& me, TextInput::Cx& cx) {
    // No range is given, so "y" is inserted as marked text at the caret after "x". That makes the
    // content "xy" with a composition over byte 1..2.
    me.handle_replace_and_mark_text_in_range(std::nullopt, "y", std::nullopt, cx);
  });
  // Dropped here so the check below sees only what losing focus emits, not what focusing or
  // composing reported.
  scene.events.clear();
  ui::FocusHandle elsewhere = scene.app().focus_handle();
  scene.window().focus(elsewhere);
  scene.settle();
  EXPECT_EQ(scene.events, (Events{{TextInputEvent::Blurred, "xy"}}));
  EXPECT_FALSE(scene.state().marked_range()) << "blur ends the composition";
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{2, 2})) << "and keeps the selection";
}

// Setting the same text, setting new text and clearing all change what is drawn without emitting
// any event. set_text leaves the caret at the end of the new text: "other" has 5 bytes, hence
// {5,5}.
TEST(TextInputView, SetTextAndClearAreSilent) {
  InputScene scene({.text = "abc"});
  scene.with([](TextInput& me, TextInput::Cx& cx) { me.set_text("abc", cx); });
  scene.with([](TextInput& me, TextInput::Cx& cx) { me.set_text("other", cx); });
  EXPECT_EQ(scene.state().selected_range(), (ByteRange{5, 5}));
  EXPECT_EQ(scene.state().last_layout()->text(), "other") << "re-rendered";
  scene.with([](TextInput& me, TextInput::Cx& cx) { me.clear(cx); });
  // With the content empty, the shaped line shows the placeholder instead.
  EXPECT_EQ(scene.state().last_layout()->text(), "placeholder");
  EXPECT_TRUE(scene.events.empty());
}

// ---------------------------------------------------------------- mouse

ui::MouseDownEvent press_at(ui::Point p) {
  // Only the position is set; every other field of the press keeps its default.
  ui::MouseDownEvent e;
  e.position = p;
  return e;
}

// In the title style, the laid box starts more than 50 px right of the line box yet ends at the
// same right edge. The press is half a pixel past the x of index 1, measured from laid.x, and it
// resolves to offset 1. Measured from line.x, the same press would fall over 50 px to the right.
TEST(TextInputView, CentredLineHitTestsFromItsOrigin) {
  InputScene scene({.text = "abc", .style = TextInputStyle::stage_title(), .page = 0xf8f7f4});
  const ui::Rect laid = *scene.state().last_bounds();
  const ui::Rect line = scene.line_bounds();
  EXPECT_GT(laid.x, line.x + 50) << "the line starts after the centring offset";
  EXPECT_FLOAT_EQ(laid.right(), line.right());
  ui::Window& w = scene.window();
  const float second = scene.state().last_layout()->x_for_index(1);
  scene.with([&](TextInput& me, TextInput::Cx& cx) {
    me.mouse_down(press_at({laid.x + second + 0.5f, laid.y + 4}), w, cx);
  });
  EXPECT_EQ(scene.state().cursor_offset(), 1u);
}

// ---------------------------------------------------------------- input methods

TEST(TextInputView, HandlerIsInstalledOnlyWhileFocused) {
  // Before focus the window has no handler. Once focused, a plain input's handler reports itself
  // not sensitive, unlike the masked one below.
  InputScene scene({.text = "abc"});
  EXPECT_EQ(scene.window().input_handler(), nullptr);
  scene.focus();
  ASSERT_NE(scene.window().input_handler(), nullptr);
  EXPECT_FALSE(scene.window().input_handler()->sensitive());
}

TEST(TextInputView, HandlerReplacesAGivenRangeAndReadsTextBack) {
  // Composing through the platform's handler with an explicit range, which
  // the simulated input-method events never give (see TextInputIme).
  InputScene scene({.text = "ab"});
  scene.focus();
  // Every frame installs a new handler: ask the window for it each time,
  // as the platform does.
  auto ime = [&] {
    ui::InputHandler* h = scene.window().input_handler();
    if (!h) ADD_FAILURE() << "no input handler";
    return h;
  };
  ASSERT_NE(ime(), nullptr);
  // UTF-16 range {1,1} inserts "n" between "a" and "b" as marked text. That gives "anb" with the
  // marked range {1,2}.
  ime()->replace_and_mark_text_in_range(ui::Utf16Range{1, 1}, "n", std::nullopt);
  scene.settle();
  EXPECT_EQ(scene.state().content(), "anb");
  EXPECT_EQ(ime()->marked_text_range(), (ui::Utf16Range{1, 2}));
  // With no range, the commit replaces the marked "n". Each inserted character is three bytes but
  // one UTF-16 unit, so the caret reads back as unit 3 rather than byte 7 (1 + 3 + 3).
  ime()->replace_text_in_range(std::nullopt, "\u4f60\u597d");
  scene.settle();
  EXPECT_EQ(scene.state().content(), "a\u4f60\u597db") << "the commit replaces the marked text";
  EXPECT_FALSE(ime()->marked_text_range());
  std::optional<ui::SelectionRange> sel = ime()->selected_text_range();
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->range, (ui::Utf16Range{3, 3}));
  // Marking and committing each emit one Changed carrying the whole content at that point.
  EXPECT_EQ(scene.events, (Events{{TextInputEvent::Changed, "anb"}, {TextInputEvent::Changed, "a\u4f60\u597db"}}));

  ui::Utf16Range adjusted;
  // Units 1..3 cover exactly the two committed characters, so the handler leaves the requested
  // range unchanged in adjusted.
  EXPECT_EQ(ime()->text_for_range({1, 3}, &adjusted), "\u4f60\u597d");
  EXPECT_EQ(adjusted, (ui::Utf16Range{1, 3}));
}

// A masked input reports itself sensitive and answers text queries with the rendered line, not the
// content. So no part of the typed text comes back.
TEST(TextInputView, MaskedHandlerGivesInputMethodsNoSecret) {
  InputScene scene({.text = "cf-token-123", .masked = true});
  scene.focus();
  ui::InputHandler* ime = scene.window().input_handler();
  ASSERT_NE(ime, nullptr);
  EXPECT_TRUE(ime->sensitive());
  ui::Utf16Range adjusted;
  std::optional<std::string> text = ime->text_for_range({0, 12}, &adjusted);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("token"), std::string::npos);
  EXPECT_EQ(*text, scene.state().last_layout()->text());
}

// The handler maps points to indices through the shaped line's x offsets from laid.x. Midway
// between the x of index 1 and index 2 gives 1. The top-left corner counts as inside; points above
// the box, left of it or past the line's width give none.
TEST(TextInputView, CharacterIndexForPoint) {
  InputScene scene({.text = "abcd"});
  scene.focus();
  ui::InputHandler* ime = scene.window().input_handler();
  ASSERT_NE(ime, nullptr);
  const ui::Rect laid = *scene.state().last_bounds();
  const ui::ShapedLine& line = *scene.state().last_layout();
  const float mid = laid.y + laid.height / 2;
  EXPECT_EQ(ime->character_index_for_point({laid.x + (line.x_for_index(1) + line.x_for_index(2)) / 2, mid}), 1u);
  EXPECT_EQ(ime->character_index_for_point({laid.x, laid.y}), 0u) << "edges count as inside";
  EXPECT_FALSE(ime->character_index_for_point({laid.x + 2, laid.y - 1})) << "above the box";
  EXPECT_FALSE(ime->character_index_for_point({laid.x - 1, mid})) << "left of the line";
  EXPECT_FALSE(ime->character_index_for_point({laid.x + line.width() + 1, mid})) << "beyond the text";
}

// The emoji takes four bytes but two UTF-16 units. So "a", whose shaped x lies between byte
// indices 4 and 5, is reported as unit 2.
TEST(TextInputView, CharacterIndexCountsUtf16Units) {
  InputScene scene({.text = "\U0001F600ab"});
  scene.focus();
  ui::InputHandler* ime = scene.window().input_handler();
  ASSERT_NE(ime, nullptr);
  const ui::Rect laid = *scene.state().last_bounds();
  const ui::ShapedLine& line = *scene.state().last_layout();
  float over_a = laid.x + (line.x_for_index(4) + line.x_for_index(5)) / 2;
  EXPECT_EQ(ime->character_index_for_point({over_a, laid.y + 2}), 2u);
}

// The text is ASCII, so units and bytes coincide. The rectangle spans the x of index 1 to the x of
// index 3 shifted by laid.x, with the laid box's full height.
TEST(TextInputView, BoundsForRange) {
  InputScene scene({.text = "abcd"});
  scene.focus();
  ui::InputHandler* ime = scene.window().input_handler();
  ASSERT_NE(ime, nullptr);
  const ui::Rect laid = *scene.state().last_bounds();
  const ui::ShapedLine& line = *scene.state().last_layout();
  std::optional<ui::Rect> r = ime->bounds_for_range({1, 3});
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->x, laid.x + line.x_for_index(1));
  EXPECT_FLOAT_EQ(r->right(), laid.x + line.x_for_index(3));
  EXPECT_FLOAT_EQ(r->y, laid.y);
  EXPECT_FLOAT_EQ(r->height, laid.height);
}

// ---------------------------------------------------------------- owner

// An owner as the studio has them: it subscribes to the input's events and
// writes a corrected text back from inside its handler (a blank title puts
// the stored one back).
struct TitleOwner {
  ui::Entity<TextInput> input;
  ui::Subscription subscription;
  // The last non-empty text the input reported on submit or blur. It is put back when one of those
  // arrives empty.
  std::string stored = "Stored title";
  // Every event kind received, in order, Changed included.
  std::vector<TextInputEvent::Kind> seen;
};

TEST(TextInputView, OwnerWritesBackFromItsSubscription) {
  InputScene scene({.text = "Stored title"});
  ui::Entity<TitleOwner> owner = scene.app().new_entity<TitleOwner>([&](ui::Context<TitleOwner>& cx) {
    TitleOwner o{scene.input(), {}, "Stored title", {}};
    o.subscription = cx.subscribe<TextInputEvent>(
        scene.input(), [](TitleOwner& me, const ui::Entity<TextInput>& input, const TextInputEvent& event,
                          ui::Context<TitleOwner>& c) {
          me.seen.push_back(event.kind);
          // Edits are only recorded. Submitted and Blurred either store a non-empty text or write
          // the stored one back.
          if (event.kind == TextInputEvent::Changed) return;
          if (event.text.empty()) {
            // The write-back runs from inside the input's own event delivery, through update on
            // its entity.
            input.update(c.app(), [&](TextInput& in, TextInput::Cx& icx) { in.set_text(me.stored, icx); });
          } else {
            me.stored = event.text;
          }
        });
    return o;
  });
  scene.focus();
  ui_test::Simulator sim = scene.sim();
  // Select all and backspace empty the input with one Changed.
  sim.keystroke("ctrl-a");
  sim.keystroke("backspace");
  EXPECT_EQ(scene.state().content(), "");
  // Enter emits Submitted with empty text, so the owner restores "Stored title". That set_text
  // emits nothing, which is why no second Changed appears. The Blurred that follows carries the
  // restored text, so it is stored rather than written back again.
  sim.keystroke("enter");
  EXPECT_EQ(scene.state().content(), "Stored title") << "the blank title was put back";
  EXPECT_EQ(owner.read(scene.app()).seen,
            (std::vector<TextInputEvent::Kind>{TextInputEvent::Changed, TextInputEvent::Submitted,
                                               TextInputEvent::Blurred}));
  EXPECT_EQ(scene.state().last_layout()->text(), "Stored title");
}

// ---------------------------------------------------------------- key bindings

TEST(TextInputBindings, SeventeenBindingsInTheTextInputContext) {
  // Checked index by index, so both the order of registration and the count of seventeen matter.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"backspace", "kv_text_input::Backspace"}, {"delete", "kv_text_input::Delete"},
      {"left", "kv_text_input::Left"},           {"right", "kv_text_input::Right"},
      {"shift-left", "kv_text_input::SelectLeft"}, {"shift-right", "kv_text_input::SelectRight"},
      {"home", "kv_text_input::Home"},           {"end", "kv_text_input::End"},
      {"enter", "kv_text_input::Submit"},        {"cmd-a", "kv_text_input::SelectAll"},
      {"ctrl-a", "kv_text_input::SelectAll"},    {"cmd-v", "kv_text_input::Paste"},
      {"ctrl-v", "kv_text_input::Paste"},        {"cmd-c", "kv_text_input::Copy"},
      {"ctrl-c", "kv_text_input::Copy"},         {"cmd-x", "kv_text_input::Cut"},
      {"ctrl-x", "kv_text_input::Cut"},
  };
  ui_test::TestAppContext cx;
  text_input_bindings(cx.app());
  const auto& bindings = cx.app().keymap().bindings();
  ASSERT_EQ(bindings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(bindings[i].keystroke, ui::Keystroke::parse(expected[i].first)) << i;
    EXPECT_EQ(bindings[i].action_name, expected[i].second);
    EXPECT_EQ(bindings[i].context, "TextInput");
  }
  // cmd and ctrl parse to different keystrokes, which is why each of select all, paste, copy and
  // cut is bound twice.
  EXPECT_FALSE(ui::Keystroke::parse("cmd-a") == ui::Keystroke::parse("ctrl-a"));
}

// The thirteen distinct actions behind the seventeen bindings. Each must be buildable from the
// global registry by its full name, report that name, and match the type of its own clone.
TEST(TextInputBindings, ActionsAreRegisteredByName) {
  const char* names[] = {"Backspace", "Delete", "Left", "Right", "SelectLeft", "SelectRight", "Home",
                         "End",       "Submit", "SelectAll", "Paste", "Copy", "Cut"};
  for (const char* n : names) {
    std::string full = std::string("kv_text_input::") + n;
    std::unique_ptr<ui::Action> action = ui::ActionRegistry::global().build(full);
    ASSERT_TRUE(action) << full;
    EXPECT_EQ(action->name(), full);
    EXPECT_TRUE(action->same_type(*action->clone()));
  }
  // same_type tells apart different action types, not only different instances.
  EXPECT_FALSE(kv::Left().same_type(kv::Right()));
}

}  // namespace
}  // namespace tovani::text_input::testing
