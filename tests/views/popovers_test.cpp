// The two stage popovers: the gallery library (search, rows, statuses, the
// two-step delete) and the publish popover in each publishing state.
#include "studio_fixture.hpp"
#include "ui/paint_util.hpp"
#include "views/palette.hpp"

namespace tovani::app::testing {
namespace {

using ui::ElementId;
namespace pal = views::palette;

// Each test sets app state through change(), then checks the rendered tree by element id (text,
// colours, bounds, sampled pixels) or sends clicks, keys and wheel events through the simulator.
// The library tests cover the title filter, the row subtitles and colours, the hover reveal, the
// two-step delete and the fixed list height. The publish tests open the popover through show(),
// which puts the gallery under test first, so galleries[0] in every assertion is that gallery.
// kNow is the reference for expiry: an expires_at_epoch at or before it reads as expired, and one
// after it as still valid.
constexpr std::uint64_t kNow = 1767225600;  // the test clock's start, 2026-01-01

// Adds nothing to StudioFixture; it only gives the library tests their own suite name.
class LibraryPopover : public StudioFixture {};

// The query is trimmed and matched without regard to case, so "  Paris  " keeps "paris 2024" and
// "PARIS" but drops "Par is". Matches keep list order and their ids are renumbered from 0, so no
// third row exists.
TEST_F(LibraryPopover, SearchNarrowsTheListByTitle) {
  open();
  change([&](StudioApp& me, StudioApp::Cx& cx) {
    me.workspace.galleries = {make_gallery("g1", "paris 2024", {}), make_gallery("g2", "Kyoto", {}),
                              make_gallery("g3", "PARIS", {}), make_gallery("g4", "Par is", {})};
    me.open_popover = OpenPopover::Library;
    me.set_input_text(me.search_input, "  Paris  ", cx);
  });
  ASSERT_TRUE(exists("library-popover"));
  EXPECT_EQ(text_of(ElementId("lib-title", 0)), "paris 2024");
  EXPECT_EQ(text_of(ElementId("lib-title", 1)), "PARIS");
  EXPECT_FALSE(exists(ElementId("lib-item", 2)));

  // A query of only spaces counts as empty, so all four rows return and index 3 is the fourth
  // gallery again.
  change([&](StudioApp& me, StudioApp::Cx& cx) { me.set_input_text(me.search_input, "  ", cx); });
  EXPECT_TRUE(exists(ElementId("lib-item", 3)));
  EXPECT_EQ(text_of(ElementId("lib-title", 3)), "Par is");

  change([&](StudioApp& me, StudioApp::Cx& cx) { me.set_input_text(me.search_input, "Oslo", cx); });
  // The query "Oslo" stays set while the list is cleared, so the second check shows that the
  // no-galleries text takes precedence over the no-matches text.
  EXPECT_EQ(text_of("library-empty"), "没有匹配的画廊");
  change([&](StudioApp& me, StudioApp::Cx&) { me.workspace.galleries.clear(); });
  EXPECT_EQ(text_of("library-empty"), "还没有画廊");
}

TEST_F(LibraryPopover, RowsTellVisibilityCountAndStatus) {
  open();
  std::vector<model::Gallery> galleries;
  {
    // Twelve items give the "12 张" count. This gallery is published and not dirty, so its subtitle
    // shows published_at as stored.
    model::Gallery priv = make_gallery("g1", "Night walk", std::vector<std::string>(12, "x"));
    priv.visibility = model::Visibility::Private;
    priv.published = true;
    priv.published_at = "已发布 · 2025-12-30";
    model::Gallery expired = make_gallery("g2", "Old trip", {"a"});
    expired.visibility = model::Visibility::Unlisted;
    expired.published = true;
    expired.dirty = true;
    // Expired and dirty at once: the subtitle shows only the expired status, in the warning
    // colour, so expiry outranks unpublished changes.
    expired.expires_at_epoch = kNow - 10;
    model::Gallery changed = make_gallery("g3", "Changed", {});
    changed.published = true;
    changed.dirty = true;
    model::Gallery draft = make_gallery("g4", "Draft", {});
    galleries = {priv, expired, changed, draft};
  }
  // Only g1 and g4 are named in the second argument. Row 0 (g1) gets a lib-open marker and row 1
  // (g2) does not. g4 is the active gallery, so its row takes the accent tint.
  show_galleries(galleries, {"g1", "g4"}, "g4");
  change([](StudioApp& me, StudioApp::Cx&) { me.open_popover = OpenPopover::Library; });
  EXPECT_EQ(text_of(ElementId("lib-title", 0)), "私 · Night walk");
  EXPECT_EQ(text_of(ElementId("lib-subtitle", 0)), "12 张 · 已发布 · 2025-12-30");
  EXPECT_EQ(text_of(ElementId("lib-title", 1)), "链 · Old trip");
  EXPECT_EQ(text_of(ElementId("lib-subtitle", 1)), "1 张 · 已过期");
  EXPECT_EQ(text_color(ElementId("lib-subtitle", 1)), pal::kWarning);
  EXPECT_EQ(text_of(ElementId("lib-subtitle", 2)), "0 张 · 有未发布更新");
  EXPECT_EQ(text_color(ElementId("lib-subtitle", 2)), pal::kTextMuted);
  EXPECT_EQ(text_of(ElementId("lib-subtitle", 3)), "0 张 · 草稿");
  EXPECT_TRUE(exists(ElementId("lib-open", 0)));
  EXPECT_FALSE(exists(ElementId("lib-open", 1)));
  EXPECT_EQ(background(ElementId("lib-item", 3)), pal::kAccentTint);  // the active gallery
  EXPECT_EQ(background(ElementId("lib-item", 0)), pal::kLibraryRow);

  // The delete-ask control stays in the tree at opacity 0 and only shows on hover, so its layout
  // does not shift. Hovering also swaps the row background.
  EXPECT_EQ(node(ElementId("lib-del-ask", 0)).style.opacity, 0);
  hover(ElementId("lib-item", 0));
  EXPECT_EQ(node(ElementId("lib-del-ask", 0)).style.opacity, 1);
  EXPECT_EQ(background(ElementId("lib-item", 0)), pal::kButtonHover);
  save_png("library-popover");

  // The confirmation is armed for the pending id only. Row 0 swaps its open marker for the confirm
  // button, while row 1 keeps its plain ask control.
  change([](StudioApp& me, StudioApp::Cx&) { me.pending_delete_id = "g1"; });
  EXPECT_EQ(text_of(ElementId("lib-del-confirm", 0)), "确认删除");
  EXPECT_FALSE(exists(ElementId("lib-open", 0)));  // gives way to the confirmation
  EXPECT_FALSE(exists(ElementId("lib-del-confirm", 1)));
  EXPECT_TRUE(exists(ElementId("lib-del-ask", 1)));

  // Clicking the row still opens its gallery and closes the popover.
  click(ElementId("lib-title", 0));
  EXPECT_EQ(state().workspace.active_gallery_id, std::optional<std::string>("g1"));
  EXPECT_EQ(state().open_popover, OpenPopover::None);
}

// Twenty rows overflow the list, which holds at 280 px and scrolls. The card is 320 wide and sits
// at (370, 52). The new button stays inside the card, above its bottom edge.
TEST_F(LibraryPopover, ListScrollsBeyond280WhileSearchAndNewStayPut) {
  open();
  change([&](StudioApp& me, StudioApp::Cx&) {
    for (int i = 0; i < 20; ++i) me.workspace.galleries.push_back(make_gallery("g" + std::to_string(i), "G" + std::to_string(i), {}));
    me.open_popover = OpenPopover::Library;
  });
  EXPECT_EQ(bounds("library-list").height, 280);
  EXPECT_EQ(bounds("library-popover").width, 320);
  EXPECT_EQ(bounds("library-popover").x, 360 + 10);
  EXPECT_EQ(bounds("library-popover").y, 44 + 8);
  const ui::Rect new_button = bounds("btn-lib-new");
  EXPECT_LT(new_button.bottom(), bounds("library-popover").bottom());
  // Creating a gallery appends it, so the count goes from 20 to 21, and closes the popover.
  click("btn-lib-new");
  EXPECT_EQ(state().workspace.galleries.size(), 21u);
  EXPECT_EQ(state().open_popover, OpenPopover::None);
}

class PublishPopover : public StudioFixture {
 protected:
  // others is taken by value and g is inserted at its front, so g is always galleries[0]. g is the
  // only gallery named in the second argument, and it is also the active one. The popover is
  // opened last, after the galleries are in place.
  void show(const model::Gallery& g, std::vector<model::Gallery> others = {}) {
    others.insert(others.begin(), g);
    show_galleries(std::move(others), {g.id}, g.id);
    change([](StudioApp& me, StudioApp::Cx&) { me.open_popover = OpenPopover::Publish; });
  }
};

// The slug field scrolls its text sideways. After a long suffix is typed at the end, the cursor
// must sit between 16 and 8 px from the field's right edge instead of being clipped.
TEST_F(PublishPopover, ALinkPathTypedPastTheFieldKeepsItsCursorInView) {
  open();
  show(make_gallery("g1", "Kyoto", {"p1"}));
  click("slug-field");
  sim_->keystroke("end");
  sim_->type("-autumn-in-kyoto-among-the-maples-and-the-temples");
  const ui::Rect field = bounds("slug-field");
  const float mid_y = field.y + field.height / 2;
  // Inside the focus border, which is drawn in the cursor's colour.
  std::vector<float> cursor;
  // The scan goes along the field's middle row in half-pixel steps and keeps 2 px clear of each
  // edge, so the accent-coloured focus border is not taken for the cursor. The colour tolerance is
  // 40.
  for (float x = field.x + 2; x < field.right() - 2; x += 0.5f) {
    if (ui_test::near_color(pixel({x, mid_y}), ui::to_qcolor(pal::kAccent), 40)) cursor.push_back(x);
  }
  ASSERT_FALSE(cursor.empty()) << "the cursor is drawn inside the field";
  EXPECT_GT(cursor.front(), field.right() - 16) << "at the end of what was typed, by the right edge";
  EXPECT_LT(cursor.back(), field.right() - 8) << "inside the field's padding";
  save_png("publish-popover-long-slug");
}

// open() without a token leaves hosting unset. The publish and copy buttons look disabled, a link
// row points to settings, and a public gallery gets no expiry button. The card is 310 wide, and
// its right edge sits 12 px inside the 1280-wide window.
TEST_F(PublishPopover, NeverPublishedAndNotConnected) {
  open();
  show(make_gallery("g1", "Kyoto", {"p1"}));
  ASSERT_TRUE(exists("publish-popover"));
  EXPECT_EQ(bounds("publish-popover").width, 310);
  EXPECT_EQ(bounds("publish-popover").right(), 1280 - 12);
  EXPECT_EQ(text_of("publish-state"), "草稿");
  EXPECT_EQ(text_of("btn-do-publish"), "发布画廊");
  EXPECT_TRUE(disabled_look("btn-do-publish"));
  EXPECT_EQ(text_of("hosting-missing"), "未配置在线托管，前往设置");
  EXPECT_EQ(text_color("btn-pub-goto-settings"), pal::kLink);
  EXPECT_TRUE(disabled_look("btn-copy-share"));
  EXPECT_EQ(text_of("btn-copy-share"), "复制分享链接");
  EXPECT_EQ(text_of("publish-hint"), "发布后可复制有效链接");
  EXPECT_FALSE(exists("btn-open-browser"));
  EXPECT_FALSE(exists("btn-unpublish"));
  EXPECT_FALSE(exists("btn-pub-exp"));  // public: no expiry choice
  // The preview is built from the gallery's slug; make_gallery gives "slug-g1" here.
  EXPECT_EQ(text_of("link-preview"), "https://kestrova-gallery.example.workers.dev/g/slug-g1/");
  EXPECT_EQ(background("vis-public"), pal::kOn);
  EXPECT_EQ(text_color("vis-unlisted"), pal::kTextSecondary);
  save_png("publish-popover-draft");

  // Choosing a visibility reaches the gallery; a click inside the card keeps it open.
  click("vis-unlisted");
  EXPECT_EQ(state().workspace.galleries[0].visibility, model::Visibility::Unlisted);
  EXPECT_TRUE(exists("btn-pub-exp"));
  EXPECT_EQ(text_of("btn-pub-exp"), "长期有效▾");
  click("publish-status");
  EXPECT_EQ(state().open_popover, OpenPopover::Publish);
}

TEST_F(PublishPopover, EmptyGalleryAndSlugErrors) {
  open("token");
  model::Gallery g = make_gallery("g1", "Kyoto", {});
  // The space and the "!" make the slug invalid. The error row shows in the danger colour and
  // replaces the link preview.
  g.slug = "Bad Slug!";
  show(g);
  // The token is present, so the hosting row is gone. The zero-photo rule alone disables
  // publishing and sets the hint.
  EXPECT_EQ(text_of("publish-hint"), "至少选入 1 张照片后可发布");
  EXPECT_TRUE(disabled_look("btn-do-publish"));
  EXPECT_FALSE(exists("hosting-missing"));
  ASSERT_TRUE(exists("slug-error"));
  EXPECT_EQ(text_color("slug-error"), pal::kDangerText);
  EXPECT_FALSE(exists("link-preview"));
}

TEST_F(PublishPopover, PrivateGalleryPasscodeRows) {
  open("token");
  model::Gallery g = make_gallery("g1", "Kyoto", {"p1"});
  g.visibility = model::Visibility::Private;
  // A passcode of only spaces counts as unset after trimming. It disables copy-passcode and adds
  // the error row.
  g.passcode = "   ";
  g.published = true;
  show(g);
  EXPECT_TRUE(disabled_look("btn-copy-passcode"));
  EXPECT_EQ(text_of("passcode-missing"), "私密画廊必须设置访问口令");
  // Published and current otherwise: the hint names the passcode.
  EXPECT_FALSE(exists("btn-do-publish"));
  EXPECT_EQ(text_of("publish-hint"), "私密画廊必须设置访问口令");
  // For a private gallery, the copy button's label names both the link and the passcode.
  EXPECT_EQ(text_of("btn-copy-share"), "复制链接与口令");
  g.published = false;
  show(g);
  EXPECT_TRUE(disabled_look("btn-do-publish"));

  model::Gallery a = make_gallery("ga", "A", {});
  a.visibility = model::Visibility::Private;
  // The surrounding spaces are trimmed away, so " moon " shares the passcode with g's "moon".
  a.passcode = " moon ";
  model::Gallery b = a;
  b.id = "gb";
  b.title = "B";
  b.published = true;
  b.expires_at_epoch = kNow + 100;
  model::Gallery c = a;
  c.id = "gc";
  c.title = "C";
  c.published = true;
  // c expired at or before kNow and is left out of the shared list. a, which was never published,
  // and b, still valid, are named in list order.
  c.expires_at_epoch = kNow - 100;
  g.passcode = "moon";
  show(g, {a, b, c});
  EXPECT_FALSE(exists("passcode-missing"));
  EXPECT_FALSE(disabled_look("btn-copy-passcode"));
  EXPECT_EQ(text_of("passcode-shared"), "与「A、B」共用口令，解锁后互通");
  EXPECT_EQ(text_color("passcode-shared"), pal::kWarning);
  save_png("publish-popover-private");
}

// Each row of the table is one published state. Current: no publish button, the copy button is
// blue, and the state shows the expiry day one week (7 × 86400 s) after kNow. A site change:
// publish update, copy still enabled but grey. A gallery change: copy disabled, with the hint
// shown. Expired (expires exactly at kNow): republish, no copy, no browser button, and withdraw
// turns into a move back to a local draft.
TEST_F(PublishPopover, PublishedStatesDecideTheButtons) {
  open("token");
  struct Case {
    const char* name;
    bool dirty;
    bool site_dirty;
    std::optional<std::uint64_t> expires_at;
    const char* state;
    const char* publish;  // nullptr: no publish button
    bool copy_enabled;
    bool copy_blue;
    bool open_browser;
    const char* withdraw;
  };
  const Case cases[] = {
      {"current", false, false, kNow + 7 * 86400, "有效至 2026-01-08", nullptr, true, true, true, "从线上撤回下线"},
      {"site changed", false, true, std::nullopt, "有未发布改动", "发布更新", true, false, true, "从线上撤回下线"},
      {"gallery changed", true, false, std::nullopt, "有未发布改动", "发布更新", false, false, true, "从线上撤回下线"},
      {"expired", false, false, kNow, "已过期", "重新发布", false, false, false, "转为本地草稿"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Gallery g = make_gallery("g1", "Kyoto", {"p1"});
    g.visibility = model::Visibility::Unlisted;
    g.published = true;
    g.published_at = "已发布 · 2025-12-31";
    g.dirty = c.dirty;
    g.expires_at_epoch = c.expires_at;
    show(g);
    // site_profile_dirty belongs to the workspace and not to the gallery, so it is set after
    // show(), and each row sets it again.
    change([&](StudioApp& me, StudioApp::Cx&) { me.workspace.site_profile_dirty = c.site_dirty; });
    EXPECT_EQ(text_of("publish-state"), c.state);
    EXPECT_EQ(text_color("publish-state"), std::string(c.state) == "已过期" ? pal::kWarning : pal::kText);
    EXPECT_EQ(exists("btn-do-publish"), c.publish != nullptr);
    if (c.publish) {
      EXPECT_EQ(text_of("btn-do-publish"), c.publish);
      EXPECT_FALSE(disabled_look("btn-do-publish"));
    }
    EXPECT_EQ(disabled_look("btn-copy-share"), !c.copy_enabled);
    // In these cases the hint appears exactly when copying is disabled.
    EXPECT_EQ(exists("publish-hint"), !c.copy_enabled);
    EXPECT_EQ(background("btn-copy-share"), c.copy_blue ? pal::kAccent : pal::kButton);
    EXPECT_EQ(exists("btn-open-browser"), c.open_browser);
    EXPECT_EQ(text_of("btn-unpublish"), c.withdraw);
  }
  save_png("publish-popover-expired");
}

TEST_F(PublishPopover, PublishAndWithdrawWaitForADeployOrADomainChange) {
  struct Case {
    const char* name;
    // The job that runs: only the buttons of its own gallery and action
    // read as busy.
    JobKind running;
    std::string gallery_id;
    const char* publish_label;
    const char* withdraw_label;
    // Withdrawing while not connected deploys nothing: only a deploy that
    // runs holds it up then.
    bool withdraw_waits_offline;
  };
  // While any of these jobs runs, both buttons are disabled. A busy label shows only when the
  // job's kind and gallery match the button, so another gallery's publish leaves "g1" labelled as
  // idle.
  const Case cases[] = {
      {"a publish of this gallery", JobKind::Publish, "g1", "发布中…", "确认撤回下线", true},
      {"a withdraw of this gallery", JobKind::Withdraw, "g1", "发布更新", "撤回中…", true},
      {"a publish of another gallery", JobKind::Publish, "g2", "发布更新", "确认撤回下线", true},
      {"a site redeploy", JobKind::SiteRedeploy, "", "发布更新", "确认撤回下线", true},
      {"a domain change", JobKind::CustomDomain, "", "发布更新", "确认撤回下线", false},
  };
  open("token");
  model::Gallery g = make_gallery("g1", "Kyoto", {"p1"});
  g.published = true;
  g.dirty = true;
  show(g);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobTicket running = 0;
    change([&](StudioApp& me, StudioApp::Cx& cx) {
      // begin_job returns the ticket used to finish the job later. unpublish_confirm moves
      // withdraw to its confirm step, which is what makes btn-unpublish-confirm exist.
      running = me.begin_job(c.running, cx.app(), c.gallery_id);
      me.unpublish_confirm = true;
    });
    EXPECT_EQ(text_of("btn-do-publish"), c.publish_label);
    EXPECT_TRUE(disabled_look("btn-do-publish"));
    EXPECT_EQ(text_of("btn-unpublish-confirm"), c.withdraw_label);
    EXPECT_TRUE(disabled_look("btn-unpublish-confirm"));
    click("btn-do-publish");
    click("btn-unpublish-confirm");
    // Clicks on disabled buttons do nothing: no status is set and the gallery stays published.
    EXPECT_EQ(state().status, std::nullopt) << "nothing was pressed";
    EXPECT_TRUE(state().workspace.galleries[0].published);

    change([](StudioApp& me, StudioApp::Cx&) { me.cf_connected = false; });
    EXPECT_EQ(disabled_look("btn-unpublish-confirm"), c.withdraw_waits_offline);
    // Reconnecting and finishing the job here is needed because the next row assumes a connected
    // app with no job running. Afterwards both buttons are enabled and confirm shows the danger
    // tint.
    change([&](StudioApp& me, StudioApp::Cx&) {
      me.cf_connected = true;
      me.jobs.finish(running);
    });
    EXPECT_FALSE(disabled_look("btn-do-publish"));
    EXPECT_EQ(text_of("btn-unpublish-confirm"), "确认撤回下线");
    EXPECT_FALSE(disabled_look("btn-unpublish-confirm"));
    EXPECT_EQ(background("btn-unpublish-confirm"), pal::kDangerTint);
  }
}

TEST_F(PublishPopover, ExpiryMenuMarksTheStoredChoice) {
  open("token");
  model::Gallery g = make_gallery("g1", "Kyoto", {"p1"});
  g.visibility = model::Visibility::Private;
  g.passcode = "moon";
  g.expires = model::Expiry::SevenDays;
  show(g);
  // The stored SevenDays choice sets the button label. Opening the menu tints that entry, and the
  // other entries keep the secondary text colour.
  EXPECT_EQ(text_of("btn-pub-exp"), "7 天▾");
  change([](StudioApp& me, StudioApp::Cx&) { me.expiry_menu_open = true; });
  EXPECT_EQ(background("exp-7d"), pal::kAccentTint);
  EXPECT_EQ(text_color("exp-30d"), pal::kTextSecondary);
  // Picking an entry writes through to the gallery and closes the menu.
  click("exp-30d");
  EXPECT_EQ(state().workspace.galleries[0].expires, model::Expiry::ThirtyDays);
  EXPECT_FALSE(state().expiry_menu_open);
}

TEST_F(PublishPopover, AShortWindowKeepsTheCardInsideAndScrollsItsSettings) {
  open();  // not connected: the hosting row shows too
  window_->resize({800, 600});
  // After the resize, layout must settle before anything is measured.
  cx_.run_until_parked();
  model::Gallery g = make_gallery("g1", "Kyoto", {"p1"});
  g.visibility = model::Visibility::Private;
  g.passcode = "moon";
  g.published = true;
  g.dirty = true;
  model::Gallery other = make_gallery("g2", "Nara", {});
  other.visibility = model::Visibility::Private;
  other.passcode = "moon";
  // Being private, disconnected, dirty and sharing a passcode with "Nara" adds as many rows as
  // possible, so the settings cannot fit in 600 px.
  show(g, {other});
  click("btn-pub-exp");
  ASSERT_TRUE(state().expiry_menu_open);

  const ui::Rect card = bounds("publish-popover");
  EXPECT_NEAR(card.y, 44 + 8, 0.5);
  EXPECT_LE(card.bottom(), 600 - 12 + 0.5f) << "12 px above the window's bottom edge";
  const QColor card_colour = ui::to_qcolor(pal::kMenu);
  // The probes sit 3 px inside and 3 px below the card's bottom edge. The card colour must appear
  // inside and be absent below, within tolerance 6.
  EXPECT_TRUE(ui_test::near_color(pixel({card.x + card.width / 2, card.bottom() - 3}), card_colour));
  EXPECT_FALSE(ui_test::near_color(pixel({card.x + card.width / 2, card.bottom() + 3}), card_colour, 6))
      << "the stage below the card";
  // The last row, the withdraw button, is drawn inside the card.
  const ui::Rect last = bounds("btn-unpublish");
  EXPECT_LE(last.bottom(), card.bottom() - 12 + 0.5f);
  // More than 20 pixels in the button's box differ from the card colour (tolerance 24), which
  // shows its text is painted and not clipped away.
  EXPECT_GT(ui_test::count_pixels_unlike(*window_, last, card_colour, 24), 20) << "its text is drawn";
  // The menu just opened is shown whole in the body, which scrolls.
  const ui::Rect body = bounds("publish-body");
  // The scroll extent is larger than the body's height, so the body scrolls. The just-opened menu
  // still fits whole, from its first entry to exp-30d.
  ASSERT_GT(node("publish-body").scroll_extent.height, body.height) << "the settings do not fit: they scroll";
  EXPECT_GE(bounds("exp-never").y, body.y - 0.5f);
  EXPECT_LE(bounds("exp-30d").bottom(), body.bottom() + 0.5f);
  save_png("publish-popover-short-window");

  // A large upward wheel scrolls the body to the top, where the private option shows its on
  // colour. The downward wheel brings exp-30d back into view before it is clicked.
  sim_->wheel(sim_->center_of("publish-body"), {0, -5000});
  EXPECT_GE(bounds("vis-options").y, body.y) << "scrolled back to the visibility switch";
  EXPECT_TRUE(ui_test::near_color(pixel({bounds("vis-private").x + 4, bounds("vis-private").y + 4}), ui::to_qcolor(pal::kOn)));
  sim_->wheel(sim_->center_of("publish-body"), {0, 5000});
  click("exp-30d");
  EXPECT_EQ(state().workspace.galleries[0].expires, model::Expiry::ThirtyDays);
  // Beside and below the card the stage is live: a click there closes it.
  sim_->click({card.x + card.width / 2, 600 - 6});
  EXPECT_EQ(state().open_popover, OpenPopover::None);
}

TEST_F(PublishPopover, FileNoticeFromSixteenThousand) {
  open("token");
  model::Gallery g = make_gallery("g1", "Kyoto", {"p1"});
  show(g);
  // Each call replaces the whole gallery list with {g, big}, so it sets a fresh total rather than
  // adding to the last one.
  const auto with_estimate = [&](std::size_t items) {
    model::Gallery big = make_gallery("big", "Big", {});
    big.published = true;
    for (std::size_t i = 0; i < items; ++i) big.items.push_back("id" + std::to_string(i));
    change([&](StudioApp& me, StudioApp::Cx&) { me.workspace.galleries = {g, big}; });
  };
  // The estimate counts the open gallery as if published now: two
  // galleries, the big one's photos plus "p1", and the two site files, so
  // n photos in the big gallery make n + 5 files.
  with_estimate(15994);
  ASSERT_EQ(state().estimate_publish_files(kNow), 15999u);
  EXPECT_FALSE(exists("file-notice"));
  // Totals and thresholds: 15999 files shows no notice. 16000 shows the notice in the warning
  // colour, which holds up to 20000 inclusive. At 20001 the text changes to the over-limit message
  // in the danger colour.
  with_estimate(15995);
  EXPECT_EQ(text_of("file-notice"), "免费托管预计占用 16000 / 20000 个文件，建议撤下较早画廊释放额度");
  EXPECT_EQ(text_color("file-notice"), pal::kWarning);
  with_estimate(19995);
  EXPECT_EQ(text_of("file-notice"), "免费托管预计占用 20000 / 20000 个文件，建议撤下较早画廊释放额度");
  EXPECT_EQ(text_color("file-notice"), pal::kWarning);
  with_estimate(19996);
  EXPECT_EQ(text_color("file-notice"), pal::kDangerText);
  EXPECT_EQ(text_of("file-notice"), "预计共 20001 / 20000 个文件，超出免费上限，请先撤下较早画廊");
}

}  // namespace
}  // namespace tovani::app::testing
