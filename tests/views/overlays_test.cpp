// The lightbox and the settings card with its hosting section.
#include "studio_fixture.hpp"
#include "ui/paint_util.hpp"
#include "views/palette.hpp"

namespace tovani::app::testing {
namespace {

using ui::ElementId;
namespace pal = views::palette;

// Drives the lightbox over fixture photos that stay the same across the show calls of one test.
class Lightbox : public StudioFixture {
 protected:
  // Made on the first show unless a test fills it first, which lets a test change sizes or paths
  // before showing.
  std::vector<scanner::PhotoRecord> photos_;
  // Hands the studio all of photos_, but opens the lightbox over the ids of only the first `count`
  // of them, at `index`, zoomed to 1:1 when asked. `count` must not exceed photos_.size(), since
  // the ids are taken from photos_[0] to photos_[count - 1].
  void show(std::size_t index, bool zoomed = false, std::size_t count = 12) {
    if (photos_.empty()) photos_ = make_photos(12, false);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(photos_[i].id);
    change([&](StudioApp& me, StudioApp::Cx&) {
      me.photos = photos_;
      me.lightbox = LightboxState{ids, index, zoomed};
    });
  }
};

TEST_F(Lightbox, ShowsNameMetaCounterAndTheMissingPreviewText) {
  open();
  show(2);
  ASSERT_TRUE(exists("lightbox-overlay"));
  EXPECT_EQ(bounds("lightbox-overlay").width, 1280);
  EXPECT_EQ(bounds("lightbox-overlay").height, 820);
  EXPECT_EQ(background("lightbox-overlay"), pal::kLightboxBackdrop);
  EXPECT_EQ(text_of("lb-name"), "photo-2");
  // The counter is one-based: index 2 of 12 reads "3 / 12".
  EXPECT_EQ(text_of("lb-counter"), "3 / 12");
  EXPECT_EQ(text_of("lb-meta"), "X100V");  // a camera alone
  EXPECT_EQ(bounds("lb-topbar").height, 46);
  EXPECT_EQ(bounds("lb-footer").height, 42);
  EXPECT_EQ(text_of("lb-message"), "正在生成预览…");
  EXPECT_FALSE(exists("btn-lb-pick"));  // no active gallery
  EXPECT_EQ(text_of("btn-lb-zoom"), "1:1");
  EXPECT_TRUE(exists("btn-lb-prev"));
  EXPECT_EQ(bounds("btn-lb-prev").width, 38);
  // The stepping buttons sit 16 px in from either window edge, centred on their 38 px width.
  EXPECT_NEAR(bounds("btn-lb-prev").x, 16, 0.5);
  EXPECT_NEAR(bounds("btn-lb-next").right(), 1280 - 16, 0.5);

  // The meta line joins the camera and the exposure with " · ". It drops whichever one the photo
  // lacks, and is empty when it has neither, as photos 0, 2, 1 and 3 show in turn.
  show(0);
  EXPECT_EQ(text_of("lb-meta"), "X100V · 23mm · f/2 · 1/250s · ISO 160");
  show(1);
  EXPECT_EQ(text_of("lb-meta"), "");
  show(3);
  EXPECT_EQ(text_of("lb-meta"), "23mm · f/2 · 1/250s · ISO 160");  // exposure alone

  // The large preview fails; the thumbnail is still being made, so there
  // is no image to fall back on.
  change([&](StudioApp& me, StudioApp::Cx&) {
    // Moving the photo from pending to failed is what turns the message from the generating text
    // to the decode failure.
    me.large_pending.erase(photos_[3].id);
    me.large_failed.insert(photos_[3].id);
  });
  EXPECT_EQ(text_of("lb-message"), "无法解码此照片");
  change([&](StudioApp& me, StudioApp::Cx&) {
    // The records are copied, edited and moved back whole. With the rendered path moved to
    // raw_path, the same failure reads as a RAW file whose embedded preview could not be
    // extracted.
    std::vector<scanner::PhotoRecord> photos = me.photos;
    photos[3].raw_path = photos[3].rendered_path;
    photos[3].rendered_path.reset();
    me.photos = std::move(photos);
  });
  EXPECT_EQ(text_of("lb-message"), "未能从此 RAW 文件提取内嵌预览");
  save_png("lightbox");
}

TEST_F(Lightbox, PickButtonFollowsTheActiveGallery) {
  open();
  show(0, false, 2);
  show_galleries({make_gallery("g1", "Kyoto", {photos_[0].id})}, {"g1"}, "g1");
  // Photo 0 is in the active gallery, so the button offers removal on the plain button colour.
  // Photo 1 is not, so it offers adding on the accent colour.
  EXPECT_EQ(text_of("btn-lb-pick"), "移出画廊");
  EXPECT_EQ(background("btn-lb-pick"), pal::kButton);
  show(1, false, 2);
  EXPECT_EQ(text_of("btn-lb-pick"), "加入画廊");
  EXPECT_EQ(background("btn-lb-pick"), pal::kAccent);
}

// Zoomed, each axis of the image box is clamped on its own, so the aspect is not kept at either
// end. The 6000 x 4000 photo gives 2048 x 2048, and the 800 x 600 photo gives 960 x 640.
TEST_F(Lightbox, OneToOneBoxIsClampedPerAxis) {
  open();
  photos_ = make_photos(2);
  photos_[0].width = 6000;
  photos_[0].height = 4000;
  photos_[1].width = 800;
  photos_[1].height = 600;
  show(0, true, 2);
  ASSERT_TRUE(exists("lb-zoom-scroll"));
  EXPECT_EQ(bounds("lb-image").width, 2048);
  EXPECT_EQ(bounds("lb-image").height, 2048);
  EXPECT_EQ(text_of("btn-lb-zoom"), "适应");
  EXPECT_EQ(text_color("btn-lb-zoom"), pal::kLink);
  show(1, true, 2);
  EXPECT_EQ(bounds("lb-image").width, 960);
  EXPECT_EQ(bounds("lb-image").height, 640);
  // Leaving zoom swaps the scroll container for the fit wrapper.
  show(1, false, 2);
  EXPECT_TRUE(exists("lb-fit-wrap"));
}

TEST_F(Lightbox, ClicksOnTheBarsKeepItOpenAndTheMarginClosesIt) {
  open();
  show(0, false, 1);
  // With a single photo the previous button is not drawn at all.
  EXPECT_FALSE(exists("btn-lb-prev"));  // one photo: no stepping
  show(0, false, 2);
  // Stepping wraps at both ends: next from the last of two goes to index 0, and previous from 0
  // goes back to 1.
  click("btn-lb-next");
  EXPECT_EQ(state().lightbox->index, 1u);
  click("btn-lb-next");
  EXPECT_EQ(state().lightbox->index, 0u);
  click("btn-lb-prev");
  EXPECT_EQ(state().lightbox->index, 1u);
  // The counter and the name lie on the bars, so clicks there do not close the lightbox.
  click("lb-counter");
  click("lb-name");
  EXPECT_TRUE(state().lightbox.has_value());
  // The image area's left padding, above the previous button (which sits
  // vertically centred in that padding and keeps the click).
  sim_->click({30, 200});
  EXPECT_FALSE(state().lightbox.has_value());
}

TEST_F(Lightbox, TheBandBesideAPortraitPhotoClosesAndThePictureZooms) {
  // The second fixture photo is a 400 x 600 portrait. Its record may not
  // know that size (a file whose header the scanner could not read): what
  // is drawn, and so what takes the picture's clicks, is the decoded image.
  struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
  };
  // The record's size is set to 400 x 600, to 0 x 0, and to a width without a height. All three
  // must give the same picture box, because layout and hits follow the decoded image.
  const Case cases[] = {{"size known", 400, 600}, {"size unknown", 0, 0}, {"height unknown", 400, 0}};
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    photos_ = make_photos(2);
    photos_[1].width = c.width;
    photos_[1].height = c.height;
    show(1, false, 2);
    ASSERT_TRUE(exists("lb-fit-wrap"));
    // The image area's room (1280 - 128 by 820 - 46 - 42 - 32) holds the
    // picture at its aspect, 700 high, centred.
    const ui::Rect picture = window_->hit_area(node("lb-image"));
    EXPECT_NEAR(picture.height, 700, 0.5);
    EXPECT_NEAR(picture.width, 700 * 400 / 600.0f, 1);
    EXPECT_NEAR(picture.x + picture.width / 2, 640, 0.5);
    const float mid_y = picture.y + picture.height / 2;
    // Sampled at mid-height, 2 px inside each side edge, so the colour shows the image reaches
    // both edges of its box.
    const QColor grey(0x40, 0x40, 0x40);  // the fixture photos, away from their red corner
    EXPECT_TRUE(ui_test::near_color(pixel({picture.x + 2, mid_y}), grey, 12)) << "drawn to its left edge";
    EXPECT_TRUE(ui_test::near_color(pixel({picture.right() - 2, mid_y}), grey, 12)) << "and to its right edge";
    // The band: the dark backdrop over the window, up to the picture's edge.
    const ui::Point band{picture.x - 30, mid_y};
    EXPECT_LT(pixel(band).lightness(), 0x20);
    // The pixel 2 px left of the picture matches the band 30 px out, so nothing but backdrop lies
    // between the picture and the band.
    EXPECT_TRUE(ui_test::near_color(pixel({picture.x - 2, mid_y}), pixel(band), 2));
    save_png("lightbox-portrait");

    sim_->click(band);
    EXPECT_FALSE(state().lightbox.has_value()) << "a click in the band closes";
    // The band click closed the lightbox, so it is shown again before the click on the picture's
    // centre.
    show(1, false, 2);
    sim_->click({640, mid_y});
    ASSERT_TRUE(state().lightbox.has_value());
    EXPECT_TRUE(state().lightbox->zoomed) << "a click on the picture goes to 1:1";
  }
}

// Opens the settings card and, in the same change, applies the optional edit to the studio state.
class Settings : public StudioFixture {
 protected:
  // The default empty function is tested before the call, so show() with no argument only opens
  // the card.
  void show(const std::function<void(StudioApp&)>& f = {}) {
    change([&](StudioApp& me, StudioApp::Cx&) {
      me.settings_open = true;
      if (f) f(me);
    });
  }
};

TEST_F(Settings, DisconnectedCardLaysOutItsSections) {
  open();
  show();
  ASSERT_TRUE(exists("settings-card"));
  const ui::Rect card = bounds("settings-card");
  EXPECT_EQ(card.width, 480);
  // Centred across the 1280 px window: (1280 - 480) / 2 = 400.
  EXPECT_NEAR(card.x, (1280 - 480) / 2.0f, 0.5);
  EXPECT_LE(card.height, 680);
  EXPECT_EQ(background("settings-backdrop"), pal::kSettingsBackdrop);
  EXPECT_EQ(text_of("cf-status-chip"), "未连接");
  EXPECT_EQ(text_of("cache-usage"), "已用 0 GB");
  EXPECT_TRUE(disabled_look("btn-clear-lru"));
  EXPECT_TRUE(disabled_look("btn-test-cf"));
  EXPECT_EQ(text_of("btn-test-cf"), "验证并连接");
  EXPECT_FALSE(exists("btn-publish-site"));
  EXPECT_FALSE(exists("btn-cancel-cf-reauth"));
  EXPECT_EQ(text_of("btn-toggle-cf-guide"), "首次使用？查看 3 步指引 ▾");
  EXPECT_EQ(text_of("settings-no-folders"), "尚未添加本地照片目录");
  EXPECT_EQ(background(ElementId("cap-btn", 20)), pal::kOn);
  EXPECT_EQ(text_color(ElementId("cap-btn", 10)), pal::kTextSecondary);
  EXPECT_EQ(text_of("version-line"), "tovani v0.1.0");
  save_png("settings-disconnected");

  // A token of only spaces keeps the button disabled and " t " enables it, so the input counts
  // only once trimmed.
  change([&](StudioApp& me, StudioApp::Cx& cx) { me.set_input_text(me.token_input, "   ", cx); });
  EXPECT_TRUE(disabled_look("btn-test-cf"));
  change([&](StudioApp& me, StudioApp::Cx& cx) { me.set_input_text(me.token_input, " t ", cx); });
  EXPECT_FALSE(disabled_look("btn-test-cf"));
  // Starting a TokenCheck job is enough to relabel the button and disable it, with no request
  // made.
  change([](StudioApp& me, StudioApp::Cx& cx) { me.begin_job(JobKind::TokenCheck, cx.app()); });
  EXPECT_EQ(text_of("btn-test-cf"), "验证中…");
  EXPECT_TRUE(disabled_look("btn-test-cf"));
}

TEST_F(Settings, TheCardStaysInsideAShortWindowAndItsBodyScrolls) {
  open();
  // The window shrinks to 600 high and the layout settles before the card opens. The card is then
  // expected to span from 20 to 580.
  window_->resize({1280, 600});
  cx_.run_until_parked();
  show();
  // The window less the backdrop's 20 px padding at top and bottom.
  const ui::Rect card = bounds("settings-card");
  EXPECT_NEAR(card.y, 20, 0.5);
  EXPECT_NEAR(card.bottom(), 580, 0.5);
  const QColor card_colour = ui::to_qcolor(pal::kCard);
  EXPECT_TRUE(ui_test::near_color(pixel({card.x + card.width / 2, card.y + 3}), card_colour));
  EXPECT_TRUE(ui_test::near_color(pixel({card.x + card.width / 2, card.bottom() - 3}), card_colour));
  // The pixel 3 px above the card must differ even with a tolerance of 6. This shows the card
  // begins at its bounds and the backdrop lies above it.
  EXPECT_FALSE(ui_test::near_color(pixel({card.x + card.width / 2, card.y - 3}), card_colour, 6)) << "the backdrop above it";
  // The header's title and close button are drawn inside the window.
  const ui::Rect close = bounds("btn-close-settings");
  EXPECT_GE(close.y, card.y);
  EXPECT_TRUE(ui_test::near_color(pixel({close.x + 3, close.y + close.height / 2}), ui::to_qcolor(pal::kButton)));
  EXPECT_GT(ui_test::count_pixels_unlike(*window_, bounds("settings-header"), card_colour, 24), 50);
  save_png("settings-short-window");

  // The body scrolls to the version row, which is drawn inside the card.
  ASSERT_GT(node("settings-body").scroll_extent.height, bounds("settings-body").height);
  sim_->wheel(sim_->center_of("settings-body"), {0, 5000});
  const ui::Rect version = bounds("version-line");
  EXPECT_GE(version.y, bounds("settings-body").y);
  EXPECT_LE(version.bottom(), card.bottom());
  EXPECT_GT(ui_test::count_pixels_unlike(*window_, version, card_colour, 24), 20) << "its text is drawn";
  save_png("settings-short-window-scrolled");
  click("btn-close-settings");
  EXPECT_FALSE(state().settings_open);
}

TEST_F(Settings, TheCardStaysInsideANarrowWindow) {
  open();
  // As narrow as the window goes: its least width.
  window_->resize({400, 800});
  cx_.run_until_parked();
  show();
  const float width = window_->viewport_size().width;
  const ui::Rect card = bounds("settings-card");
  EXPECT_GE(card.x, 20);
  EXPECT_LE(card.right(), width - 20);
  const QColor card_colour = ui::to_qcolor(pal::kCard);
  const float middle = card.y + card.height / 2;
  EXPECT_TRUE(ui_test::near_color(pixel({card.x + 3, middle}), card_colour));
  EXPECT_TRUE(ui_test::near_color(pixel({card.right() - 3, middle}), card_colour));
  // Just outside both sides of the card, the backdrop must show, not the card colour.
  for (const float beside : {card.x - 3, card.right() + 3}) {
    EXPECT_FALSE(ui_test::near_color(pixel({beside, middle}), card_colour, 6)) << "the backdrop at x " << beside;
  }
  // The close button is drawn inside the card, and the body's fields with it.
  const ui::Rect close = bounds("btn-close-settings");
  EXPECT_LE(close.right(), card.right());
  EXPECT_TRUE(ui_test::near_color(pixel({close.right() - 3, close.y + close.height / 2}), ui::to_qcolor(pal::kButton)));
  EXPECT_LE(bounds("settings-body").right(), card.right());
  save_png("settings-narrow-window");
}

// Some pixel of `area` drawn in `color`: a text or a mark shows there.
bool shows_color(const ui::Window& window, ui::Rect area, ui::Color color) {
  // Steps through each pixel centre of the area, one pixel apart, and returns on the first match.
  // The tolerance of 40 lets anti-aliased text edges count.
  for (float y = area.y + 0.5f; y < area.bottom(); y += 1) {
    for (float x = area.x + 0.5f; x < area.right(); x += 1) {
      if (ui_test::near_color(ui_test::pixel_at(window, {x, y}), ui::to_qcolor(color), 40)) return true;
    }
  }
  return false;
}

// A folder the last scan could not read says so beside its name, however
// long the name: its photos are missing, not deleted.
TEST_F(Settings, AFolderThatCannotBeReadIsMarkedBesideItsName) {
  open();
  // A name long enough to be cut with an ellipsis in the 480 px card, so the mark's place beside
  // the cut name is tested.
  const std::filesystem::path gone = "/photos/一个非常非常非常非常非常非常非常非常非常非常非常非常长的目录名称";
  show([&](StudioApp& me) {
    me.workspace.folders = {scratch_ / "photos", gone};
    me.unreachable_folders = {gone};
  });
  EXPECT_FALSE(exists(ElementId("folder-row-unreadable", 0)));
  ASSERT_TRUE(exists(ElementId("folder-row-unreadable", 1)));
  EXPECT_EQ(text_of(ElementId("folder-row-unreadable", 1)), "无法读取");
  const ui::Rect mark = bounds(ElementId("folder-row-unreadable", 1));
  const ui::Rect row = bounds(ElementId("folder-row", 1));
  // The mark lies between the end of the label and the remove button, so the label's ellipsis
  // never runs under it.
  EXPECT_GE(mark.x, bounds(ElementId("folder-row-label", 1)).right()) << "not under the name's ellipsis";
  EXPECT_LE(mark.right(), bounds(ElementId("remove-folder", 1)).x);
  EXPECT_LE(row.right(), bounds("settings-card").right());
  EXPECT_TRUE(shows_color(*window_, mark, pal::kWarning)) << "drawn in amber";
  EXPECT_FALSE(shows_color(*window_, bounds(ElementId("folder-row", 0)), pal::kWarning)) << "a folder that was read";
  save_png("settings-unreadable-folder");
  // Read again by a later scan: the mark goes.
  show([](StudioApp& me) { me.unreachable_folders.clear(); });
  EXPECT_FALSE(exists(ElementId("folder-row-unreadable", 1)));
}

TEST_F(Settings, StateTextsFollowTheStudio) {
  open();
  show([&](StudioApp& me) {
    // 2684354560 bytes is 2.5 GiB, shown as "2.5 GB". A usage above zero also enables the clear
    // button.
    me.cache_usage_bytes = 2684354560;
    // A cap of 15 matches neither the 10 nor the 20 button, so neither is drawn as on.
    me.workspace.cache_cap_gb = 15;
    me.workspace.site_profile_dirty = true;
    // The path has a byte that is not valid UTF-8. It shows as U+FFFD, the bytes EF BF BD in the
    // expected label.
    me.workspace.folders = {scratch_ / "photos", std::string("/x/bad\xff")};
    me.cf_guide_open = true;
    me.update_message = "已是最新版本";
    me.available_update = update::UpdateInfo{"0.2.0", "", "https://example.invalid"};
  });
  EXPECT_EQ(text_of("cache-usage"), "已用 2.5 GB");
  EXPECT_FALSE(disabled_look("btn-clear-lru"));
  EXPECT_NE(background(ElementId("cap-btn", 10)), pal::kOn);
  EXPECT_NE(background(ElementId("cap-btn", 20)), pal::kOn);
  EXPECT_EQ(text_of("site-dirty-notice"), "有未发布改动");
  EXPECT_TRUE(disabled_look("btn-publish-site"));  // not connected
  EXPECT_EQ(text_of("btn-publish-site"), "发布署名");
  EXPECT_EQ(text_of(ElementId("folder-row-label", 0)), "photos (0 张)");
  EXPECT_EQ(text_of(ElementId("folder-row-label", 1)), "/x/bad\xEF\xBF\xBD (0 张)");
  EXPECT_EQ(text_of("btn-toggle-cf-guide"), "收起 3 步指引 ▴");
  EXPECT_NE(text_of("cf-guide").find("3. 粘贴到上方输入框"), std::string::npos);
  EXPECT_EQ(text_of("version-line"), "tovani v0.1.0 · 已是最新版本");
  EXPECT_EQ(text_of("update-available"), "发现新版本 v0.2.0");
  EXPECT_TRUE(exists("btn-download-update"));
  EXPECT_EQ(node("settings-body").style.overflow_y, ui::Overflow::Scroll);

  auto photos = make_photos(3);
  change([&](StudioApp& me, StudioApp::Cx& cx) {
    me.photos = photos;
    // While an UpdateCheck job runs, the check button relabels and disables. Notes set on the
    // found update are added to its line after " · ".
    me.begin_job(JobKind::UpdateCheck, cx.app());
    me.available_update->notes = "修复";
  });
  EXPECT_EQ(text_of(ElementId("folder-row-label", 0)), "photos (3 张)");
  EXPECT_EQ(text_of("btn-check-update"), "检查中…");
  EXPECT_TRUE(disabled_look("btn-check-update"));
  EXPECT_EQ(text_of("update-available"), "发现新版本 v0.2.0 · 修复");
  hover(ElementId("remove-folder", 0));
  EXPECT_EQ(background(ElementId("remove-folder", 0)), pal::kDangerTint);
  save_png("settings-state");
}

TEST_F(Settings, PressesInsideTheCardKeepItOpen) {
  open();
  show();
  const ui::Rect card = bounds("settings-card");
  sim_->click({card.x + 200, card.y + 30});  // empty space of the header
  EXPECT_TRUE(state().settings_open);
  sim_->click({40, 400});
  EXPECT_FALSE(state().settings_open);
  show();
  click("btn-close-settings");
  EXPECT_FALSE(state().settings_open);
}

TEST_F(Settings, ConnectedHostingSection) {
  // Opened with a token, so the card shows the connected hosting section.
  open("token");
  show();
  EXPECT_EQ(text_of("cf-status-chip"), "已连接");
  EXPECT_EQ(background("cf-status-chip"), pal::kSuccessFill);
  EXPECT_EQ(text_color("cf-status-chip"), pal::kSuccessText);
  EXPECT_FALSE(exists("btn-test-cf"));
  EXPECT_FALSE(exists("btn-toggle-cf-guide"));
  EXPECT_EQ(background("btn-domain-default"), pal::kButton);
  EXPECT_EQ(text_color("btn-domain-custom"), pal::kTextSecondary);
  EXPECT_EQ(text_of("default-host"), "kestrova-gallery.example.workers.dev");
  EXPECT_FALSE(exists("switch-back-row"));
  EXPECT_FALSE(disabled_look("btn-disconnect-cf"));

  change([](StudioApp& me, StudioApp::Cx&) { me.workspace.use_custom_domain = true; });
  EXPECT_EQ(text_of("switch-back-row"), "切回默认域名后，原自定义域名将自动解绑下线切回默认域名");
  // The tickets are kept so the test can finish these jobs itself later.
  JobTicket domain_change = 0;
  change([&](StudioApp& me, StudioApp::Cx& cx) { domain_change = me.begin_job(JobKind::DefaultDomain, cx.app()); });
  EXPECT_EQ(text_of("btn-activate-default"), "切换中…");
  EXPECT_TRUE(disabled_look("btn-activate-default"));
  // A deploy that runs holds the domain actions up, and a domain change the
  // site profile's redeploy.
  change([](StudioApp& me, StudioApp::Cx&) { me.workspace.site_profile_dirty = true; });
  EXPECT_TRUE(disabled_look("btn-publish-site"));
  JobTicket deploy = 0;
  change([&](StudioApp& me, StudioApp::Cx& cx) {
    // The domain job ends and a site redeploy starts. The default-domain button is back to its
    // resting label, yet still disabled, so the deploy alone holds it up.
    me.jobs.finish(domain_change);
    deploy = me.begin_job(JobKind::SiteRedeploy, cx.app());
  });
  EXPECT_EQ(text_of("btn-activate-default"), "切回默认域名");
  EXPECT_TRUE(disabled_look("btn-activate-default"));
  change([&](StudioApp& me, StudioApp::Cx& cx) {
    me.use_custom_domain_choice = true;
    // A valid domain in custom mode still leaves bind disabled while the redeploy runs.
    me.set_input_text(me.domain_input, "photos.example.com", cx);
  });
  EXPECT_EQ(text_of("btn-bind-domain"), "绑定并启用");
  EXPECT_TRUE(disabled_look("btn-bind-domain"));
  change([&](StudioApp& me, StudioApp::Cx&) {
    me.jobs.finish(deploy);
    me.workspace.site_profile_dirty = false;
    me.use_custom_domain_choice = false;
  });
  // With the deploy finished and the profile clean, nothing holds the domain action any more.
  EXPECT_FALSE(disabled_look("btn-activate-default"));

  // Custom mode with an invalid domain: bind disabled, the grey hint shown.
  change([&](StudioApp& me, StudioApp::Cx& cx) {
    me.workspace.use_custom_domain = false;
    me.use_custom_domain_choice = true;
    // A domain with a space fails validation, so bind stays disabled. The outcome line falls back
    // to the muted hint about the default domain going offline.
    me.set_input_text(me.domain_input, "bad domain", cx);
  });
  EXPECT_EQ(text_of("btn-bind-domain"), "绑定并启用");
  EXPECT_TRUE(disabled_look("btn-bind-domain"));
  EXPECT_EQ(text_of("domain-outcome"), "启用后默认 workers.dev 将自动下线");
  EXPECT_EQ(text_color("domain-outcome"), pal::kTextMuted);
  save_png("settings-connected-custom");

  // A live binding of the domain in the input.
  change([&](StudioApp& me, StudioApp::Cx& cx) {
    me.set_input_text(me.domain_input, "photos.example.com", cx);
    me.workspace.use_custom_domain = true;
    // With the custom domain in use and a live outcome, the button becomes a recheck and the line
    // shows the success text in the success colour. A pending outcome turns the button into a
    // check.
    me.domain_outcome_host = "photos.example.com";
    me.domain_outcome = cloudflare::AttachOutcome::live();
  });
  EXPECT_EQ(text_of("btn-bind-domain"), "重新检测");
  EXPECT_EQ(text_of("domain-outcome"), "已生效（默认域名已下线）");
  EXPECT_EQ(text_color("domain-outcome"), pal::kSuccessText);
  change([](StudioApp& me, StudioApp::Cx&) { me.domain_outcome = cloudflare::AttachOutcome::pending(); });
  EXPECT_EQ(text_of("btn-bind-domain"), "检测生效");
  change([](StudioApp& me, StudioApp::Cx&) { me.domain_outcome.reset(); });
  EXPECT_EQ(text_of("btn-bind-domain"), "绑定并启用");
  // Custom domain in use but no outcome: the outcome line is left out entirely, not shown empty.
  EXPECT_FALSE(exists("domain-outcome"));  // bound, no outcome: no line
  change([](StudioApp& me, StudioApp::Cx&) { me.domain_outcome = cloudflare::AttachOutcome::no_matching_zone("a.example.org"); });
  EXPECT_EQ(text_of("domain-outcome"), "账号下未找到 a.example.org 对应的 Cloudflare 域名，请先将域名接入 Cloudflare");
  change([](StudioApp& me, StudioApp::Cx&) { me.domain_outcome = cloudflare::AttachOutcome::missing_permission(); });
  // The missing-permission text is followed by a link-coloured button that starts getting a new
  // token.
  EXPECT_EQ(text_of("domain-outcome"), "当前 Token 缺少域名绑定权限重新获取 Token ↗");
  EXPECT_EQ(text_color("btn-reauth-cf-token"), pal::kLink);
  // A running CustomDomain job takes over the button's label and disables it, whatever the
  // outcome.
  change([](StudioApp& me, StudioApp::Cx& cx) { me.begin_job(JobKind::CustomDomain, cx.app()); });
  EXPECT_EQ(text_of("btn-bind-domain"), "处理中…");
  EXPECT_TRUE(disabled_look("btn-bind-domain"));

  // Re-entry: the token entry returns with the cancel button, the chip stays.
  change([](StudioApp& me, StudioApp::Cx&) { me.token_reentry = true; });
  EXPECT_TRUE(exists("btn-test-cf"));
  EXPECT_TRUE(exists("btn-cancel-cf-reauth"));
  EXPECT_EQ(text_of("cf-status-chip"), "已连接");
}

TEST_F(Settings, HostingFileNoticeFromSixteenThousand) {
  open("token");
  // Each call replaces all galleries with one published gallery of `items` made-up ids, then
  // reopens the card with that state.
  const auto with_items = [&](std::size_t items) {
    model::Gallery big = make_gallery("big", "Big", {});
    big.published = true;
    for (std::size_t i = 0; i < items; ++i) big.items.push_back("id" + std::to_string(i));
    show([&](StudioApp& me) { me.workspace.galleries = {big}; });
  };
  // Files are counted as one per gallery, one per photo and two for the site. So 15,997 items make
  // 16,000, where the notice starts. 24,997 make 25,000, which is still shown although it passes
  // the 20,000 limit.
  with_items(15996);  // 1 gallery + 15,996 photos + 2 = 15,999
  EXPECT_FALSE(exists("hosting-file-notice"));
  with_items(15997);
  EXPECT_EQ(text_of("hosting-file-notice"), "免费托管已用 16000 / 20000 个文件，建议撤下较早画廊释放额度");
  with_items(24997);
  EXPECT_EQ(text_of("hosting-file-notice"), "免费托管已用 25000 / 20000 个文件，建议撤下较早画廊释放额度");
}

}  // namespace
}  // namespace tovani::app::testing
