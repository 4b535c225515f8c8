// What a save compares of a large workspace: with 200 galleries of 2,000
// photos, a save after one gallery changed reads the items of that gallery
// at most, and still takes every change, however it was made: the save is
// what reaches the file, so a change it missed would be lost.
#include "app/workspace_commits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

constexpr int kGalleries = 200;
constexpr int kItems = 2000;
constexpr std::size_t kChanged = 137;

model::WorkspaceState large_workspace() {
  model::WorkspaceState ws;
  for (int g = 0; g < kGalleries; ++g) {
    std::vector<std::string> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) items.push_back("photo-" + std::to_string((i + g) % kItems));
    ws.galleries.push_back(gallery("g" + std::to_string(g), "G" + std::to_string(g), std::move(items)));
  }
  return ws;
}

// How many item lists were compared by their items while `f` ran.
std::uint64_t contents_compared_by(const std::function<void()>& f) {
  const std::uint64_t before = model::PhotoIds::contents_compared();
  f();
  return model::PhotoIds::contents_compared() - before;
}

// Every change made straight on the workspace, as no edit path does it: the
// commit sees it through the list's stamp alone.
TEST(WorkspaceCommitsAtScale, ACommitReadsTheItemsOfTheChangedGalleryOnlyAndTakesEveryChange) {
  struct Change {
    const char* what;
    std::function<void(model::Gallery&)> change;
  };
  const Change changes[] = {
      {"an item added", [](model::Gallery& g) { g.items.push_back("new"); }},
      {"an item removed", [](model::Gallery& g) { g.items.erase(g.items.begin() + 5); }},
      {"an item inserted", [](model::Gallery& g) { g.items.insert(g.items.begin(), "first"); }},
      {"two items swapped",
       [](model::Gallery& g) { g.items.modify([](std::vector<std::string>& ids) { std::swap(ids[3], ids[1999]); }); }},
      {"an item replaced",
       [](model::Gallery& g) { g.items.modify([](std::vector<std::string>& ids) { ids[1000] = "other"; }); }},
      {"the items replaced", [](model::Gallery& g) { g.items = std::vector<std::string>{"only"}; }},
      {"the items cleared", [](model::Gallery& g) { g.items.clear(); }},
      {"the title changed", [](model::Gallery& g) { g.title = "Renamed"; }},
  };
  for (const Change& c : changes) {
    model::WorkspaceState ws = large_workspace();
    WorkspaceCommits commits;
    commits.commit(ws);
    std::vector<CommittedGallery> before(commits.galleries().begin(), commits.galleries().end());
    const std::uint64_t galleries_before = commits.galleries_revision(ws);

    c.change(ws.galleries[kChanged]);
    WorkspaceSnapshot snapshot;
    EXPECT_LE(contents_compared_by([&] { snapshot = commits.commit(ws); }), 1u) << c.what;

    EXPECT_EQ(*snapshot.galleries[kChanged], ws.galleries[kChanged]) << c.what << ": the change reaches the write";
    EXPECT_TRUE(std::ranges::equal(snapshot.galleries[kChanged]->items, ws.galleries[kChanged].items)) << c.what;
    EXPECT_NE(commits.revision_of(ws, &ws.galleries[kChanged]), before[kChanged].revision) << c.what;
    EXPECT_NE(commits.galleries_revision(ws), galleries_before) << c.what;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (i == kChanged) continue;
      EXPECT_EQ(snapshot.galleries[i], before[i].gallery) << c.what << ": gallery " << i << " is not copied again";
      EXPECT_EQ(commits.revision_of(ws, &ws.galleries[i]), before[i].revision) << c.what;
    }
  }
}

TEST(WorkspaceCommitsAtScale, ACommitOfNothingChangedReadsNoItemsAndMovesNoRevision) {
  model::WorkspaceState ws = large_workspace();
  WorkspaceCommits commits;
  commits.commit(ws);
  const std::uint64_t galleries_before = commits.galleries_revision(ws);
  // Copies of the workspace (as a loaded file or a test would make) keep
  // their stamps too.
  const model::WorkspaceState copy = ws;
  EXPECT_EQ(contents_compared_by([&] { commits.commit(copy); }), 0u);
  EXPECT_EQ(contents_compared_by([&] { commits.commit(ws); }), 0u);
  EXPECT_EQ(commits.galleries_revision(ws), galleries_before);

  // Items stamped anew but the same: compared once, same revision, and the
  // next commit compares stamps again.
  const std::uint64_t revision = commits.revision_of(ws, &ws.galleries[kChanged]);
  ws.galleries[kChanged].items.modify([](std::vector<std::string>&) {});
  EXPECT_EQ(contents_compared_by([&] { commits.commit(ws); }), 1u);
  EXPECT_EQ(commits.revision_of(ws, &ws.galleries[kChanged]), revision);
  EXPECT_EQ(commits.galleries_revision(ws), galleries_before);
  EXPECT_EQ(contents_compared_by([&] { commits.commit(ws); }), 0u);
}

class SavesAtScale : public StudioTest {};

// The studio end to end: a change made without the studio's edit path is
// in the file the next save writes, and that save read the items of the
// changed gallery at most.
TEST_F(SavesAtScale, AChangeMadeOutsideTheEditPathIsSaved) {
  model::WorkspaceState ws = large_workspace();
  ws.active_gallery_id = "g0";
  write_workspace(ws);
  start();
  act([](StudioApp& me, StudioApp::Cx& cx) {
    EXPECT_LE(contents_compared_by([&] {
                me.workspace.galleries[kChanged].items.push_back("added outside");
                me.save(cx);
              }),
              1u);
  });
  const std::optional<model::WorkspaceState> saved = saved_workspace();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->galleries[kChanged].items.size(), static_cast<std::size_t>(kItems) + 1);
  EXPECT_EQ(saved->galleries[kChanged].items.back(), "added outside");

  // And an edit through the studio's own path: its check of what it
  // changed and the save's, one gallery each.
  act([](StudioApp& me, StudioApp::Cx& cx) {
    EXPECT_LE(contents_compared_by([&] { me.add_to_gallery("photo-new", cx); }), 2u);
  });
  ASSERT_TRUE(saved_workspace());
  EXPECT_EQ(saved_workspace()->galleries[0].items.back(), "photo-new");
}

}  // namespace
}  // namespace tovani::app::testing
