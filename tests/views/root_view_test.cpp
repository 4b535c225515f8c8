// The root view and the title bar: the empty window, the share and settings
// buttons, gallery tabs with their hover tools and drops, the folder label,
// the collapsed contact sheet, the status toast and the drag ghost.
#include "studio_fixture.hpp"
#include "ui/paint_util.hpp"
#include "views/palette.hpp"

namespace tovani::app::testing {
namespace {

using ui::ElementId;
namespace pal = views::palette;

// Adds to the studio fixture one helper that fills the tab strip with enough wide tabs to overflow
// it, for the scrolling and keep-in-view tests below.
class RootView : public StudioFixture {
 protected:
  // `count` open galleries "g0", "g1", ... with long titles, the first active.
  void show_long_tabs(int count) {
    std::vector<model::Gallery> galleries;
    std::vector<std::string> tabs;
    for (int i = 0; i < count; ++i) {
      const std::string id = "g" + std::to_string(i);
      // The long title with a numeric suffix makes each tab wide and keeps the titles distinct, so
      // a handful of tabs is already wider than the bar.
      galleries.push_back(make_gallery(id, "一个相当长的画廊标题 " + std::to_string(i), {}));
      tabs.push_back(id);
    }
    // Every gallery gets a tab, in order, so tab index i shows gallery "gi", and "g0" starts
    // active.
    show_galleries(galleries, tabs, "g0");
  }
};

TEST_F(RootView, EmptyWorkspaceLaysOutTheWindow) {
  open();
  // The window opens 1280 wide: the 44 px title bar spans it, and below it the 360 px contact pane
  // and the 920 px stage split the same 1280 with no gap.
  EXPECT_EQ(bounds("title-bar").height, 44);
  EXPECT_EQ(bounds("title-bar").width, 1280);
  EXPECT_EQ(background("title-bar"), pal::kTitleBar);
  EXPECT_EQ(bounds("contact-pane").width, 360);
  EXPECT_EQ(bounds("contact-pane").y, 44);
  EXPECT_EQ(bounds("stage-pane").x, 360);
  EXPECT_EQ(bounds("stage-pane").width, 920);
  EXPECT_EQ(text_of("folder-label"), "全部目录");
  EXPECT_NE(text_of("contact-pane").find("尚未添加本地照片目录"), std::string::npos);
  EXPECT_TRUE(exists("btn-contact-add-folder"));
  EXPECT_NE(text_of("stage-pane").find("当前没有打开的画廊"), std::string::npos);
  save_png("empty-workspace");
}

TEST_F(RootView, ShareIsDimmedWithoutAnActiveGalleryWhileSettingsStillWork) {
  open();
  // With no active gallery the share button is drawn dimmed and muted, and a click on it opens no
  // popover, while the settings button stays live.
  EXPECT_TRUE(disabled_look("btn-toggle-publish"));
  EXPECT_FALSE(exists("publish-dot"));
  EXPECT_EQ(text_color("btn-toggle-publish"), pal::kTextMuted);
  click("btn-toggle-publish");
  EXPECT_EQ(state().open_popover, OpenPopover::None);
  click("btn-open-settings");
  EXPECT_TRUE(state().settings_open);
  EXPECT_TRUE(exists("settings-card"));
}

TEST_F(RootView, ShareDotFollowsTheActiveGalleryAndTheSiteProfile) {
  open();
  struct Case {
    bool published;
    bool dirty;
    std::optional<std::uint64_t> expires_at;
    bool site_dirty;
    bool dot;
  };
  // Expiry is compared against this clock value, so the cases can sit one second before it,
  // exactly on it, or an hour after it.
  const std::uint64_t now = 1767225600;  // the test clock's start
  // The dot shows for every case except the published, unchanged gallery whose expiry is still
  // ahead; an expiry equal to now counts as expired, and a changed site profile brings the dot
  // back even for a current gallery.
  const Case cases[] = {
      {false, false, std::nullopt, false, true},  // never published
      {true, true, std::nullopt, false, true},    // changed since
      {true, false, now - 1, false, true},        // expired
      {true, false, now, false, true},            // expires this very second
      {true, false, now + 3600, false, false},    // current
      {true, false, std::nullopt, true, true},    // current, site profile changed
  };
  for (const Case& c : cases) {
    model::Gallery g = make_gallery("g1", "Kyoto", {});
    g.published = c.published;
    g.dirty = c.dirty;
    g.expires_at_epoch = c.expires_at;
    // Each case rebuilds the same gallery from scratch, so no flag carries over from the previous
    // one.
    show_galleries({g}, {"g1"}, "g1");
    change([&](StudioApp& me, StudioApp::Cx&) { me.workspace.site_profile_dirty = c.site_dirty; });
    EXPECT_EQ(exists("publish-dot"), c.dot) << c.published << c.dirty << c.site_dirty;
    EXPECT_FALSE(disabled_look("btn-toggle-publish"));
  }
  click("btn-toggle-publish");
  EXPECT_EQ(state().open_popover, OpenPopover::Publish);
}

TEST_F(RootView, TabsShowMarksDotsAndCloseButtons) {
  open();
  model::Gallery a = make_gallery("ga", "Active draft", {});
  model::Gallery b = make_gallery("gb", "Unlisted draft", {});
  b.visibility = model::Visibility::Unlisted;
  model::Gallery c = make_gallery("gc", "Private published", {});
  c.visibility = model::Visibility::Private;
  c.published = true;
  // "missing" is in the tab list but has no gallery; tab indices count only drawn tabs, so "gc"
  // becomes tab 2 and there is no tab 3.
  show_galleries({a, b, c}, {"ga", "gb", "missing", "gc"}, "ga");
  // The id without a gallery is skipped.
  EXPECT_TRUE(exists(ElementId("gallery-tab", 2)));
  EXPECT_FALSE(exists(ElementId("gallery-tab", 3)));
  // A tab's text is its visibility mark, its title, then the close glyph; the mark appears for the
  // unlisted and private galleries.
  EXPECT_EQ(text_of(ElementId("gallery-tab", 1)), "链 Unlisted draft×");
  EXPECT_EQ(text_of(ElementId("gallery-tab", 2)), "私 Private published×");
  // The active tab never shows the dot; the unpublished other tab does; the
  // published, unchanged one does not.
  EXPECT_FALSE(exists(ElementId("tab-dot", 0)));
  EXPECT_TRUE(exists(ElementId("tab-dot", 1)));
  EXPECT_FALSE(exists(ElementId("tab-dot", 2)));
  EXPECT_EQ(background(ElementId("gallery-tab", 0)), pal::kOn);
  EXPECT_EQ(node(ElementId("gallery-tab", 0)).style.border_color, pal::kActiveTabBorder);

  // At rest a non-active tab shows its dot and hides its close button; hovering swaps the two by
  // opacity, so the layout does not shift.
  EXPECT_EQ(node(ElementId("close-tab", 1)).style.opacity, 0);
  EXPECT_EQ(node(ElementId("tab-dot", 1)).style.opacity, 1);
  hover(ElementId("gallery-tab", 1));
  EXPECT_EQ(node(ElementId("close-tab", 1)).style.opacity, 1);
  EXPECT_EQ(node(ElementId("tab-dot", 1)).style.opacity, 0);
  EXPECT_EQ(background(ElementId("gallery-tab", 1)), pal::kCard);
  EXPECT_EQ(bounds(ElementId("close-tab", 1)).width, 16);
  save_png("tab-hover");

  // Closing a non-active tab leaves "ga" active; the list drops from four ids to three, and
  // "missing" is still among them.
  click(ElementId("close-tab", 1));
  EXPECT_EQ(state().workspace.active_gallery_id, std::optional<std::string>("ga"));
  EXPECT_EQ(state().workspace.open_tab_ids.size(), 3u);
  // After the close, drawn tab 1 is "gc", since "gb" has gone from the strip.
  click(ElementId("gallery-tab", 1));
  EXPECT_EQ(state().workspace.active_gallery_id, std::optional<std::string>("gc"));
}

TEST_F(RootView, TheInputsShowTheActiveGallerysValues) {
  open();
  model::Gallery a = make_gallery("ga", "Kyoto in autumn", {});
  a.description = "Maples and temples";
  a.visibility = model::Visibility::Private;
  a.passcode = "maple-7";
  model::Gallery b = make_gallery("gb", "Oslo", {});
  b.visibility = model::Visibility::Private;
  b.passcode = "fjord-2";
  show_galleries({a, b}, {"ga", "gb"}, "ga");
  click("btn-toggle-publish");
  ASSERT_TRUE(exists("publish-popover"));
  // The popover's inputs are filled from the active gallery; the slug comes from make_gallery, and
  // the link preview joins the site's address with it.
  EXPECT_EQ(shown_text(state().title_input), "Kyoto in autumn");
  EXPECT_EQ(shown_text(state().description_input), "Maples and temples");
  EXPECT_EQ(shown_text(state().slug_input), "slug-ga");
  EXPECT_EQ(shown_text(state().passcode_input), "maple-7");
  EXPECT_EQ(text_of("link-preview"), "https://kestrova-gallery.example.workers.dev/g/slug-ga/");
  save_png("publish-popover-inputs");

  // Another tab: its values replace them.
  click(ElementId("gallery-tab", 1));
  click("btn-toggle-publish");
  EXPECT_EQ(shown_text(state().title_input), "Oslo");
  // "Oslo" has no description, so the description input shows its placeholder text.
  EXPECT_EQ(shown_text(state().description_input), "添加一句简短的影集引言");
  EXPECT_EQ(shown_text(state().slug_input), "slug-gb");
  EXPECT_EQ(shown_text(state().passcode_input), "fjord-2");
}

TEST_F(RootView, ATabClickedWhileATitleIsTypedOpensThatTab) {
  open();
  show_galleries({make_gallery("ga", "A", {}), make_gallery("gb", "B", {})}, {"ga", "gb"}, "ga");
  // A longer title typed but not committed: the first tab still reads "A".
  click("stage-header");
  ASSERT_TRUE(window_->is_focused(state().title_input.read(cx_.app()).focus_handle()));
  sim_->keystroke("end");
  sim_->type(" on a long walk");
  EXPECT_EQ(text_of(ElementId("gallery-tab", 0)), "A×");
  // On its title, clear of the close button at its right end.
  const ui::Rect tab_b = bounds(ElementId("gallery-tab", 1));
  const ui::Point on_b{tab_b.x + 12, tab_b.y + tab_b.height / 2};
  // The press takes the focus, which commits the title; the first tab
  // grows and the second moves away from under the pointer.
  sim_->mouse_down(on_b);
  EXPECT_EQ(state().workspace.galleries[0].title, "A on a long walk");
  EXPECT_FALSE(bounds(ElementId("gallery-tab", 1)).contains(on_b));
  sim_->mouse_up(on_b);
  EXPECT_EQ(state().workspace.active_gallery_id, std::optional<std::string>("gb"));
}

TEST_F(RootView, DraggingAPhotoOntoATabHighlightsItAndAddsThePhoto) {
  open();
  auto photos = make_photos(3);
  change([&](StudioApp& me, StudioApp::Cx&) { me.photos = photos; });
  show_galleries({make_gallery("ga", "A", {}), make_gallery("gb", "B", {})}, {"ga", "gb"}, "ga");
  const ui::Point from = sim_->center_of(ElementId("contact-item", 1));
  const ui::Point to = sim_->center_of(ElementId("gallery-tab", 1));
  // drag_to moves without releasing, so the drop target's highlight and the ghost can be checked
  // before the drop.
  sim_->drag_to(from, to);
  // A draw is forced so the hover highlight of the tab under the pointer is painted before its
  // style is read.
  window_->draw();
  EXPECT_EQ(background(ElementId("gallery-tab", 1)), pal::kAccentTint);
  EXPECT_EQ(node(ElementId("gallery-tab", 1)).style.border_color, pal::kAccent);
  // The ghost: a chip with the photo's name, 12 px right of and below the pointer.
  ui::Node* ghost = window_->input().ghost_root();
  ASSERT_NE(ghost, nullptr);
  ASSERT_FALSE(ghost->children.empty());
  const ui::Node& chip = *ghost->children.front();
  EXPECT_EQ(ui_test::element_text(chip), "photo-1");
  EXPECT_NEAR(chip.bounds.x, to.x + 12, 0.5);
  EXPECT_NEAR(chip.bounds.y, to.y + 12, 0.5);
  save_png("drag-onto-tab");
  // Only the tab under the release receives the photo; the active gallery "ga" stays empty.
  sim_->mouse_up(to);
  const model::Gallery& b = state().workspace.galleries[1];
  EXPECT_EQ(b.items, std::vector<std::string>{photos[1].id});
  EXPECT_TRUE(state().workspace.galleries[0].items.empty());
}

TEST_F(RootView, FolderLabelAndCollapsedContactSheet) {
  open();
  change([&](StudioApp& me, StudioApp::Cx&) {
    // The second folder name holds a byte that is not valid UTF-8.
    me.workspace.folders = {"/photos/北海道", std::string("/photos/bad\xff")};
    me.folder_filter = std::filesystem::path("/photos/北海道");
  });
  // A readable folder is labelled by its last path component alone.
  EXPECT_EQ(text_of("folder-label"), "北海道");
  change([&](StudioApp& me, StudioApp::Cx&) { me.folder_filter = std::filesystem::path(std::string("/photos/bad\xff")); });
  // The folder whose name cannot be decoded is labelled by its whole path, with the bad byte
  // replaced.
  EXPECT_EQ(text_of("folder-label"), "/photos/bad\xEF\xBF\xBD");

  // Hiding the sheet also removes the folder, add-folder and hide-picked buttons from the bar.
  click("btn-toggle-contact");
  EXPECT_TRUE(state().contact_hidden);
  EXPECT_FALSE(exists("contact-pane"));
  EXPECT_FALSE(exists("btn-folder-select"));
  EXPECT_FALSE(exists("btn-add-folder"));
  EXPECT_FALSE(exists("btn-hide-picked"));
  // The left section shrinks to the toggle alone, 10 + 26 + 10 (no room
  // for window buttons: the system draws them), so the right section and
  // its library button (after 10 of padding) move left; the stage takes the
  // whole width below.
  EXPECT_EQ(bounds("btn-toggle-contact").x, 10);
  EXPECT_EQ(bounds("btn-toggle-library").x, 46 + 10);
  EXPECT_EQ(bounds("stage-pane").x, 0);
  EXPECT_EQ(bounds("stage-pane").width, 1280);
  click("btn-toggle-contact");
  EXPECT_TRUE(exists("contact-pane"));
}

TEST_F(RootView, ManyTabsScrollWhileTheButtonsStayInView) {
  open();
  show_long_tabs(20);
  const ui::Rect strip = bounds("gallery-tabs-scroll");
  // The strip itself scrolls sideways: its content is wider than its box, while the buttons around
  // it keep their places.
  EXPECT_EQ(node("gallery-tabs-scroll").style.overflow_x, ui::Overflow::Scroll);
  EXPECT_GT(node("gallery-tabs-scroll").scroll_extent.width, strip.width);
  // The settings button keeps its 10 px of right padding, within half a pixel.
  EXPECT_LE(bounds("btn-open-settings").right(), 1280 - 10 + 0.5f);
  EXPECT_LE(strip.right(), bounds("btn-new-gallery").x);
  // Titles are cut at 128 px.
  EXPECT_LE(bounds(ElementId("gallery-tab", 0)).width, 10 + 128 + 4 + 16 + 6 + 2 + 0.5f);
  save_png("many-tabs");
}

TEST_F(RootView, TheActiveTabComesIntoViewWhenItChanges) {
  open();
  show_long_tabs(12);
  auto in_strip = [&](const ElementId& tab) {
    const ui::Rect t = bounds(tab), strip = bounds("gallery-tabs-scroll");
    return t.x >= strip.x - 0.5f && t.right() <= strip.right() + 0.5f;
  };
  // With twelve long tabs the last one starts off the visible part of the strip.
  ASSERT_FALSE(in_strip(ElementId("gallery-tab", 11))) << "the strip is wider than the bar";
  // A new gallery's tab, at the end of the strip.
  click("btn-new-gallery");
  ASSERT_EQ(state().workspace.open_tab_ids.size(), 13u);
  // The new tab at the end is scrolled into view, which pushes tab 0 out on the left.
  EXPECT_TRUE(in_strip(ElementId("gallery-tab", 12)));
  EXPECT_FALSE(in_strip(ElementId("gallery-tab", 0)));
  save_png("new-tab-in-view");
  // A gallery reopened from the library, at the start.
  click("btn-toggle-library");
  // Library item 0 reopens "g0", and the strip scrolls back so its tab at the start shows.
  click(ElementId("lib-item", 0));
  EXPECT_EQ(state().workspace.active_gallery_id, std::optional<std::string>("g0"));
  EXPECT_TRUE(in_strip(ElementId("gallery-tab", 0)));
}

TEST_F(RootView, TheActiveTabStaysInViewWhenTheStripResizesOrItIsRetitled) {
  open();
  std::vector<model::Gallery> galleries;
  std::vector<std::string> tabs;
  for (int i = 0; i < 10; ++i) {
    const std::string id = "g" + std::to_string(i);
    // The active tab "g9" starts with a short title so it can be retitled much longer later.
    galleries.push_back(make_gallery(id, i == 9 ? "秋" : "一个相当长的画廊标题 " + std::to_string(i), {}));
    tabs.push_back(id);
  }
  show_galleries(galleries, tabs, "g9");
  const ElementId active("gallery-tab", 9);
  // Shown when its tab is the active one and its pixels are the active look.
  auto expect_active_tab_shown = [&](const char* when) {
    const ui::Rect t = bounds(active), strip = bounds("gallery-tabs-scroll");
    EXPECT_GE(t.x, strip.x - 0.5f) << when;
    EXPECT_LE(t.right(), strip.right() + 0.5f) << when;
    // Sampling near both edges at mid height checks the tab is painted in the active colour, not
    // clipped or covered by the strip's edges.
    EXPECT_TRUE(ui_test::near_color(pixel({t.x + 5, t.y + t.height / 2}), ui::to_qcolor(pal::kOn))) << when;
    EXPECT_TRUE(ui_test::near_color(pixel({t.right() - 3, t.y + t.height / 2}), ui::to_qcolor(pal::kOn))) << when;
  };
  expect_active_tab_shown("at 1280");
  // Narrowing the window narrows the strip; the active tab must be scrolled back into it.
  window_->resize({800, 820});
  cx_.run_until_parked();
  expect_active_tab_shown("at 800");
  save_png("active-tab-after-resize");
  // The longer title widens the active tab, which must still fit wholly within the strip.
  change([](StudioApp& me, StudioApp::Cx&) { me.workspace.galleries[9].title = "秋天的京都与奈良，一次漫长的旅行"; });
  expect_active_tab_shown("retitled longer");
  window_->resize({1100, 820});
  cx_.run_until_parked();
  expect_active_tab_shown("at 1100");
}

TEST_F(RootView, TogglesShowTheirState) {
  open();
  EXPECT_FALSE(exists("update-dot"));
  EXPECT_EQ(text_color("btn-hide-picked"), pal::kTextMuted);
  EXPECT_EQ(text_color("btn-toggle-library"), pal::kTextSecondary);
  change([](StudioApp& me, StudioApp::Cx&) {
    // Any available update shows the dot; its fields are not checked here.
    me.available_update = update::UpdateInfo{"0.2.0", "", "https://example.invalid"};
    me.hide_picked = true;
    me.open_popover = OpenPopover::Library;
  });
  EXPECT_TRUE(exists("update-dot"));
  EXPECT_EQ(background("update-dot"), pal::kAccent);
  EXPECT_EQ(background("btn-hide-picked"), pal::kOn);
  EXPECT_EQ(text_color("btn-hide-picked"), pal::kText);
  EXPECT_EQ(background("btn-toggle-library"), pal::kOn);
  // Hover takes precedence over the on state: the background turns to the card colour and the text
  // to secondary.
  hover("btn-hide-picked");
  EXPECT_EQ(background("btn-hide-picked"), pal::kCard);
  EXPECT_EQ(text_color("btn-hide-picked"), pal::kTextSecondary);
  EXPECT_EQ(node("btn-hide-picked").cursor, ui::Cursor::PointingHand);
}

TEST_F(RootView, ToastSitsAboveEverythingInTheCorner) {
  open();
  auto photos = make_photos(1);
  change([&](StudioApp& me, StudioApp::Cx& cx) {
    me.photos = photos;
    // An open lightbox covers the window, so the toast must be drawn above it to be seen.
    me.lightbox = LightboxState{{photos[0].id}, 0, false};
    me.set_status("已加入「京都」第 1 位", cx);
  });
  ASSERT_TRUE(exists("status-toast"));
  const ui::Rect toast = bounds("status-toast");
  // The toast's right edge sits 20 px in from the 1280-wide window's right edge.
  EXPECT_NEAR(toast.right(), 1260, 0.5);
  EXPECT_NEAR(toast.bottom(), 800, 0.5);
  EXPECT_EQ(text_of("status-toast"), "已加入「京都」第 1 位");
  // Drawn over the lightbox: the toast's own background is what shows.
  EXPECT_TRUE(ui_test::near_color(ui_test::pixel_at(*window_, {toast.x + 4, toast.y + toast.height / 2}), QColor(0x22, 0x22, 0x29), 4));
  // After 2.7 s of test clock the toast has been removed.
  cx_.advance_clock(std::chrono::milliseconds(2700));
  EXPECT_FALSE(exists("status-toast"));
}

}  // namespace
}  // namespace tovani::app::testing
