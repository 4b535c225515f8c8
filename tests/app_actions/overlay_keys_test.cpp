// Popovers, menus, the settings card, the lightbox, photo drops and the
// root key handling.
#include <functional>

#include "studio_fixture.hpp"
#include "ui_test/simulator.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;
using Cx = StudioApp::Cx;

scanner::PhotoRecord photo(const std::string& id, const fs::path& file) {
  scanner::PhotoRecord p;
  p.id = id;
  p.name = "name-" + id;
  p.rendered_path = file;
  p.width = 300;
  p.height = 200;
  return p;
}

class Overlays : public StudioTest {
 protected:
  // Five photos: p0..p2 in folder "a", p3 and p4 in folder "b"; gallery
  // "g1" (active, holding p1) and "g2" open in tabs.
  void SetUp() override {
    StudioTest::SetUp();
    start();
    with([&](StudioApp& me, Cx&) {
      std::vector<scanner::PhotoRecord> photos;
      for (int i = 0; i < 5; ++i) {
        const fs::path folder = i < 3 ? a_ : b_;
        photos.push_back(photo("p" + std::to_string(i), folder / ("p" + std::to_string(i) + ".jpg")));
      }
      me.photos = std::move(photos);
      me.workspace.galleries = {gallery("g1", "Trip", {"p1"}), gallery("g2", "City")};
      me.workspace.open_tab_ids = {"g1", "g2"};
      me.workspace.active_gallery_id = "g1";
    });
  }

  // Sends a bare key name straight to on_key_down, with no modifiers and no dispatch, so only app
  // state and window focus decide what the key does.
  void key(const std::string& name) {
    with([&](StudioApp& me, Cx& c) { me.on_key_down(name, *window_, c); });
  }
  // Focuses the input, settles so the window records the change, then asserts the focus landed; a
  // failed ASSERT here returns from this helper only, not from the calling test.
  void focus(const StudioApp::Input& input) {
    input.read(cx_.app()).focus_handle().focus(*window_);
    settle();
    ASSERT_TRUE(window_->contains_focused(input.read(cx_.app()).focus_handle()));
  }
  // Handlers are called directly here, not through a dispatch that starts
  // with propagation on; a pointer move is such a dispatch.
  void reset_propagation() {
    // A pointer move to a point near the bottom-right corner is a real dispatch, so afterwards the
    // propagation flag is on again and a handler's stop can be measured from a known state.
    ui_test::Simulator(cx_, *window_).mouse_move({1279, 819});
    ASSERT_TRUE(window_->propagating());
  }
  // Uses at(), so a wrong index throws instead of reading past the end; index 0 is g1 and index 1
  // is g2 in SetUp order.
  const model::Gallery& g(std::size_t i) { return state().workspace.galleries.at(i); }

  const fs::path a_ = "/photos/a";
  const fs::path b_ = "/photos/b";
};

using Handler = std::function<void(StudioApp&, const ui::ClickEvent&, ui::Window&, Cx&)>;

// The label feeds only the trace, before runs after the common reset, handler is the click method
// under test, check inspects the resulting state, and stops says whether the handler must turn
// propagation off.
struct ClickCase {
  const char* element;
  std::function<void(StudioApp&)> before;
  Handler handler;
  std::function<void(const StudioApp&)> check;
  bool stops;
};

// Each row runs one click handler directly on freshly reset state, then checks both the flags it
// changed and whether it stopped propagation.
TEST_F(Overlays, ClickHandlersFlipTheirFlags) {
  // Sets every menu-like flag at once, including a pending delete of g2, so one click can be shown
  // to clear them all together.
  auto open_menus = [](StudioApp& me) {
    me.folder_menu_open = true;
    me.expiry_menu_open = true;
    me.unpublish_confirm = true;
    me.pending_delete_id = "g2";
  };
  // pending_delete_id is tested for emptiness as an optional, so any stored id counts as open.
  auto menus_closed = [](const StudioApp& me) {
    return !me.folder_menu_open && !me.expiry_menu_open && !me.unpublish_confirm && !me.pending_delete_id;
  };
  // Builds a three-photo lightbox at a chosen index and zoom, so the wrap-around rows can start at
  // either end.
  auto lightbox_of = [](std::size_t index, bool zoomed) {
    return [=](StudioApp& me) { me.lightbox = LightboxState{{"p0", "p1", "p2"}, index, zoomed}; };
  };
  const fs::path folder_b = b_;
  const ClickCase cases[] = {
      {"btn-toggle-publish",
       [&](StudioApp& me) { open_menus(me); },
       &StudioApp::on_click_toggle_publish,
       [&](const StudioApp& me) {
         // Opening the publish popover also closes the folder and expiry menus, the unpublish
         // confirmation and the pending delete.
         EXPECT_EQ(me.open_popover, OpenPopover::Publish);
         EXPECT_TRUE(menus_closed(me));
       },
       false},
      {"btn-toggle-publish, open", [](StudioApp& me) { me.open_popover = OpenPopover::Publish; },
       &StudioApp::on_click_toggle_publish,
       [](const StudioApp& me) { EXPECT_EQ(me.open_popover, OpenPopover::None); }, false},
      {"btn-toggle-publish over the library", [](StudioApp& me) { me.open_popover = OpenPopover::Library; },
       &StudioApp::on_click_toggle_publish,
       [](const StudioApp& me) { EXPECT_EQ(me.open_popover, OpenPopover::Publish); }, false},
      {"btn-toggle-library, open", [](StudioApp& me) { me.open_popover = OpenPopover::Library; },
       &StudioApp::on_click_toggle_library,
       [](const StudioApp& me) { EXPECT_EQ(me.open_popover, OpenPopover::None); }, false},
      {"studio-canvas",
       [&](StudioApp& me) {
         open_menus(me);
         me.open_popover = OpenPopover::Publish;
       },
       &StudioApp::on_click_dismiss_popovers,
       [&](const StudioApp& me) {
         // The canvas click clears the popover and every menu in one step.
         EXPECT_EQ(me.open_popover, OpenPopover::None);
         EXPECT_TRUE(menus_closed(me));
       },
       false},
      {"btn-folder-select", [](StudioApp& me) { me.open_popover = OpenPopover::Library; },
       &StudioApp::on_click_folder_select,
       [](const StudioApp& me) {
         // The folder menu and the library popover are exclusive: opening the menu closes the
         // popover.
         EXPECT_TRUE(me.folder_menu_open);
         EXPECT_EQ(me.open_popover, OpenPopover::None);
       },
       false},
      {"btn-folder-select, open", [](StudioApp& me) { me.folder_menu_open = true; },
       &StudioApp::on_click_folder_select, [](const StudioApp& me) { EXPECT_FALSE(me.folder_menu_open); }, false},
      {"btn-open-settings", [](StudioApp& me) { me.open_popover = OpenPopover::Publish; },
       &StudioApp::on_click_open_settings,
       [](const StudioApp& me) {
         // Opening settings closes whatever popover was showing.
         EXPECT_TRUE(me.settings_open);
         EXPECT_EQ(me.open_popover, OpenPopover::None);
       },
       false},
      {"btn-pub-goto-settings", [](StudioApp& me) { me.open_popover = OpenPopover::Publish; },
       &StudioApp::on_click_goto_settings,
       [](const StudioApp& me) {
         // The shortcut inside the publish popover ends in the same state as the settings button.
         EXPECT_TRUE(me.settings_open);
         EXPECT_EQ(me.open_popover, OpenPopover::None);
       },
       false},
      {"settings-backdrop", [](StudioApp& me) { me.settings_open = true; }, &StudioApp::on_click_close_settings,
       [](const StudioApp& me) { EXPECT_FALSE(me.settings_open); }, false},
      {"folder-menu-backdrop", [](StudioApp& me) { me.folder_menu_open = true; },
       &StudioApp::on_click_folder_menu_backdrop, [](const StudioApp& me) { EXPECT_FALSE(me.folder_menu_open); },
       false},
      {"folder-opt", [](StudioApp& me) { me.folder_menu_open = true; },
       [&](StudioApp& me, const ui::ClickEvent& e, ui::Window& w, Cx& c) {
         me.on_click_folder_option(folder_b, e, w, c);
       },
       [&](const StudioApp& me) {
         // Picking an option both sets the filter to that folder and closes the menu.
         EXPECT_EQ(me.folder_filter, folder_b);
         EXPECT_FALSE(me.folder_menu_open);
       },
       false},
      {"folder-opt-all",
       [&](StudioApp& me) {
         me.folder_menu_open = true;
         me.folder_filter = folder_b;
       },
       &StudioApp::on_click_all_folders,
       [](const StudioApp& me) {
         // All folders clears the optional filter rather than storing some root path.
         EXPECT_FALSE(me.folder_filter);
         EXPECT_FALSE(me.folder_menu_open);
       },
       false},
      {"btn-toggle-contact", [](StudioApp& me) { me.folder_menu_open = true; }, &StudioApp::on_click_toggle_contact,
       [](const StudioApp& me) {
         // Hiding the contact sheet also closes the folder menu.
         EXPECT_TRUE(me.contact_hidden);
         EXPECT_FALSE(me.folder_menu_open);
       },
       false},
      {"btn-empty-expand-contact", [](StudioApp& me) { me.contact_hidden = true; },
       &StudioApp::on_click_expand_contact, [](const StudioApp& me) { EXPECT_FALSE(me.contact_hidden); }, true},
      {"btn-hide-picked", [](StudioApp&) {}, &StudioApp::on_click_hide_picked,
       [](const StudioApp& me) { EXPECT_TRUE(me.hide_picked); }, false},
      {"btn-hide-picked, hiding", [](StudioApp& me) { me.hide_picked = true; }, &StudioApp::on_click_hide_picked,
       [](const StudioApp& me) { EXPECT_FALSE(me.hide_picked); }, false},
      {"btn-contact-show-picked", [](StudioApp& me) { me.hide_picked = true; }, &StudioApp::on_click_show_picked,
       [](const StudioApp& me) { EXPECT_FALSE(me.hide_picked); }, false},
      {"btn-pub-exp", [](StudioApp&) {}, &StudioApp::on_click_toggle_expiry_menu,
       [](const StudioApp& me) { EXPECT_TRUE(me.expiry_menu_open); }, false},
      {"lib-del-ask", [](StudioApp&) {},
       [](StudioApp& me, const ui::ClickEvent& e, ui::Window& w, Cx& c) {
         // Asking to delete records only the gallery id, and this row expects the click to stop
         // propagation.
         me.on_click_library_delete_ask("g2", e, w, c);
       },
       [](const StudioApp& me) { EXPECT_EQ(me.pending_delete_id, "g2"); }, true},
      {"lightbox-overlay", lightbox_of(1, true), &StudioApp::on_click_close_lightbox,
       [](const StudioApp& me) { EXPECT_FALSE(me.lightbox); }, false},
      {"btn-lb-zoom", lightbox_of(1, false), &StudioApp::on_click_lightbox_zoom,
       [](const StudioApp& me) { EXPECT_TRUE(me.lightbox->zoomed); }, false},
      {"lb-image", lightbox_of(1, false), &StudioApp::on_click_lightbox_fit,
       [](const StudioApp& me) { EXPECT_TRUE(me.lightbox->zoomed); }, true},
      {"lb-zoom-scroll", lightbox_of(1, true), &StudioApp::on_click_lightbox_unzoom,
       [](const StudioApp& me) { EXPECT_FALSE(me.lightbox->zoomed); }, true},
      {"btn-lb-next, last", lightbox_of(2, true), &StudioApp::on_click_lightbox_next,
       [](const StudioApp& me) { EXPECT_EQ(*me.lightbox, (LightboxState{{"p0", "p1", "p2"}, 0, false})); }, true},
      {"btn-lb-prev, first", lightbox_of(0, true), &StudioApp::on_click_lightbox_prev,
       [](const StudioApp& me) { EXPECT_EQ(*me.lightbox, (LightboxState{{"p0", "p1", "p2"}, 2, false})); }, true},
      {"btn-lb-next, closed", [](StudioApp&) {}, &StudioApp::on_click_lightbox_next,
       [](const StudioApp& me) { EXPECT_FALSE(me.lightbox); }, true},
  };
  // For each row: reset, set up, re-arm propagation, run the handler, then check the state and the
  // stop flag.
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.element);
    with([&](StudioApp& me, Cx&) {
      // Settings, lightbox, contact sheet, hide-picked and the filter are cleared on top of
      // reset_overlays, so each row sees only its own before().
      me.reset_overlays();
      me.settings_open = false;
      me.lightbox.reset();
      me.contact_hidden = false;
      me.hide_picked = false;
      me.folder_filter.reset();
      c.before(me);
    });
    // A previous row may have stopped propagation, so it is turned back on before each handler
    // runs.
    reset_propagation();
    bool propagating = true;
    with([&](StudioApp& me, Cx& cx) {
      c.handler(me, ui::ClickEvent{}, *window_, cx);
      // Read inside the same call, right after the handler, before anything can turn it back on.
      propagating = window_->propagating();
    });
    c.check(state());
    // stops true means the handler must have turned propagation off; false means it must have left
    // it on.
    EXPECT_EQ(!propagating, c.stops);
    // Lets work the handler queued finish before the next row resets state.
    settle();
  }
}

// Each settings entry point is expected to leave exactly one queued job after its click.
TEST_F(Overlays, OpeningTheSettingsMeasuresTheCache) {
  click(&StudioApp::on_click_open_settings);
  EXPECT_EQ(pending_jobs(), 1u);
  click(&StudioApp::on_click_goto_settings);
  EXPECT_EQ(pending_jobs(), 1u);
}

// The stage button opens the library and keeps the typed search; the title-bar toggle opens it
// with the search cleared. Both focus the search input.
TEST_F(Overlays, TheLibraryFromTheTitleBarStartsWithAnEmptySearchFromTheStageItKeepsIt) {
  with([](StudioApp& me, Cx& c) { me.set_input_text(me.search_input, "trip", c); });
  click(&StudioApp::on_click_open_library_from_stage);
  settle();
  EXPECT_EQ(state().open_popover, OpenPopover::Library);
  EXPECT_EQ(input_text(state().search_input), "trip");
  EXPECT_TRUE(window_->contains_focused(state().search_input.read(cx_.app()).focus_handle()));

  // Blurring first means the later focus check proves that the toggle itself focused the search
  // input.
  window_->blur();
  click(&StudioApp::on_click_toggle_library);  // closes it
  EXPECT_EQ(state().open_popover, OpenPopover::None);
  click(&StudioApp::on_click_toggle_library);
  settle();
  EXPECT_EQ(state().open_popover, OpenPopover::Library);
  EXPECT_EQ(input_text(state().search_input), "");
  EXPECT_TRUE(window_->contains_focused(state().search_input.read(cx_.app()).focus_handle()));
}

// Layers close top-down: the lightbox, then settings, then the popover together with its expiry
// menu; one more press with nothing open leaves the contact sheet shown.
TEST_F(Overlays, EscapeClosesOneLayerPerPress) {
  with([](StudioApp& me, Cx&) {
    me.lightbox = LightboxState{{"p0"}, 0, false};
    me.settings_open = true;
    me.open_popover = OpenPopover::Publish;
    me.expiry_menu_open = true;
  });
  key("escape");
  EXPECT_FALSE(state().lightbox);
  EXPECT_TRUE(state().settings_open);
  key("escape");
  EXPECT_FALSE(state().settings_open);
  EXPECT_EQ(state().open_popover, OpenPopover::Publish);
  key("escape");
  EXPECT_EQ(state().open_popover, OpenPopover::None);
  EXPECT_FALSE(state().expiry_menu_open);
  key("escape");
  EXPECT_FALSE(state().contact_hidden);
}

TEST_F(Overlays, AFocusedInputTakesEveryKeyButEscape) {
  // Nothing is open, so only the focus keeps these keys from acting on the
  // grid, the gallery, the contact sheet and the lightbox.
  with([](StudioApp& me, Cx&) { me.selected_photo = "p0"; });
  // With the title input focused, every key in the list below should be taken by the input.
  focus(state().title_input);
  for (const char* name : {"a", "enter", "right", "down", "tab", "space"}) key(name);
  // Enter or a would have added p0, right or down would have moved the selection, tab would have
  // hidden the sheet and space would have opened the lightbox; none of that happened.
  EXPECT_EQ(g(0).items, std::vector<std::string>{"p1"});
  EXPECT_EQ(state().selected_photo, "p0");
  EXPECT_FALSE(state().contact_hidden);
  EXPECT_FALSE(state().lightbox);
  EXPECT_FALSE(state().status);
  // Escape still closes what is open.
  with([](StudioApp& me, Cx&) { me.folder_menu_open = true; });
  key("escape");
  EXPECT_FALSE(state().folder_menu_open);
  // Without the focus the same key acts.
  window_->blur();
  // Lets the blur take effect before the key is sent.
  settle();
  key("right");
  // With no focus, right moves the selection one step, from p0 to p1.
  EXPECT_EQ(state().selected_photo, "p1");
}

// The grid is in photo order and three wide: p0 p1 p2, then p3 p4. Moves that run off either end
// clamp instead of wrapping: with nothing selected, left and up stay on p0; down from p3 clamps to
// p4; right from p4 stays put. Right from p2 moves on to p3 in the next row, and up from p4 lands
// on p1.
TEST_F(Overlays, ArrowKeysWalkTheVisibleGridInRowsOfThree) {
  struct Case {
    std::optional<std::string> selected;
    std::optional<fs::path> filter;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "right", "p1"},
      {std::nullopt, std::nullopt, "down", "p3"},
      {std::nullopt, std::nullopt, "left", "p0"},
      {std::nullopt, std::nullopt, "up", "p0"},
      {"p2", std::nullopt, "right", "p3"},
      {"p4", std::nullopt, "right", "p4"},
      {"p3", std::nullopt, "down", "p4"},
      {"p4", std::nullopt, "up", "p1"},
      {"p2", std::nullopt, "up", "p0"},
      {"p2", std::nullopt, "left", "p1"},
      {"p2", std::nullopt, "z", "p2"},
      // The selected photo is hidden by the filter: counting starts at the
      // first visible one.
      {"p0", fs::path("/photos/b"), "right", "p4"},
      {"p0", fs::path("/photos/b"), "down", "p4"},
      {"p0", fs::path("/photos/b"), "left", "p3"},
  };
  for (const Case& c : cases) {
    // The trace names the key and the start, so a failing row can be told apart.
    SCOPED_TRACE(std::string(c.key) + " from " + c.selected.value_or("none"));
    with([&](StudioApp& me, Cx&) {
      me.selected_photo = c.selected;
      me.folder_filter = c.filter;
    });
    key(c.key);
    EXPECT_EQ(state().selected_photo, c.expected);
  }
}

// Modifiers are ignored: shift-, cmd- and ctrl-alt-right each step once, p0 to p1 to p2 to p3, and
// cmd-enter then acts as enter, adding p3 to Trip after p1.
TEST_F(Overlays, TheRootListenerLooksOnlyAtTheKeyName) {
  with([](StudioApp& me, Cx&) { me.selected_photo = "p0"; });
  for (const char* stroke : {"shift-right", "cmd-right", "ctrl-alt-right"}) {
    with([&](StudioApp& me, Cx& c) {
      me.on_root_key_down(ui::KeyDownEvent{ui::Keystroke::parse(stroke), false}, *window_, c);
    });
  }
  EXPECT_EQ(state().selected_photo, "p3");
  with([&](StudioApp& me, Cx& c) {
    me.on_root_key_down(ui::KeyDownEvent{ui::Keystroke::parse("cmd-enter"), false}, *window_, c);
  });
  // The status names the gallery Trip and position 2.
  EXPECT_EQ(status_text(), "已加入「Trip」第 2 位");
}

// Tab hides the contact sheet, and while it is hidden right and enter do nothing. Then each open
// layer in turn keeps tab and right from acting.
TEST_F(Overlays, HiddenContactSheetOrOpenLayersSilenceTheGridKeys) {
  with([](StudioApp& me, Cx&) { me.selected_photo = "p0"; });
  key("tab");
  EXPECT_TRUE(state().contact_hidden);
  key("right");
  key("enter");
  EXPECT_EQ(state().selected_photo, "p0");
  EXPECT_EQ(g(0).items.size(), 1u);
  key("tab");
  EXPECT_FALSE(state().contact_hidden);

  for (auto open : std::vector<std::function<void(StudioApp&)>>{
           [](StudioApp& me) { me.settings_open = true; }, [](StudioApp& me) { me.folder_menu_open = true; },
           [](StudioApp& me) { me.expiry_menu_open = true; },
           [](StudioApp& me) { me.open_popover = OpenPopover::Library; }}) {
    with([&](StudioApp& me, Cx&) {
      // Clears the previous layer, so each pass opens exactly one.
      me.settings_open = false;
      me.reset_overlays();
      open(me);
    });
    key("tab");
    key("right");
    EXPECT_FALSE(state().contact_hidden);
    EXPECT_EQ(state().selected_photo, "p0");
  }
}

// Under the b filter the selected p0 is hidden, so enter falls back to the first visible photo,
// p3, and appends it to Trip as the second item.
TEST_F(Overlays, EnterAddsTheSelectedOrFirstVisiblePhoto) {
  with([](StudioApp& me, Cx&) {
    me.folder_filter = fs::path("/photos/b");
    me.selected_photo = "p0";  // hidden by the filter
  });
  key("enter");
  EXPECT_EQ(g(0).items, (std::vector<std::string>{"p1", "p3"}));
  EXPECT_EQ(status_text(), "已加入「Trip」第 2 位");
  key("a");
  // Pressing a on the same photo leaves the gallery and reports something other than an add.
  EXPECT_EQ(status_text(), "已在画廊中，可直接拖拽调序");

  with([](StudioApp& me, Cx&) { me.workspace.active_gallery_id.reset(); });
  // Without an active gallery, enter only sets a status and adds nothing.
  key("enter");
  EXPECT_EQ(status_text(), "请先从「画廊库」打开或新建一个画廊");
}

// Space opens the lightbox on the photos visible under the a filter, p0 to p2, starting at the
// selected p1.
TEST_F(Overlays, SpaceOpensTheLightboxOnTheVisiblePhotosAndItsKeysStepPickAndClose) {
  with([](StudioApp& me, Cx&) {
    me.folder_filter = fs::path("/photos/a");
    me.selected_photo = "p1";
  });
  // Focusing and then blurring leaves no input focused, so the keys below reach the app.
  focus(state().title_input);
  window_->blur();
  key("space");
  ASSERT_TRUE(state().lightbox);
  EXPECT_EQ(*state().lightbox, (LightboxState{{"p0", "p1", "p2"}, 1, false}));

  // In the lightbox, a toggles the current photo: p1 is already in Trip, so the first press
  // removes it and marks the gallery dirty, and the second adds it back at position 1.
  key("a");
  EXPECT_EQ(g(0).items, std::vector<std::string>{});
  EXPECT_EQ(status_text(), "已从「Trip」移出");
  EXPECT_TRUE(g(0).dirty);
  key("a");
  EXPECT_EQ(g(0).items, std::vector<std::string>{"p1"});
  EXPECT_EQ(status_text(), "已加入「Trip」第 1 位");
  EXPECT_TRUE(saved_workspace());

  with([](StudioApp& me, Cx&) { me.lightbox->zoomed = true; });
  // From index 1, two lefts go 1 to 0 to 2, wrapping, and a step also turns zoom off; right from 2
  // wraps to 0.
  key("left");
  key("left");
  EXPECT_EQ(state().lightbox->index, 2u) << "from the first back to the last";
  EXPECT_FALSE(state().lightbox->zoomed);
  key("right");
  EXPECT_EQ(state().lightbox->index, 0u);
  // Down and tab do nothing while the lightbox is open: the index stays 0 and the sheet stays
  // shown.
  key("down");
  key("tab");
  EXPECT_EQ(state().lightbox->index, 0u);
  EXPECT_FALSE(state().contact_hidden);
  // Space closes the lightbox it opened.
  key("space");
  EXPECT_FALSE(state().lightbox);
}

TEST_F(Overlays, OpeningTheLightboxClampsTheStartAndTakesTheFocus) {
  focus(state().title_input);
  // An empty photo list opens nothing.
  with([&](StudioApp& me, Cx& c) { me.open_lightbox({}, 0, *window_, c); });
  EXPECT_FALSE(state().lightbox);
  // A start index of 7 on two photos clamps to the last one, index 1.
  with([&](StudioApp& me, Cx& c) { me.open_lightbox({"p3", "p4"}, 7, *window_, c); });
  ASSERT_TRUE(state().lightbox);
  EXPECT_EQ(state().lightbox->index, 1u);
  // The title input no longer holds focus once the lightbox is open.
  EXPECT_FALSE(window_->focused());

  reset_propagation();
  bool propagating = true;
  with([&](StudioApp& me, Cx& c) {
    // The click form opens unzoomed at the given index and stops propagation.
    me.on_click_open_lightbox({"p0", "p1"}, 0, ui::ClickEvent{}, *window_, c);
    propagating = window_->propagating();
  });
  EXPECT_FALSE(propagating);
  EXPECT_EQ(*state().lightbox, (LightboxState{{"p0", "p1"}, 0, false}));
}

// With no active gallery, the pick button sets no status and changes neither gallery.
TEST_F(Overlays, ThePickButtonWithoutAGalleryDoesNothing) {
  with([](StudioApp& me, Cx&) {
    me.workspace.active_gallery_id.reset();
    me.lightbox = LightboxState{{"p0"}, 0, false};
  });
  click(&StudioApp::on_click_lightbox_pick);
  EXPECT_FALSE(state().status);
  EXPECT_EQ(g(0).items, std::vector<std::string>{"p1"});
  EXPECT_EQ(g(1).items, std::vector<std::string>{});
}

// A single click only selects; a double click (click_count 2) also toggles membership in the
// active gallery: p3 is appended after p1, then p1 is removed, and p1 becomes selected.
TEST_F(Overlays, AClickSelectsAContactCellAndADoubleClickTogglesIt) {
  ui::ClickEvent single;
  with([&](StudioApp& me, Cx& c) { me.on_click_contact_cell("p3", single, *window_, c); });
  EXPECT_EQ(state().selected_photo, "p3");
  EXPECT_EQ(g(0).items.size(), 1u);
  ui::ClickEvent twice;
  twice.click_count = 2;
  with([&](StudioApp& me, Cx& c) { me.on_click_contact_cell("p3", twice, *window_, c); });
  EXPECT_EQ(g(0).items, (std::vector<std::string>{"p1", "p3"}));
  with([&](StudioApp& me, Cx& c) { me.on_click_contact_cell("p1", twice, *window_, c); });
  EXPECT_EQ(g(0).items, (std::vector<std::string>{"p3"}));
  EXPECT_EQ(state().selected_photo, "p1");
}

TEST_F(Overlays, DroppedPhotosLandWhereTheyWereDropped) {
  // A drop on the active gallery's own tab is ignored and sets no status.
  with([&](StudioApp& me, Cx& c) { me.on_drop_photo_on_tab("g1", DraggedPhoto{"p4"}, *window_, c); });
  EXPECT_EQ(g(0).items, std::vector<std::string>{"p1"}) << "the active gallery's own tab takes nothing";
  EXPECT_FALSE(state().status);
  // A drop on another tab appends to that gallery, reports where the photo landed and leaves g1
  // active.
  with([&](StudioApp& me, Cx& c) { me.on_drop_photo_on_tab("g2", DraggedPhoto{"p4"}, *window_, c); });
  EXPECT_EQ(g(1).items, std::vector<std::string>{"p4"});
  EXPECT_EQ(status_text(), "已投递到「City」第 1 位");
  EXPECT_EQ(state().workspace.active_gallery_id, "g1");

  // A drop on the empty zone puts p0 at the start of Trip, before p1.
  with([&](StudioApp& me, Cx& c) { me.on_drop_photo_on_empty_zone(DraggedPhoto{"p0"}, *window_, c); });
  EXPECT_EQ(g(0).items, (std::vector<std::string>{"p0", "p1"}));
  // A canvas drop of a photo already in the gallery moves it to the end: p0, p1 becomes p1, p0.
  with([&](StudioApp& me, Cx& c) { me.on_drop_photo_on_canvas(DraggedPhoto{"p0"}, *window_, c); });
  EXPECT_EQ(g(0).items, (std::vector<std::string>{"p1", "p0"}));
  // A drop on stage photo 0 inserts p2 before the item at that position.
  with([&](StudioApp& me, Cx& c) { me.on_drop_photo_on_stage_photo(0, DraggedPhoto{"p2"}, *window_, c); });
  EXPECT_EQ(g(0).items, (std::vector<std::string>{"p2", "p1", "p0"}));
}

TEST_F(Overlays, ACanvasDropGoesAfterItemsWhosePhotosAreGone) {
  // "gone" is in the gallery but no longer scanned: the stage shows two
  // photos, yet the end of the gallery is after all three items.
  with([](StudioApp& me, Cx&) { me.workspace.galleries[0].items = {"p1", "gone", "p2"}; });
  // The move counts from the raw items, so p1 goes after "gone" as well: p1, gone, p2 becomes
  // gone, p2, p1.
  with([&](StudioApp& me, Cx& c) { me.on_drop_photo_on_canvas(DraggedPhoto{"p1"}, *window_, c); });
  EXPECT_EQ(g(0).items, (std::vector<std::string>{"gone", "p2", "p1"}));
}

}  // namespace
}  // namespace tovani::app::testing
