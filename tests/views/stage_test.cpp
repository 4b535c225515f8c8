// The stage: the canvas width, the no-gallery and empty-gallery states,
// tiles in justified rows with their labels and remove buttons, and drops.
#include "studio_fixture.hpp"
#include "ui/paint_util.hpp"
#include "views/palette.hpp"

namespace tovani::app::testing {
namespace {

using ui::ElementId;
namespace pal = views::palette;

class Stage : public StudioFixture {
 protected:
  void open_gallery_with(const std::vector<scanner::PhotoRecord>& photos, std::vector<std::string> items) {
    change([&](StudioApp& me, StudioApp::Cx&) { me.photos = photos; });
    show_galleries({make_gallery("g1", "Kyoto", std::move(items))}, {"g1"}, "g1");
  }
};

TEST_F(Stage, CanvasWidthFollowsTheWindowAndTheContactSheet) {
  open();
  open_gallery_with({}, {});
  EXPECT_EQ(bounds("stage-column").width, 840);  // 1280 - 360 - 80
  change([](StudioApp& me, StudioApp::Cx&) { me.contact_hidden = true; });
  EXPECT_EQ(bounds("stage-column").width, 960);  // 1200, lowered to 960
  change([](StudioApp& me, StudioApp::Cx&) { me.contact_hidden = false; });
  // The window keeps its least width, where the canvas is still wider than
  // its own least 320.
  window_->resize({700, 820});
  cx_.run_until_parked();
  const float least = window_->viewport_size().width;
  ASSERT_GT(least, 700);
  EXPECT_EQ(node("stage-column").style.width, ui::px(least - 360 - 80));
}

TEST_F(Stage, EmptyGalleryShowsTheDropZoneAndItsTexts) {
  open();
  auto photos = make_photos(2);
  // No items: the drop zone, with the inputs (an item whose photo is
  // missing shows as its tile, AMissingPhotoKeepsItsPlace...).
  open_gallery_with(photos, {});
  ASSERT_TRUE(exists("empty-dropzone"));
  EXPECT_TRUE(exists("stage-header"));
  EXPECT_EQ(text_of("empty-dropzone"), "从左侧选片台拖入照片，或双击照片开始编排画廊");
  EXPECT_EQ(node("empty-dropzone").style.border_style, ui::BorderStyle::Dashed);
  change([](StudioApp& me, StudioApp::Cx&) { me.contact_hidden = true; });
  EXPECT_EQ(text_of("empty-dropzone"), "左侧选片台已收起展开选片台");
  EXPECT_EQ(node("btn-empty-expand-contact").cursor, ui::Cursor::PointingHand);
  change([](StudioApp& me, StudioApp::Cx&) { me.contact_hidden = false; });

  // A photo dragged over the zone lights it up; dropping puts it first.
  sim_->drag_to(sim_->center_of(ElementId("contact-item", 0)), sim_->center_of("empty-dropzone"));
  window_->draw();
  EXPECT_EQ(background("empty-dropzone"), pal::kAccentTint);
  EXPECT_EQ(node("empty-dropzone").style.border_color, pal::kAccent);
  save_png("stage-drop-zone");
  sim_->mouse_up(sim_->center_of("empty-dropzone"));
  EXPECT_EQ(state().workspace.galleries[0].items.front(), photos[0].id);
}

TEST_F(Stage, TilesFillJustifiedRowsWithLabelsAndTools) {
  open();
  auto photos = make_photos(7);
  std::vector<std::string> items;
  for (const auto& p : photos) items.push_back(p.id);
  open_gallery_with(photos, items);
  ASSERT_TRUE(exists(ElementId("stage-photo", 6)));
  // Rows span the column exactly (840 px) with gaps of 16.
  const ui::Rect first = bounds(ElementId("stage-photo", 0));
  const ui::Rect column = bounds("stage-rows");
  EXPECT_EQ(column.width, 840);
  EXPECT_EQ(first.x, column.x);
  EXPECT_EQ(text_of(ElementId("stage-label", 4)), "05");
  EXPECT_EQ(node(ElementId("stage-overlay", 4)).style.opacity, 0);
  hover(ElementId("stage-photo", 4));
  EXPECT_EQ(node(ElementId("stage-overlay", 4)).style.opacity, 1);
  EXPECT_EQ(node(ElementId("stage-overlay", 3)).style.opacity, 0);
  const ui::Rect remove = bounds(ElementId("stage-remove", 4));
  const ui::Rect tile = bounds(ElementId("stage-photo", 4));
  EXPECT_EQ(remove.width, 22);
  EXPECT_NEAR(tile.right() - remove.right(), 8, 0.5);
  EXPECT_NEAR(remove.y - tile.y, 8, 0.5);
  hover(ElementId("stage-remove", 4));
  EXPECT_EQ(background(ElementId("stage-remove", 4)), pal::kDanger);
  save_png("stage-rows");

  // Remove the fifth photo; the lightbox does not open.
  click(ElementId("stage-remove", 4));
  EXPECT_EQ(state().workspace.galleries[0].items.size(), 6u);
  EXPECT_EQ(std::find(state().workspace.galleries[0].items.begin(), state().workspace.galleries[0].items.end(), photos[4].id),
            state().workspace.galleries[0].items.end());
  EXPECT_FALSE(state().lightbox.has_value());
}

// An item whose photo is not on the disk keeps its place on the stage as a
// neutral tile that says so; it opens nothing and is removed like any tile.
TEST_F(Stage, AMissingPhotoKeepsItsPlaceAsATileThatCanBeRemoved) {
  open();
  auto photos = make_photos(3);
  open_gallery_with(photos, {photos[0].id, "gone", photos[1].id});
  ASSERT_TRUE(exists(ElementId("stage-missing", 1)));
  EXPECT_FALSE(exists(ElementId("stage-missing", 0)));
  EXPECT_EQ(text_of(ElementId("stage-missing", 1)), "照片不在磁盘上");
  EXPECT_EQ(text_of(ElementId("stage-label", 2)), "03") << "the tiles after it keep their places";
  save_png("stage-missing-photo");
  // Its look in the frame: the canvas tone inside, a border in the
  // placeholder tone, the text in the muted stage tone, nothing of a photo.
  const ui::Rect tile = bounds(ElementId("stage-photo", 1));
  EXPECT_TRUE(ui_test::near_color(pixel({tile.x + 6, tile.bottom() - 6}), ui::to_qcolor(pal::kStageCanvas)));
  EXPECT_TRUE(ui_test::near_color(pixel({tile.x + 0.5f, tile.y + tile.height / 2}),
                                  ui::to_qcolor(pal::kStagePlaceholder), 12) ||
              ui_test::near_color(pixel({tile.x + 0.5f, tile.y + tile.height / 2 + 4}),
                                  ui::to_qcolor(pal::kStagePlaceholder), 12))
      << "a dashed border";
  int text_pixels = 0;
  for (float x = tile.x + 2; x < tile.right() - 2; x += 1) {
    if (pixel({x, tile.y + tile.height / 2}).lightness() < 150) ++text_pixels;
  }
  EXPECT_GT(text_pixels, 5) << "its words are drawn in the middle";

  // The lightbox steps through the photos only.
  click(ElementId("stage-photo", 2));
  ASSERT_TRUE(state().lightbox.has_value());
  EXPECT_EQ(state().lightbox->photo_ids, (std::vector<std::string>{photos[0].id, photos[1].id}));
  EXPECT_EQ(state().lightbox->index, 1u);
  change([](StudioApp& me, StudioApp::Cx&) { me.lightbox.reset(); });
  click(ElementId("stage-photo", 1));
  EXPECT_FALSE(state().lightbox.has_value()) << "nothing to open";

  hover(ElementId("stage-photo", 1));
  click(ElementId("stage-remove", 1));
  EXPECT_EQ(state().workspace.galleries[0].items, (std::vector<std::string>{photos[0].id, photos[1].id}));
  EXPECT_FALSE(exists(ElementId("stage-missing", 1)));
  EXPECT_EQ(text_of(ElementId("stage-label", 1)), "02");
}

TEST_F(Stage, PhotosWithoutPreviewShowTheirNameAndAHundredthLabelReads100) {
  open();
  auto photos = make_photos(101, false);
  std::vector<std::string> items;
  for (const auto& p : photos) items.push_back(p.id);
  open_gallery_with(photos, items);
  EXPECT_EQ(text_of(ElementId("stage-name-box", 0)), "photo-0");
  EXPECT_EQ(background(ElementId("stage-name-box", 0)), pal::kStageCanvas);
  // The last rows are built once they are scrolled into view.
  window_->set_scroll_offset("studio-canvas", {0, 1e6f});
  cx_.run_until_parked();
  EXPECT_EQ(text_of(ElementId("stage-label", 99)), "100");
  EXPECT_EQ(text_of(ElementId("stage-label", 100)), "101");
}

TEST_F(Stage, DragOverATileMarksItsLeftEdgeOnly) {
  open();
  auto photos = make_photos(4);
  open_gallery_with(photos, {photos[0].id, photos[1].id, photos[2].id});
  // The photo fills its tile; the insertion bar is drawn over it. The
  // fixture photos are grey away from their red top-left corner.
  const QColor accent = ui::to_qcolor(pal::kAccent);
  auto left_edge = [&](int n, float inset) {
    const ui::Rect tile = bounds(ElementId("stage-photo", n));
    return pixel({tile.x + inset, tile.y + tile.height * 0.75f});
  };
  EXPECT_FALSE(ui_test::near_color(left_edge(2, 1), accent, 40)) << "no bar before a drag";
  sim_->drag_to(sim_->center_of(ElementId("contact-item", 3)), sim_->center_of(ElementId("stage-photo", 2)));
  window_->draw();
  save_png("stage-insertion-bar");
  EXPECT_TRUE(ui_test::near_color(left_edge(2, 0.5f), accent)) << "the bar lies over the photo's left edge";
  EXPECT_TRUE(ui_test::near_color(left_edge(2, 1.5f), accent)) << "2 px wide";
  EXPECT_FALSE(ui_test::near_color(left_edge(2, 3), accent, 40)) << "the photo shows right of the bar";
  const ui::Rect over = bounds(ElementId("stage-photo", 2));
  EXPECT_FALSE(ui_test::near_color(pixel({over.right() - 1, over.y + over.height * 0.75f}), accent, 40))
      << "its left edge only";
  EXPECT_FALSE(ui_test::near_color(left_edge(1, 0.5f), accent, 40)) << "only the tile under the pointer";
  sim_->mouse_up(sim_->center_of(ElementId("stage-photo", 2)));
  EXPECT_EQ(state().workspace.galleries[0].items,
            (std::vector<std::string>{photos[0].id, photos[1].id, photos[3].id, photos[2].id}));
  // Below the rows: to the end.
  sim_->drag_to(sim_->center_of(ElementId("stage-photo", 0)), {800, 700});
  sim_->mouse_up({800, 700});
  EXPECT_EQ(state().workspace.galleries[0].items.back(), photos[0].id);
}

TEST_F(Stage, NoGalleryInvitesToOpenOrCreateOne) {
  open();
  EXPECT_FALSE(exists("stage-column"));
  EXPECT_EQ(node("btn-empty-open-lib").style.border_color, pal::kPaperBorder);
  EXPECT_EQ(background("btn-empty-new-gal"), pal::kStageText);
  hover("btn-empty-new-gal");
  EXPECT_FLOAT_EQ(node("btn-empty-new-gal").style.opacity, 0.9f);
  click("btn-empty-new-gal");
  ASSERT_EQ(state().workspace.galleries.size(), 1u);
  EXPECT_TRUE(exists("stage-column"));
}

}  // namespace
}  // namespace tovani::app::testing
