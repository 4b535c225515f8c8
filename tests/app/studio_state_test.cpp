// Building the studio state from the workspace file, the keyring and the
// per-user folders.
#include <gtest/gtest.h>

#include <limits>

#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

// The host that worker_domain takes when the stored one is missing, invalid or migrated away.
constexpr std::string_view kPlaceholderHost = "kestrova-gallery.example.workers.dev";

using StudioStateTest = StudioTest;

TEST_F(StudioStateTest, WithoutAWorkspaceFileTheDefaultsHoldAndNothingIsWritten) {
  start();
  const StudioApp& s = state();
  EXPECT_EQ(s.store.path(), workspace_file());
  EXPECT_EQ(s.workspace.schema_version, 1u);
  EXPECT_EQ(s.workspace.cache_cap_gb, 20u);
  EXPECT_TRUE(s.workspace.galleries.empty());
  EXPECT_TRUE(s.workspace.folders.empty());
  EXPECT_FALSE(s.workspace.active_gallery_id);
  EXPECT_EQ(s.workspace.worker_domain, kPlaceholderHost);
  EXPECT_EQ(s.preview_cache.dir, cache_home() / "kestrova" / "previews");
  // 20 GB shifted by 30 gives 20 x 1,073,741,824 = 21,474,836,480 bytes, the cap the preview cache
  // takes from cache_cap_gb.
  EXPECT_EQ(s.preview_cache.cap_bytes, std::uint64_t{20} << 30);

  // Window-only state starts closed and empty.
  EXPECT_EQ(s.open_popover, OpenPopover::None);
  EXPECT_FALSE(s.settings_open || s.folder_menu_open || s.expiry_menu_open || s.unpublish_confirm);
  EXPECT_FALSE(s.lightbox || s.status || s.pending_delete_id || s.folder_filter || s.selected_photo);
  EXPECT_FALSE(s.cf_connected);
  EXPECT_TRUE(s.cf_token.empty());
  EXPECT_EQ(s.next_status_seq, 0u);
  EXPECT_EQ(s.subscriptions.size(), 10u);
  EXPECT_TRUE(s.focus_handle.valid());

  // The normalised placeholder host is not written at start.
  EXPECT_FALSE(std::filesystem::exists(workspace_file()));
}

// A file that does not parse yields the default state with no status message, and its bytes stay
// on disk unchanged.
TEST_F(StudioStateTest, AnUnreadableWorkspaceIsReplacedSilentlyByTheDefault) {
  write_workspace("{ this is not json");
  start();
  EXPECT_TRUE(state().workspace.galleries.empty());
  EXPECT_EQ(state().workspace.cache_cap_gb, 20u);
  EXPECT_FALSE(state().status);
  EXPECT_EQ(workspace_bytes(), "{ this is not json");
}

// Each case gives the stored worker domain, custom domain and flag, and what start-up should make
// of them: a host under the default workers.dev name is kept; any other valid host, lowercased and
// cut down from a URL, moves to the custom domain with the flag set, while the worker domain
// becomes the placeholder; an existing custom domain blocks the move and leaves both as they are;
// an invalid host becomes the placeholder.
TEST_F(StudioStateTest, StoredDomainsAreNormalisedMigratedOrReplacedByThePlaceholder) {
  struct Case {
    const char* name;
    std::string worker_in;
    std::string custom_in;
    bool use_custom_in;
    std::string worker_out;
    std::string custom_out;
    bool use_custom_out;
  };
  const std::vector<Case> cases = {
      {"default host kept", "kestrova-gallery.abc.workers.dev", "", false, "kestrova-gallery.abc.workers.dev", "",
       false},
      {"old custom domain migrated", "Photos.Example.org", "", false, std::string(kPlaceholderHost),
       "photos.example.org", true},
      {"url form normalised then migrated", "https://photos.example.org/g/x", "", false,
       std::string(kPlaceholderHost), "photos.example.org", true},
      {"custom present: no migration", "photos.example.org", "shots.example.net", false, "photos.example.org",
       "shots.example.net", false},
      {"invalid host becomes the placeholder", "not a host!", "", false, std::string(kPlaceholderHost), "", false},
      {"bare workers.dev is not on the default domain", "workers.dev", "", false, std::string(kPlaceholderHost),
       "workers.dev", true},
  };
  // Each pass rewrites the file and calls start() again, so every case is read by a new studio in
  // a new window.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::WorkspaceState ws;
    ws.worker_domain = c.worker_in;
    ws.custom_domain = c.custom_in;
    ws.use_custom_domain = c.use_custom_in;
    write_workspace(ws);
    // Taken before start, so the last check holds even for the cases that migrate or normalise.
    const std::string before = workspace_bytes().value();
    start();
    const StudioApp& s = state();
    EXPECT_EQ(s.workspace.worker_domain, c.worker_out);
    EXPECT_EQ(s.workspace.custom_domain, c.custom_out);
    EXPECT_EQ(s.workspace.use_custom_domain, c.use_custom_out);
    EXPECT_EQ(s.use_custom_domain_choice, c.use_custom_out);
    // domain_outcome_host shows the custom host only when the custom domain is in use, and is
    // empty otherwise.
    EXPECT_EQ(s.domain_outcome_host, c.use_custom_out ? c.custom_out : std::string());
    EXPECT_EQ(text_of(s.domain_input), c.custom_out);
    EXPECT_EQ(workspace_bytes(), before) << "start-up writes nothing";
  }
}

// Bio and link are cleared only when the profile has no name and the workspace has no gallery; the
// inputs mirror the result, and site_profile_dirty keeps its stored true.
TEST_F(StudioStateTest, AnOrphanSiteProfileIsEmptiedOnlyWithoutNameAndGalleries) {
  struct Case {
    const char* name;
    std::string profile_name;
    bool with_gallery;
    bool emptied;
  };
  for (const Case& c : std::vector<Case>{{"no name, no gallery", "", false, true},
                                         {"no name, a gallery", "", true, false},
                                         {"a name, no gallery", "Veyla", false, false}}) {
    SCOPED_TRACE(c.name);
    model::WorkspaceState ws;
    // Fields in the order name, bio, link, as the bio and link checks below read them.
    ws.site_profile = {c.profile_name, "bio text", "mailto:a@b.c"};
    ws.site_profile_dirty = true;
    if (c.with_gallery) ws.galleries.push_back(gallery("g1", "One"));
    write_workspace(ws);
    start();
    const StudioApp& s = state();
    EXPECT_EQ(s.workspace.site_profile.bio, c.emptied ? "" : "bio text");
    EXPECT_EQ(s.workspace.site_profile.link, c.emptied ? "" : "mailto:a@b.c");
    EXPECT_EQ(text_of(s.site_bio_input), s.workspace.site_profile.bio);
    EXPECT_EQ(text_of(s.site_link_input), s.workspace.site_profile.link);
    EXPECT_EQ(text_of(s.site_name_input), c.profile_name);
    EXPECT_TRUE(s.workspace.site_profile_dirty) << "the flag is left alone";
  }
}

// A token read from the store sets cf_connected with no other check and fills the token input,
// which masks its text while the passcode input does not.
TEST_F(StudioStateTest, AStoredTokenCountsAsConnectedAtOnceAndIsMasked) {
  tokens->token = "tok-123";
  start();
  EXPECT_TRUE(state().cf_connected);
  EXPECT_EQ(state().cf_token, "tok-123");
  EXPECT_EQ(text_of(state().token_input), "tok-123");
  EXPECT_TRUE(state().token_input.read(app()).masked());
  EXPECT_FALSE(state().passcode_input.read(app()).masked());
}

// A load error from the store leaves the studio as if no token were stored.
TEST_F(StudioStateTest, AFailingKeyringCountsAsNoToken) {
  tokens->token = "tok-123";
  tokens->broken = true;
  start();
  EXPECT_FALSE(state().cf_connected);
  EXPECT_TRUE(state().cf_token.empty());
  EXPECT_EQ(text_of(state().token_input), "");
}

// Gallery inputs copy the active gallery as stored, spaces in the passcode included, while search
// stays empty.
TEST_F(StudioStateTest, GalleryInputsStartFromTheActiveGalleryOnly) {
  model::WorkspaceState ws;
  model::Gallery g = gallery("g1", "Summer");
  g.description = "by the sea";
  g.slug = "summer";
  g.passcode = " pass ";
  ws.galleries.push_back(g);
  ws.open_tab_ids = {"g1"};

  ws.active_gallery_id = "g1";
  write_workspace(ws);
  start();
  EXPECT_EQ(text_of(state().title_input), "Summer");
  EXPECT_EQ(text_of(state().description_input), "by the sea");
  EXPECT_EQ(text_of(state().slug_input), "summer");
  EXPECT_EQ(text_of(state().passcode_input), " pass ");
  EXPECT_EQ(text_of(state().search_input), "");

  // Same workspace, but the active id matches no gallery, so every gallery input starts empty.
  ws.active_gallery_id = "gone";
  write_workspace(ws);
  start();
  for (const auto* input : {&state().title_input, &state().description_input, &state().slug_input,
                            &state().passcode_input}) {
    EXPECT_EQ(text_of(*input), "");
  }
}

// The cache folder cannot be created under a regular file, yet preview_cache still records the
// intended path and the 20 GB cap of 21,474,836,480 bytes.
TEST_F(StudioStateTest, ThePreviewCacheKeepsTheCapWhenItsFolderCannotBeMade) {
  // A file where the cache folder's parent should be makes creation fail.
  const auto blocker = temp_path("blocker");
  fixtures::write_file(blocker, fixtures::text_bytes("x"));
  ::setenv("XDG_CACHE_HOME", (blocker / "cache").c_str(), 1);
  start();
  EXPECT_EQ(state().preview_cache.dir, blocker / "cache" / "kestrova" / "previews");
  EXPECT_EQ(state().preview_cache.cap_bytes, 21'474'836'480u);
}

// 2^40 GB shifted by 30 would need 2^70 bytes, past 64 bits, so the cap is clamped to the largest
// uint64_t; the cache folder is blocked as in the test above.
TEST_F(StudioStateTest, AHugeCapSaturates) {
  model::WorkspaceState ws;
  ws.cache_cap_gb = std::uint64_t{1} << 40;
  write_workspace(ws);
  const auto blocker = temp_path("blocker");
  fixtures::write_file(blocker, fixtures::text_bytes("x"));
  ::setenv("XDG_CACHE_HOME", (blocker / "cache").c_str(), 1);
  start();
  EXPECT_EQ(state().preview_cache.cap_bytes, std::numeric_limits<std::uint64_t>::max());
}

// The title and description inputs get their own stage styles, every other input the dark panel
// style.
TEST_F(StudioStateTest, InputsLookAsTheirPlaceInTheWindowNeeds) {
  start();
  using text_input::TextInputStyle;
  EXPECT_EQ(state().title_input.read(app()).style(), TextInputStyle::stage_title());
  EXPECT_EQ(state().description_input.read(app()).style(), TextInputStyle::stage_description());
  for (const auto* input : {&state().search_input, &state().slug_input, &state().passcode_input,
                            &state().site_name_input, &state().site_bio_input, &state().site_link_input,
                            &state().token_input, &state().domain_input}) {
    EXPECT_EQ(input->read(app()).style(), TextInputStyle::dark_panel());
  }
  EXPECT_EQ(state().title_input.read(app()).placeholder(), "画廊标题");
  EXPECT_EQ(state().search_input.read(app()).placeholder(), "搜索画廊标题…");
  EXPECT_EQ(state().token_input.read(app()).placeholder(), "粘贴生成的 API Token");
}

// reset_overlays closes the popover, both menus, the unpublish confirmation and the pending
// delete, but keeps settings, contact_hidden, hide_picked and the lightbox.
TEST_F(StudioStateTest, OverlayResetLeavesSettingsLightboxAndContactTogglesAlone) {
  start();
  act([](StudioApp& me, StudioApp::Cx&) {
    me.open_popover = OpenPopover::Publish;
    me.folder_menu_open = me.expiry_menu_open = me.unpublish_confirm = true;
    me.pending_delete_id = "g1";
    me.settings_open = me.contact_hidden = me.hide_picked = true;
    me.lightbox = LightboxState{{"p1"}, 0, true};
    me.reset_overlays();
  });
  const StudioApp& s = state();
  EXPECT_EQ(s.open_popover, OpenPopover::None);
  EXPECT_FALSE(s.folder_menu_open || s.expiry_menu_open || s.unpublish_confirm || s.pending_delete_id);
  EXPECT_TRUE(s.settings_open && s.contact_hidden && s.hide_picked && s.lightbox);
}

// set_input_text changes what an input shows without emitting an event, so the site profile name
// stays empty and no workspace file is written; clear_input empties the text and leaves the
// selection starting at 0.
TEST_F(StudioStateTest, SettingAnInputTextEmitsNoEventAndSavesNothing) {
  start();
  act([](StudioApp& me, StudioApp::Cx& cx) {
    me.set_input_text(me.site_name_input, "typed by the program", cx);
    me.set_input_text(me.description_input, "desc", cx);
    me.clear_input(me.description_input, cx);
  });
  EXPECT_EQ(text_of(state().site_name_input), "typed by the program");
  EXPECT_EQ(state().workspace.site_profile.name, "");
  EXPECT_EQ(text_of(state().description_input), "");
  EXPECT_EQ(state().description_input.read(app()).selected_range().start, 0u);
  EXPECT_FALSE(std::filesystem::exists(workspace_file()));
}

}  // namespace
}  // namespace tovani::app::testing
