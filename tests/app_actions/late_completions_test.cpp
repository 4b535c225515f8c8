// Background work whose completion arrives after the world changed: it must
// not bring back what the user has removed or disconnected since.
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;
using Cx = StudioApp::Cx;

using LateCompletions = StudioTest;

TEST_F(LateCompletions, AScanOvertakenByANewerOneIsDropped) {
  const fs::path kept = photo_folder("kept", 2);
  const fs::path removed = photo_folder("removed", 3);
  model::WorkspaceState ws;
  ws.folders = {kept, removed};
  write_workspace(ws);
  start(/*settle=*/false);

  // The start-up scan has walked both folders, but its completion has not
  // landed when the user removes one of them.
  cx_.dispatcher().run_background_only();
  with([&](StudioApp& me, Cx& cx) { me.remove_folder(removed, cx); });
  ASSERT_EQ(pending_jobs(), 1u) << "the scan of the folder that is left";
  // The start-up completions land; the new scan has not run yet.
  while (cx_.dispatcher().pending_main() > 0) cx_.dispatcher().tick();
  ASSERT_EQ(pending_jobs(), 1u);
  EXPECT_TRUE(state().photos.empty()) << "a scan of a folder list that is gone brings nothing back";
  EXPECT_NE(state().scan_shown, state().scans_started);

  settle();
  EXPECT_EQ(state().photos.size(), 2u);
  EXPECT_EQ(state().scan_shown, state().scans_started);
  for (const scanner::PhotoRecord& photo : state().photos) {
    EXPECT_TRUE(photo.rendered_path->string().starts_with(kept.string())) << photo.name;
  }
}

}  // namespace
}  // namespace tovani::app::testing
