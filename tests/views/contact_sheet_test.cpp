// The contact sheet and the folder menu: empty states, cells with their
// border, badge, placeholders and hover tools, clicks and double clicks,
// and the folder menu's rows and backdrop.
#include "studio_fixture.hpp"
#include "ui/paint_util.hpp"
#include "views/palette.hpp"

namespace tovani::app::testing {
namespace {

using ui::ElementId;
namespace pal = views::palette;

class ContactSheet : public StudioFixture {};

TEST_F(ContactSheet, EmptyStatesSayWhyAndOfferTheWayOut) {
  open();
  EXPECT_NE(text_of("contact-empty").find("尚未添加本地照片目录"), std::string::npos);
  EXPECT_TRUE(exists("btn-contact-add-folder"));
  EXPECT_FALSE(exists("btn-contact-show-picked"));

  auto photos = make_photos(2);
  show_galleries({make_gallery("g1", "All", {photos[0].id, photos[1].id})}, {"g1"}, "g1");
  change([&](StudioApp& me, StudioApp::Cx&) {
    me.workspace.folders = {scratch_ / "photos"};
    me.photos = photos;
    me.hide_picked = true;
  });
  EXPECT_EQ(text_of("contact-empty"), "当前目录的照片均已选入右侧画廊显示已选");
  EXPECT_FALSE(exists("btn-contact-add-folder"));
  EXPECT_EQ(background("btn-contact-show-picked"), pal::kButton);
  EXPECT_EQ(node("btn-contact-show-picked").cursor, ui::Cursor::PointingHand);
  click("btn-contact-show-picked");
  EXPECT_FALSE(state().hide_picked);
  EXPECT_TRUE(exists(ElementId("contact-item", 1)));

  change([&](StudioApp& me, StudioApp::Cx&) {
    me.hide_picked = false;
    me.workspace.folders.push_back(scratch_ / "empty");
    me.folder_filter = scratch_ / "empty";
  });
  EXPECT_EQ(text_of("contact-empty"), "该目录暂无照片");
}

TEST_F(ContactSheet, CellsShowMembershipSelectionAndPlaceholders) {
  open();
  auto photos = make_photos(5, false);
  photos[3].rendered_path.reset();
  photos[3].raw_path = scratch_ / "photos" / "photo-3.raf";
  // Photo 2 sits third in the gallery; photo 0 is selected and in it.
  show_galleries({make_gallery("g1", "Kyoto", {photos[4].id, photos[0].id, photos[2].id})}, {"g1"}, "g1");
  change([&](StudioApp& me, StudioApp::Cx&) {
    me.photos = photos;
    me.workspace.folders = {scratch_ / "photos"};
    me.selected_photo = photos[0].id;
    // Photos 3 and 4 failed; the others are still being made.
    me.small_pending.erase(photos[3].id);
    me.small_pending.erase(photos[4].id);
    me.small_failed = {photos[3].id, photos[4].id};
  });
  ASSERT_TRUE(exists(ElementId("contact-item", 4)));
  // Three equal columns: 360 less the padding, the right border and two gaps of 10.
  EXPECT_EQ(bounds(ElementId("contact-item", 0)).width, (360.0f - 24.0f - 1.0f - 20.0f) / 3.0f);
  EXPECT_EQ(bounds(ElementId("contact-item", 0)).height, 104);
  EXPECT_EQ(bounds(ElementId("contact-item", 3)).y, bounds(ElementId("contact-item", 0)).y + 114);

  EXPECT_EQ(node(ElementId("contact-item", 0)).style.border_color, pal::kCellPickedOutline);  // in gallery and selected
  EXPECT_EQ(node(ElementId("contact-item", 1)).style.border_color, pal::kTransparent);
  state().selected_photo = photos[1].id;
  change([](StudioApp&, StudioApp::Cx&) {});
  EXPECT_EQ(node(ElementId("contact-item", 1)).style.border_color, pal::kTextSecondary);

  EXPECT_EQ(text_of(ElementId("contact-badge", 2)), "03");
  EXPECT_EQ(text_of(ElementId("contact-badge", 0)), "02");
  EXPECT_FALSE(exists(ElementId("contact-badge", 1)));
  EXPECT_EQ(background(ElementId("contact-badge", 2)), pal::kText);

  EXPECT_EQ(text_of(ElementId("contact-placeholder", 1)), "加载中photo-1");
  EXPECT_EQ(text_of(ElementId("contact-placeholder", 3)), "RAW · 无预览photo-3");
  EXPECT_EQ(text_of(ElementId("contact-placeholder", 4)), "无预览photo-4");

  // In the gallery: remove; otherwise: add.
  EXPECT_TRUE(exists(ElementId("contact-remove", 0)));
  EXPECT_FALSE(exists(ElementId("contact-add", 0)));
  EXPECT_TRUE(exists(ElementId("contact-add", 1)));
  EXPECT_EQ(node(ElementId("contact-add", 1)).style.opacity, 0);
  hover(ElementId("contact-item", 1));
  EXPECT_EQ(node(ElementId("contact-add", 1)).style.opacity, 1);
  EXPECT_EQ(node(ElementId("contact-preview", 1)).style.opacity, 1);
  EXPECT_EQ(node(ElementId("contact-remove", 0)).style.opacity, 0);
  EXPECT_EQ(background(ElementId("contact-item", 1)), pal::kCellHover);
  const ui::Rect cell = bounds(ElementId("contact-item", 1));
  const ui::Rect add = bounds(ElementId("contact-add", 1));
  EXPECT_EQ(add.width, 22);
  EXPECT_NEAR(cell.right() - add.right(), 6 + 1, 0.5);  // 6 inside the 1 px border
  hover(ElementId("contact-add", 1));
  EXPECT_EQ(background(ElementId("contact-add", 1)), pal::kText);
  EXPECT_EQ(text_color(ElementId("contact-add", 1)), pal::kWindow);
  save_png("contact-sheet");
}

TEST_F(ContactSheet, ToolsActOnTheirPhotoWithoutSelectingIt) {
  open();
  auto photos = make_photos(4);
  change([&](StudioApp& me, StudioApp::Cx&) { me.photos = photos; });
  show_galleries({make_gallery("g1", "Kyoto", {photos[2].id})}, {"g1"}, "g1");
  hover(ElementId("contact-item", 1));
  click(ElementId("contact-add", 1));
  EXPECT_EQ(state().workspace.galleries[0].items, (std::vector<std::string>{photos[2].id, photos[1].id}));
  EXPECT_FALSE(state().selected_photo.has_value());
  hover(ElementId("contact-item", 2));
  click(ElementId("contact-remove", 2));
  EXPECT_EQ(state().workspace.galleries[0].items, (std::vector<std::string>{photos[1].id}));
  EXPECT_FALSE(state().selected_photo.has_value());

  click(ElementId("contact-item", 3));
  EXPECT_EQ(state().selected_photo, photos[3].id);
  EXPECT_EQ(state().workspace.galleries[0].items.size(), 1u);
  click(ElementId("contact-item", 3), 2);
  EXPECT_EQ(state().workspace.galleries[0].items.back(), photos[3].id);
  hover(ElementId("contact-item", 0));
  click(ElementId("contact-preview", 0));
  ASSERT_TRUE(state().lightbox.has_value());
  EXPECT_EQ(state().lightbox->photo_ids.size(), 4u);
  EXPECT_EQ(state().lightbox->index, 0u);
}

TEST_F(ContactSheet, ArrowKeysKeepTheSelectedCellInViewWithItsRingOnPickedPhotosToo) {
  open();
  std::vector<scanner::PhotoRecord> photos = library_records(300, false);
  show_galleries({make_gallery("g1", "Kyoto", {})}, {"g1"}, "g1");
  change([&](StudioApp& me, StudioApp::Cx&) {
    me.photos = photos;
    me.workspace.folders = {scratch_ / "photos"};
    me.selected_photo = photos[0].id;
  });
  const QColor ring = ui::to_qcolor(pal::kTextSecondary);
  // The selected cell: inside the pane's view, drawn with its ring (its own
  // border, or, on a picked photo, the ring just outside its light outline).
  auto expect_selection_shown = [&](std::size_t index, const std::string& when) {
    const ElementId id("contact-item", static_cast<std::int64_t>(index));
    ASSERT_TRUE(exists(id)) << when;
    const ui::Rect cell = bounds(id), pane = bounds("contact-pane");
    EXPECT_GE(cell.y, pane.y) << when;
    EXPECT_LE(cell.bottom(), pane.bottom()) << when;
    const bool picked = exists(ElementId("contact-badge", static_cast<std::int64_t>(index)));
    const float ring_x = picked ? cell.x - 2.5f : cell.x + 0.5f;
    EXPECT_TRUE(ui_test::near_color(pixel({ring_x, cell.y + cell.height / 2}), ring)) << when << (picked ? " (picked)" : "");
  };

  for (int i = 0; i < 8; ++i) sim_->keystroke("right");
  expect_selection_shown(8, "right 8 times");
  for (int i = 1; i <= 30; ++i) {
    sim_->keystroke("down");
    sim_->keystroke("a");
    ASSERT_EQ(state().selected_photo, photos[8 + 3 * static_cast<std::size_t>(i)].id);
    expect_selection_shown(8 + 3 * static_cast<std::size_t>(i), "down and a, " + std::to_string(i) + " times");
  }
  EXPECT_EQ(state().status->text, "已加入「Kyoto」第 30 位");
  save_png("contact-sheet-key-selection");

  // Back up: the rows above come into view again, the ring still on.
  for (int i = 0; i < 25; ++i) sim_->keystroke("up");
  expect_selection_shown(23, "up 25 times");
  // A click selects without scrolling the sheet; the wheel then moves it
  // freely, and the next arrow shows the selection again.
  const float offset = window_->scroll_offset("contact-pane").y;
  click(ElementId("contact-item", 24));
  EXPECT_EQ(state().selected_photo, photos[24].id);
  EXPECT_EQ(window_->scroll_offset("contact-pane").y, offset);
  sim_->wheel(sim_->center_of("contact-pane"), {0, 3000});
  EXPECT_FALSE(exists(ElementId("contact-item", 24)));
  sim_->keystroke("left");
  expect_selection_shown(23, "left after the wheel");
}

TEST_F(ContactSheet, AFolderBeingScannedSaysSoUntilItsScanLands) {
  open();
  const std::filesystem::path trip = scratch_ / "trip";
  const std::filesystem::path gone = scratch_ / "gone";  // never made: its scan finds nothing
  std::filesystem::create_directories(trip);
  // One picker at a time: "+" again while it is open opens nothing.
  click("btn-add-folder");
  click("btn-add-folder");
  click("btn-contact-add-folder");
  ASSERT_EQ(cx_.platform().prompts.size(), 1u);
  ASSERT_TRUE(cx_.platform().answer_prompt(std::vector<std::filesystem::path>{trip}));
  cx_.dispatcher().run_main_only();
  EXPECT_EQ(text_of("contact-empty"), "正在扫描目录…");
  save_png("contact-sheet-scanning");

  // Another folder before the first scan lands: that scan is stale when it
  // does, and both folders still wait for the second. (The simulator's
  // clicks run every queued job: the studio is driven directly here.)
  auto without_scans = [&](const std::function<void(StudioApp&, StudioApp::Cx&)>& f) {
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& c) {
      f(me, c);
      c.notify();
    });
    cx_.dispatcher().run_main_only();
  };
  without_scans([&](StudioApp& me, StudioApp::Cx& c) { me.add_folders(*window_, c); });
  ASSERT_EQ(cx_.platform().prompts.size(), 2u);
  ASSERT_TRUE(cx_.platform().answer_prompt(std::vector<std::filesystem::path>{gone}));
  cx_.dispatcher().run_main_only();
  const std::vector<JobTicket> scans = state().jobs.tickets(JobKind::FolderScan);
  ASSERT_EQ(scans.size(), 2u);
  // The first scan lands late (the scans still queued stay queued).
  without_scans([&](StudioApp& me, StudioApp::Cx& c) { me.on_folders_scanned(scans[0], FolderScan{}, c); });
  EXPECT_EQ(text_of("contact-empty"), "正在扫描目录…");
  without_scans([](StudioApp& me, StudioApp::Cx&) { me.folder_filter.reset(); });
  EXPECT_EQ(text_of("contact-empty"), "正在扫描目录…") << "all folders, some still to come";

  cx_.dispatcher().run_until_parked();
  EXPECT_EQ(text_of("contact-empty"), "该目录暂无照片");
  change([&](StudioApp& me, StudioApp::Cx&) { me.folder_filter = gone; });
  EXPECT_EQ(text_of("contact-empty"), "该目录暂无照片") << "a folder that could not be read, scanned";
}

TEST_F(ContactSheet, FolderMenuChoosesTheFilterAndKeepsPressesInsideTheCard) {
  open();
  change([&](StudioApp& me, StudioApp::Cx&) {
    me.workspace.folders = {"/photos/trip", "/photos/一个非常非常非常长的目录名称用来测试省略号的显示效果"};
    me.folder_filter = std::filesystem::path("/photos/trip/");
    me.folder_menu_open = true;
    me.unreachable_folders = {me.workspace.folders[1]};
  });
  ASSERT_TRUE(exists("folder-menu"));
  const ui::Rect card = bounds("folder-menu");
  EXPECT_EQ(card.x, bounds("btn-folder-select").x + 2);
  EXPECT_EQ(card.y, 46);
  EXPECT_EQ(card.width, 230);
  EXPECT_EQ(text_of("folder-opt-all"), "全部目录");
  EXPECT_EQ(text_of(ElementId("folder-opt", 0)), "trip");
  // The current filter (compared as paths) is the highlighted row.
  EXPECT_EQ(background(ElementId("folder-opt", 0)), pal::kAccentTint);
  EXPECT_EQ(text_color("folder-opt-all"), pal::kTextSecondary);
  ui::Node& long_row = node(ElementId("folder-opt", 1));
  EXPECT_LE(long_row.bounds.width, 230 - 16 - 2);
  const std::string shown = ui_test::displayed_text(*window_, *long_row.children.front()->children.front());
  EXPECT_NE(shown.find("…"), std::string::npos) << shown;
  // The long folder cannot be read: the mark stays beside the cut name.
  EXPECT_FALSE(exists(ElementId("folder-opt-unreadable", 0)));
  ASSERT_TRUE(exists(ElementId("folder-opt-unreadable", 1)));
  EXPECT_EQ(text_of(ElementId("folder-opt-unreadable", 1)), "无法读取");
  EXPECT_LE(bounds(ElementId("folder-opt-unreadable", 1)).right(), long_row.bounds.right());
  EXPECT_GT(bounds(ElementId("folder-opt-unreadable", 1)).width, 0);
  EXPECT_EQ(background("btn-folder-select"), pal::kCard);
  EXPECT_EQ(text_of("contact-empty"), "该目录暂无照片");
  save_png("folder-menu");

  sim_->click({card.x + card.width - 4, card.bottom() - 3});
  EXPECT_TRUE(state().folder_menu_open);
  sim_->click({700, 500});
  EXPECT_FALSE(state().folder_menu_open);
  change([](StudioApp& me, StudioApp::Cx&) { me.folder_menu_open = true; });
  click("folder-opt-all");
  EXPECT_FALSE(state().folder_filter.has_value());
  EXPECT_FALSE(state().folder_menu_open);
}

}  // namespace
}  // namespace tovani::app::testing
