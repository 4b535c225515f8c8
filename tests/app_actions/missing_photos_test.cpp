// Photos gone from the disk are never a dead end. A gallery item whose photo
// the scan did not find keeps its place on the stage as a placeholder that
// can be removed; once the missing items are removed, the gallery publishes
// unchanged and its link is handed out. A publish waits only while a missing
// photo may lie in a folder that cannot be read now: the one it was last
// seen under, or, for a photo this run of the studio never saw, any such
// folder. The message names the gallery and the folders and says how to go
// on.
//
// Choosing an expiry marks the gallery changed even when it is the same
// choice: a publish counts the span from its press, so a running link gets
// a new end.
#include <filesystem>

#include "scanner/folder_scanner.hpp"
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;
using Cx = StudioApp::Cx;

constexpr float kStageWidth = 840;
constexpr const char* kLink = "https://kestrova-gallery.tester.workers.dev/g/g1/";

// "Trip" (g1) shows trip-0, trip-1 and city-2 and is online; the library
// lists a drive that is not plugged in (first, so that it is the first
// folder that cannot be read), then the folders "trip" and "city".
class MissingPhotos : public StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    trip_ = photo_folder("trip", 2);
    city_ = photo_folder("city", 3);
    drive_ = scratch_ / "drive" / "2024";
    model::WorkspaceState ws;
    ws.folders = {drive_, trip_, city_};
    ws.galleries = {gallery(
        "g1", "Trip",
        {scanner::photo_id(trip_, "trip-0"), scanner::photo_id(trip_, "trip-1"), scanner::photo_id(city_, "city-2")})};
    ws.galleries[0].visibility = model::Visibility::Public;
    ws.open_tab_ids = {"g1"};
    ws.active_gallery_id = "g1";
    write_workspace(ws);
    tokens_->token = "test-token";
  }

  const model::Gallery& g1() { return *state().gallery_by_id("g1"); }
  void publish() {
    with([](StudioApp& me, Cx& cx) { me.publish_gallery(cx); });
    settle();
  }
  std::optional<std::string> share_link() {
    cx_.platform().clipboard.reset();
    with([](StudioApp& me, Cx& cx) { me.copy_share_link(cx); });
    return cx_.platform().clipboard;
  }
  // The placeholder tiles the stage shows, by tile position.
  std::vector<std::size_t> placeholders() {
    std::vector<std::size_t> tiles;
    const auto& stage = *state().stage_layout(kStageWidth).stage;
    for (std::size_t i = 0; i < stage.size(); ++i) {
      if (stage[i] == kMissingPhoto) tiles.push_back(i);
    }
    return tiles;
  }
  // Removes every placeholder as its tile's remove button does.
  void remove_placeholders() {
    while (!placeholders().empty()) {
      const std::size_t tile = placeholders().front();
      with([&](StudioApp& me, Cx& cx) {
        const StageItem item = me.stage_item(me.stage_layout(kStageWidth), tile, cx);
        ASSERT_TRUE(item.missing);
        me.on_click_remove_from_gallery(item.item_position, ui::ClickEvent{}, *window_, cx);
      });
    }
  }
  void restart() {
    cx_.app().close_window(window_);
    studio_ = {};
    settle();
    start();
  }

  fs::path trip_;
  fs::path city_;
  fs::path drive_;
};

TEST_F(MissingPhotos, AreShownHoldOnlyWhereTheyMayBeAndCanBeRemoved) {
  struct Order {
    const char* name;
    std::function<void()> lose;
    // The press that follows the loss waits, naming these folders.
    std::optional<std::string> held_for;
    // The folders the library marks as unreadable.
    std::vector<const fs::path*> unreadable;
    std::size_t assets_left;  // the photos online once the placeholders are removed
  };
  const Order orders[] = {
      {"a photo deleted from a folder that is read, an unrelated drive unplugged",
       [this] {
         fs::remove(trip_ / "trip-1.jpg");
         with([](StudioApp& me, Cx& cx) { me.rescan_folders(cx); });
         settle();
       },
       std::nullopt,
       {&drive_},
       2},
      {"the folder of a photo moved away",
       [this] {
         fs::rename(city_, scratch_ / "city-moved");
         with([](StudioApp& me, Cx& cx) { me.rescan_folders(cx); });
         settle();
       },
       city_.string(),
       {&drive_, &city_},
       2},
      // After a start the studio does not know where a photo it never saw
      // was: any folder that cannot be read may hold it.
      {"a photo deleted, then the studio started again",
       [this] {
         fs::remove(trip_ / "trip-1.jpg");
         restart();
       },
       drive_.string(),
       {&drive_},
       2},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    start();
    publish();
    ASSERT_FALSE(g1().dirty);
    ASSERT_EQ(share_link(), kLink);
    ASSERT_EQ(served().assets, 3u);

    order.lose();
    // The stage shows the missing photo in its place; the library marks the
    // folders that cannot be read, and only those.
    ASSERT_EQ(placeholders().size(), 1u);
    for (const fs::path* folder : {&drive_, &trip_, &city_}) {
      EXPECT_EQ(state().folder_unreachable(*folder), std::ranges::count(order.unreadable, folder) > 0) << *folder;
    }

    if (order.held_for) {
      with([](StudioApp& me, Cx& cx) { me.publish_gallery(cx); });
      EXPECT_EQ(status_text(), "无法读取「Trip」的照片目录「" + *order.held_for +
                                   "」，请接好或移除该目录，或从画廊移出不在磁盘上的照片后再发布");
      EXPECT_FALSE(state().jobs.running(app::HostingJob::Deploy));
      settle();
      EXPECT_EQ(served().assets, 3u) << "nothing taken off the site";
    } else {
      // Nothing can bring the photo back: the publish goes, shows the page
      // without it, and leaves the gallery changed.
      publish();
      ASSERT_TRUE(status_text());
      EXPECT_TRUE(status_text()->starts_with("已发布「Trip」（上传 ")) << *status_text();
      EXPECT_NE(status_text()->find("；「Trip」缺少 1 张照片（已标为有未发布改动）"), std::string::npos)
          << *status_text();
      EXPECT_TRUE(g1().dirty);
      EXPECT_TRUE(saved_workspace()->galleries.at(0).dirty);
      EXPECT_FALSE(share_link()) << "the page lacks a photo the stage shows";
      EXPECT_EQ(served().assets, 2u);
    }

    remove_placeholders();
    EXPECT_EQ(g1().items.size(), 2u);
    EXPECT_TRUE(placeholders().empty());
    publish();
    ASSERT_TRUE(status_text());
    EXPECT_TRUE(status_text()->starts_with("已发布「Trip」（上传 ")) << *status_text();
    EXPECT_EQ(status_text()->find("缺少"), std::string::npos) << *status_text();
    EXPECT_FALSE(g1().dirty);
    EXPECT_EQ(share_link(), kLink);
    EXPECT_EQ(saved_workspace()->galleries.at(0).items.size(), 2u);
    EXPECT_FALSE(saved_workspace()->galleries.at(0).dirty);
    EXPECT_EQ(served().pages, std::vector<std::string>{"g1"});
    EXPECT_EQ(served().assets, order.assets_left);

    // A restarted studio shows the same.
    restart();
    EXPECT_TRUE(placeholders().empty());
    EXPECT_EQ(state().stage_layout(kStageWidth).stage->size(), 2u);
    EXPECT_FALSE(g1().dirty);
    EXPECT_EQ(share_link(), kLink);
    EXPECT_TRUE(state().folder_unreachable(drive_));

    cx_.app().close_window(window_);
    studio_ = {};
    fs::remove_all(scratch_ / "city-moved");
    fs::remove_all(trip_);
    fs::remove_all(city_);
    SetUp();
  }
}

TEST_F(MissingPhotos, ChoosingTheSameExpiryAgainGivesARunningLinkANewEnd) {
  start();
  with([](StudioApp& me, Cx& cx) {
    me.set_visibility(model::Visibility::Unlisted, cx);
    me.set_expiry(model::Expiry::SevenDays, cx);
  });
  const std::uint64_t first_press = now_seconds();
  publish();
  ASSERT_EQ(g1().expires_at_epoch, first_press + 604800);
  ASSERT_FALSE(g1().dirty);
  ASSERT_EQ(share_link(), kLink);
  EXPECT_NE(served().module.find(std::to_string((first_press + 604800) * 1000)), std::string::npos);

  cx_.dispatcher().test_clock().advance(std::chrono::hours(72));
  with([this](StudioApp& me, Cx& cx) {
    me.on_click_expiry_option(model::Expiry::SevenDays, ui::ClickEvent{}, *window_, cx);
  });
  EXPECT_TRUE(g1().dirty) << "the same choice asks for a publish";
  EXPECT_TRUE(saved_workspace()->galleries.at(0).dirty);
  EXPECT_FALSE(share_link());

  const std::uint64_t second_press = now_seconds();
  ASSERT_GT(second_press, first_press);
  publish();
  EXPECT_EQ(g1().expires_at_epoch, second_press + 604800);
  EXPECT_FALSE(g1().dirty);
  EXPECT_EQ(share_link(), kLink);
  EXPECT_EQ(saved_workspace()->galleries.at(0).expires_at_epoch, second_press + 604800);
  EXPECT_NE(served().module.find(std::to_string((second_press + 604800) * 1000)), std::string::npos);
  EXPECT_EQ(served().module.find(std::to_string((first_press + 604800) * 1000)), std::string::npos);

  restart();
  EXPECT_EQ(g1().expires_at_epoch, second_press + 604800);
  EXPECT_FALSE(g1().dirty);
  EXPECT_EQ(share_link(), kLink);
}

}  // namespace
}  // namespace tovani::app::testing
