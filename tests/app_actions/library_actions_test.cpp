// Folders, scans, previews and the preview cache of the studio.
#include <limits>

#include "fixtures/bytes.hpp"
#include "fixtures/pictures.hpp"
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;

// Adds a start helper for tests that need folders listed before start-up.
class LibraryActions : public StudioTest {
 protected:
  // A workspace that lists `folders`, and the studio started on it.
  void start_with_folders(std::vector<fs::path> folders) {
    // Writes the workspace, then starts and settles, so the folders are already scanned when this
    // returns.
    model::WorkspaceState ws;
    ws.folders = std::move(folders);
    write_workspace(ws);
    start();
  }
};

// Of four chosen paths, only two are new folders: "known/" is a folder already listed, and trip
// appears twice.
TEST_F(LibraryActions, ChoosingFoldersAddsTheNewOnesFiltersToTheFirstAndScansOnce) {
  const fs::path known = photo_folder("known", 1);
  const fs::path trip = photo_folder("trip", 2);
  const fs::path city = photo_folder("city", 3);
  start_with_folders({known});
  ASSERT_EQ(state().photos.size(), 1u);

  click(
      [](StudioApp& me, const ui::ClickEvent& e, ui::Window& w, StudioApp::Cx& c) { me.on_click_add_folder(e, w, c); });
  ASSERT_EQ(cx_.platform().prompts.size(), 1u);
  const ui::PathPrompt& prompt = cx_.platform().prompts[0];
  // The prompt asks only for directories and allows several at once.
  EXPECT_TRUE(prompt.directories);
  EXPECT_FALSE(prompt.files);
  EXPECT_TRUE(prompt.multiple);
  EXPECT_EQ(prompt.prompt, "选择本地照片目录");

  // The known folder with a trailing separator and a folder chosen twice
  // count once each.
  cx_.platform().answer_prompt(std::vector<fs::path>{known.string() + "/", trip, city, trip});
  // Two new folders: trip and city; known (with its trailing slash) and the second trip are not
  // counted again.
  EXPECT_EQ(status_text(), "已载入 2 个照片目录");
  // The filter moves to the first new folder in chosen order.
  EXPECT_EQ(state().folder_filter, trip);
  // One scan covers both new folders.
  EXPECT_EQ(pending_jobs(), 1u) << "one scan";

  settle();
  // 1 + 2 + 3 photos from the three folders.
  EXPECT_EQ(state().photos.size(), 6u);
  auto saved = saved_workspace();
  ASSERT_TRUE(saved);
  // The folder already listed stays first; new folders follow in the order they were chosen.
  EXPECT_EQ(saved->folders, (std::vector<fs::path>{known, trip, city}));
}

TEST_F(LibraryActions, ChoosingOnlyKnownFoldersOrCancellingChangesNothing) {
  const fs::path known = photo_folder("known", 1);
  start();
  // Adds the folder after an empty start, so the studio has both a status and a saved workspace to
  // compare against.
  with([&](StudioApp& me, StudioApp::Cx& c) { me.on_folders_chosen({known}, c); });
  settle();
  ASSERT_EQ(status_text(), "已载入 1 个照片目录");
  // Keeps the status sequence number and the file's write time, so any new message or save would
  // show.
  const auto seq = state().status->seq;
  const auto before = fs::last_write_time(workspace_file());

  with([&](StudioApp& me, StudioApp::Cx& c) { me.add_folders(*window_, c); });
  // `known / ""` is the same folder with a trailing separator.
  cx_.platform().answer_prompt(std::vector<fs::path>{known / ""});
  // A known folder alone starts no scan.
  EXPECT_EQ(pending_jobs(), 0u);
  with([&](StudioApp& me, StudioApp::Cx& c) { me.add_folders(*window_, c); });
  // A cancelled prompt answers with no paths.
  cx_.platform().answer_prompt(std::nullopt);
  settle();
  // The same sequence number means no new status was set, not even one with the same text.
  EXPECT_EQ(state().status->seq, seq) << "nothing shown";
  EXPECT_EQ(fs::last_write_time(workspace_file()), before) << "nothing saved";
  EXPECT_EQ(state().workspace.folders.size(), 1u);
}

// Adding folders closes every overlay but the settings card.
TEST_F(LibraryActions, AddingFoldersClosesTheOverlays) {
  start();
  with([](StudioApp& me, StudioApp::Cx&) {
    me.open_popover = OpenPopover::Publish;
    me.folder_menu_open = true;
    me.pending_delete_id = "g1";
    me.unpublish_confirm = true;
    me.settings_open = true;
  });
  with([&](StudioApp& me, StudioApp::Cx& c) { me.add_folders(*window_, c); });
  EXPECT_EQ(state().open_popover, OpenPopover::None);
  EXPECT_FALSE(state().folder_menu_open);
  EXPECT_FALSE(state().pending_delete_id);
  EXPECT_FALSE(state().unpublish_confirm);
  EXPECT_TRUE(state().settings_open) << "the settings card is not an overlay of the reset";
}

// The filter clears only when the removed folder is the filtered one, even when written with a
// trailing separator.
TEST_F(LibraryActions, RemovingAFolderClearsOnlyItsOwnFilter) {
  const fs::path a = photo_folder("a", 1);
  const fs::path b = photo_folder("b", 2);
  start_with_folders({a, b});
  ASSERT_EQ(state().photos.size(), 3u);

  struct Case {
    fs::path filter;
    fs::path removed;
    std::optional<fs::path> filter_after;
  };
  // Case 1: filter b, remove a, so the filter stays b. Case 2: filter b, remove "b/", so the
  // filter clears.
  for (const Case& c : {Case{b, a, b}, Case{b, b.string() + "/", std::nullopt}}) {
    with([&](StudioApp& me, StudioApp::Cx&) { me.folder_filter = c.filter; });
    click([&](StudioApp& me, const ui::ClickEvent& e, ui::Window& w, StudioApp::Cx& cx) {
      me.on_click_remove_folder(c.removed, e, w, cx);
    });
    EXPECT_EQ(status_text(), "已移除目录");
    EXPECT_EQ(state().folder_filter, c.filter_after) << c.removed;
    EXPECT_EQ(pending_jobs(), 1u);
    // Photos of a removed folder stay until its scan ends: 3 after removing a, then 2 after
    // removing b.
    EXPECT_EQ(state().photos.size(), c.removed == a ? 3u : 2u) << "photos stay until the scan ends";
    settle();
  }
  // Both folders are gone from memory, the photo list and the saved workspace.
  EXPECT_TRUE(state().workspace.folders.empty());
  EXPECT_TRUE(state().photos.empty());
  EXPECT_TRUE(saved_workspace()->folders.empty());
}

// The selection stays on a photo only while a scan still finds that photo.
TEST_F(LibraryActions, AScanKeepsTheSelectionWhileItsPhotoRemains) {
  const fs::path a = photo_folder("a", 2);
  const fs::path b = photo_folder("b", 1);
  start_with_folders({a, b});
  ASSERT_EQ(state().photos.size(), 3u);
  // With nothing selected, start-up selects the first photo.
  EXPECT_EQ(state().selected_photo, state().photos.front().id) << "the first photo when none was selected";

  // Photos come in folder order, so the last one is b's only photo.
  const std::string in_b = state().photos.back().id;
  with([&](StudioApp& me, StudioApp::Cx& c) {
    me.selected_photo = in_b;
    // Failure markers are cleared by a rescan; pending ones are not.
    me.small_failed.insert("x");
    me.large_failed.insert("y");
    me.small_pending.insert("p");
    me.rescan_folders(c);
  });
  settle();
  EXPECT_EQ(state().selected_photo, in_b);
  EXPECT_TRUE(state().small_failed.empty());
  EXPECT_TRUE(state().large_failed.empty());
  EXPECT_TRUE(state().small_pending.contains("p")) << "pending generations are not touched";

  // Removing b drops the selected photo, so the selection moves to the first remaining photo.
  with([&](StudioApp& me, StudioApp::Cx& c) { me.remove_folder(b, c); });
  settle();
  ASSERT_EQ(state().photos.size(), 2u);
  EXPECT_EQ(state().selected_photo, state().photos.front().id) << "the removed photo gives way to the first";

  // With no photos left, there is no selection.
  with([&](StudioApp& me, StudioApp::Cx& c) { me.remove_folder(a, c); });
  settle();
  EXPECT_FALSE(state().selected_photo);
}

// Each id and size is generated at most once at a time; a path is returned only once its file is
// ready.
TEST_F(LibraryActions, APreviewIsGeneratedOncePerSizeAndHandedOutWhenReady) {
  const fs::path folder = photo_folder("p", 1);
  start_with_folders({folder});
  const std::string id = state().photos.at(0).id;

  // Returns the path when a preview of that size is ready and nothing otherwise; asking when
  // nothing is ready queues a generation.
  auto ask = [&](bool large) {
    return with([&](StudioApp& me, StudioApp::Cx& c) { return me.preview_path(id, large, c); });
  };
  // The second small ask finds a generation already pending and queues nothing more; the large ask
  // queues its own.
  EXPECT_FALSE(ask(false));
  EXPECT_FALSE(ask(false));
  EXPECT_FALSE(ask(true));
  EXPECT_EQ(pending_jobs(), 2u) << "one thumbnail and one large preview";
  // An unknown id returns nothing and queues no job.
  EXPECT_FALSE(with([](StudioApp& me, StudioApp::Cx& c) { return me.preview_path("no-such-photo", false, c); }));
  EXPECT_EQ(pending_jobs(), 2u);

  // Each finished generation measures the cache again.
  cx_.dispatcher().run_background_only();
  // Runs the completions and the cache measurements they start until nothing is left.
  cx_.dispatcher().run_until_parked();
  auto small = ask(false);
  auto large = ask(true);
  ASSERT_TRUE(small);
  ASSERT_TRUE(large);
  EXPECT_NE(*small, *large);
  EXPECT_TRUE(fs::exists(*small));
  EXPECT_TRUE(state().small_pending.empty());
  // Usage equals the two files' sizes, so the last measurement counted both previews.
  EXPECT_EQ(state().cache_usage_bytes, fs::file_size(*small) + fs::file_size(*large));
  EXPECT_EQ(pending_jobs(), 0u);
}

// A failed preview is remembered and not retried; a rescan clears that memory.
TEST_F(LibraryActions, AFailedPreviewIsNotTriedAgainUntilTheNextScan) {
  const fs::path folder = scratch_ / "broken";
  fs::create_directories(folder);
  // The file has a .jpg name but not JPEG content, so generation fails.
  fixtures::write_file(folder / "broken.jpg", "not a jpeg at all");
  start_with_folders({folder});
  ASSERT_EQ(state().photos.size(), 1u);
  const std::string id = state().photos[0].id;
  auto ask = [&] { return with([&](StudioApp& me, StudioApp::Cx& c) { return me.preview_path(id, false, c); }); };

  EXPECT_FALSE(ask());
  settle();
  EXPECT_TRUE(state().small_failed.contains(id));
  EXPECT_FALSE(state().status) << "a failed preview is silent";
  // While the failure is remembered, asks return nothing and queue no job.
  EXPECT_FALSE(ask());
  EXPECT_FALSE(ask());
  EXPECT_EQ(pending_jobs(), 0u);

  // The file is mended; the next scan lets the studio try again.
  fixtures::write_jpeg(folder / "broken.jpg", 40, 30);
  // The rescan clears the failure record, so the mended file can be tried.
  with([](StudioApp& me, StudioApp::Cx& c) { me.rescan_folders(c); });
  settle();
  // The first ask after the rescan queues a generation; the path comes back after it settles.
  EXPECT_FALSE(ask());
  EXPECT_EQ(pending_jobs(), 1u);
  settle();
  EXPECT_TRUE(ask());
}

// Each cap is shown, set on the cache, saved, and followed by a new measurement.
TEST_F(LibraryActions, TheCacheCapIsStoredAppliedAndAnnounced) {
  const fs::path folder = photo_folder("p", 2);
  start_with_folders({folder});
  const std::vector<scanner::PhotoRecord> photos = state().photos;
  for (const auto& photo : photos) {
    with([&](StudioApp& me, StudioApp::Cx& c) { me.preview_path(photo.id, false, c); });
  }
  settle();
  ASSERT_GT(state().cache_usage_bytes, 0u);

  struct Case {
    std::uint64_t gb;
    std::uint64_t cap_bytes;
    const char* message;
  };
  // 10 GB is 10 << 30 bytes. 2^34 GB would be 2^64 bytes, which does not fit, so the cap becomes
  // the largest uint64. 0 GB gives a cap of 0.
  const Case cases[] = {
      {10, 10ull << 30, "已将缓存上限设为 10 GB"},
      {std::uint64_t{1} << 34, std::numeric_limits<std::uint64_t>::max(), "已将缓存上限设为 17179869184 GB"},
      // A cap of nothing evicts every preview at once.
      {0, 0, "已将缓存上限设为 0 GB"},
  };
  for (const Case& c : cases) {
    click([&](StudioApp& me, const ui::ClickEvent& e, ui::Window& w, StudioApp::Cx& cx) {
      me.on_click_cache_cap(c.gb, e, w, cx);
    });
    EXPECT_EQ(status_text(), c.message);
    EXPECT_EQ(state().preview_cache.cap_bytes, c.cap_bytes);
    EXPECT_EQ(state().workspace.cache_cap_gb, c.gb);
    // Each cap change starts one new measurement of the cache.
    EXPECT_EQ(pending_jobs(), 1u) << "a new measurement";
    settle();
    EXPECT_EQ(saved_workspace()->cache_cap_gb, c.gb);
  }
  // After the cap of 0 the cache holds nothing.
  EXPECT_EQ(state().cache_usage_bytes, 0u);
}

TEST_F(LibraryActions, ClearingForgetsEveryPreviewButOnlyWhenThereIsSomething) {
  const fs::path folder = photo_folder("p", 1);
  start_with_folders({folder});
  const std::string id = state().photos[0].id;
  // No preview has been asked for yet, so usage is 0.
  ASSERT_EQ(state().cache_usage_bytes, 0u);

  with([](StudioApp& me, StudioApp::Cx& c) { me.clear_preview_cache(c); });
  // With usage 0 the clear shows nothing.
  EXPECT_FALSE(state().status) << "nothing to clear";

  with([&](StudioApp& me, StudioApp::Cx& c) { me.preview_path(id, true, c); });
  settle();
  const auto large = state().large_previews.at(id);
  // A failure marker, to show that clearing forgets failures as well.
  with([&](StudioApp& me, StudioApp::Cx&) { me.small_failed.insert(id); });
  click([](StudioApp& me, const ui::ClickEvent& e, ui::Window& w, StudioApp::Cx& c) {
    me.on_click_clear_cache(e, w, c);
  });
  // The files go on the background executor: until that lands, the
  // window shows what it had.
  EXPECT_TRUE(fs::exists(large));
  // No message until the background clear lands.
  EXPECT_FALSE(state().status);
  EXPECT_EQ(state().large_previews.at(id), large);
  settle();
  EXPECT_EQ(status_text(), "已清理大图预览缓存");
  EXPECT_TRUE(state().large_previews.empty());
  EXPECT_TRUE(state().small_failed.empty());
  EXPECT_EQ(state().cache_usage_bytes, 0u);
  EXPECT_FALSE(fs::exists(large));
  // Asked again, the preview is made again.
  EXPECT_FALSE(with([&](StudioApp& me, StudioApp::Cx& c) { return me.preview_path(id, true, c); }));
  // Asking again after the clear queues one new generation.
  EXPECT_EQ(pending_jobs(), 1u);
}

// A clear runs one at a time off the main thread; what it meets when it
// lands: a clear asked again meanwhile starts nothing, a folder that could
// no longer be listed leaves every ready preview and says nothing.
TEST_F(LibraryActions, AClearRunsInTheBackgroundOnceAndAFailedOneChangesNothingButSaysWhy) {
  // Two photos, but only the first gets a preview.
  const fs::path folder = photo_folder("p", 2);
  start_with_folders({folder});
  const std::string a = state().photos[0].id;
  with([&](StudioApp& me, StudioApp::Cx& c) { me.preview_path(a, false, c); });
  settle();
  ASSERT_GT(state().cache_usage_bytes, 0u);
  const fs::path thumbnail = state().small_previews.at(a);

  with([](StudioApp& me, StudioApp::Cx& c) { me.clear_preview_cache(c); });
  with([](StudioApp& me, StudioApp::Cx& c) { me.clear_preview_cache(c); });
  // The second clear, asked while the first waits, adds no job.
  EXPECT_EQ(pending_jobs(), 1u) << "one clear";
  settle();
  EXPECT_EQ(status_text(), "已清理大图预览缓存");
  // The clear deleted the thumbnail file from disk.
  EXPECT_FALSE(fs::exists(thumbnail));

  // Made again; then the folder turns into a file before the clear runs.
  with([&](StudioApp& me, StudioApp::Cx& c) { me.preview_path(a, false, c); });
  settle();
  const std::uint64_t usage = state().cache_usage_bytes;
  ASSERT_GT(usage, 0u);
  // Cleared so that any status after settling can only come from the next clear.
  with([](StudioApp& me, StudioApp::Cx&) { me.status.reset(); });
  with([](StudioApp& me, StudioApp::Cx& c) { me.clear_preview_cache(c); });
  // The cache folder is replaced by a file after the clear is queued but before it runs.
  const fs::path cache_dir = state().preview_cache.dir;
  fs::rename(cache_dir, cache_dir.string() + ".moved");
  fixtures::write_file(cache_dir, "not a folder");
  settle();
  // The failure message starts with a fixed prefix and the cause, here that the cache folder
  // cannot be used.
  EXPECT_TRUE(status_text().value_or("").starts_with("未能清理预览缓存：cannot use the cache folder"))
      << status_text().value_or("(none)");
  // A failed clear leaves the preview map and the measured usage as they were.
  EXPECT_TRUE(state().small_previews.contains(a));
  EXPECT_EQ(state().cache_usage_bytes, usage);
  // A later clear is not held back by the failed one.
  fs::remove(cache_dir);
  fs::rename(cache_dir.string() + ".moved", cache_dir);
  with([](StudioApp& me, StudioApp::Cx& c) { me.clear_preview_cache(c); });
  // The failed clear released its slot, so this one starts.
  EXPECT_EQ(pending_jobs(), 1u);
  settle();
  EXPECT_EQ(status_text(), "已清理大图预览缓存");
  EXPECT_TRUE(state().small_previews.empty());
}

// A ready preview is kept by photo id across a rescan, even when the file behind that id changes.
TEST_F(LibraryActions, AReadyPathOutlivesARescanOfAReplacedFile) {
  const fs::path folder = photo_folder("p", 1);
  start_with_folders({folder});
  const std::string id = state().photos[0].id;
  with([&](StudioApp& me, StudioApp::Cx& c) { me.preview_path(id, false, c); });
  settle();
  const auto first = state().small_previews.at(id);

  // Overwrites the photo with new contents and size, keeping its name.
  fixtures::write_jpeg(folder / "p-0.jpg", 90, 60);
  with([](StudioApp& me, StudioApp::Cx& c) { me.rescan_folders(c); });
  settle();
  // The path from before is still returned, and no new generation is queued.
  EXPECT_EQ(with([&](StudioApp& me, StudioApp::Cx& c) { return me.preview_path(id, false, c); }), first);
  EXPECT_EQ(pending_jobs(), 0u);
}

}  // namespace
}  // namespace tovani::app::testing

namespace tovani::app::testing {
namespace {

// A walk of a mount that stopped answering never ends, and each folder
// added or removed asks for a scan: scans never take the last worker, and
// of those asked for beyond, only the newest runs, once a scan ends.
TEST_F(LibraryActions, ScansLeaveAWorkerFreeAndTheNewestWaitingOneRuns) {
  // Three photos in two folders, scanned at start-up.
  const fs::path a = photo_folder("a", 2);
  const fs::path b = photo_folder("b", 1);
  start_with_folders({a, b});
  ASSERT_EQ(state().photos.size(), 3u);
  // Start-up left nothing on the background executor.
  ASSERT_EQ(cx_.dispatcher().pending_background(), 0u);

  // At least two workers are needed, so that one can be left free.
  const unsigned workers = cx_.dispatcher().background_threads();
  ASSERT_GT(workers, 1u);
  with([&](StudioApp& me, StudioApp::Cx& c) {
    // Takes every worker but one; for 4 workers, 3 rescans leave 3 tasks pending.
    for (unsigned i = 1; i < workers; ++i) me.rescan_folders(c);
  });
  EXPECT_EQ(cx_.dispatcher().pending_background(), workers - 1);
  // Its scan waits; its save goes to the pool.
  with([&](StudioApp& me, StudioApp::Cx& c) { me.remove_folder(b, c); });
  // The removal's scan waits rather than take the last worker; the one new pending task is its
  // save.
  EXPECT_EQ(cx_.dispatcher().pending_background(), workers) << "a scan took the last worker";
  EXPECT_TRUE(state().photo_list_pending());
  // A newer one takes the waiting one's place, which never walks.
  with([&](StudioApp& me, StudioApp::Cx& c) { me.rescan_folders(c); });
  // The new rescan replaces the waiting one, so nothing is added to the pool.
  EXPECT_EQ(cx_.dispatcher().pending_background(), workers);
  // Counts workers − 1 scans on the pool plus the single waiting one.
  EXPECT_EQ(state().jobs.count(JobKind::FolderScan), workers) << "the scans on the pool and one waiting";

  settle();
  EXPECT_FALSE(state().photo_list_pending());
  EXPECT_EQ(state().jobs.count(JobKind::FolderScan), 0u);
  // Only a's two photos are left, so the scan that ran saw the folder list after b was removed.
  EXPECT_EQ(state().photos.size(), 2u) << "the newest scan walked the folders as they are";
}

}  // namespace
}  // namespace tovani::app::testing
