// Background work whose completion arrives after the world changed: it must
// not bring back what the user has removed or disconnected since.
#include "scanner/folder_scanner.hpp"
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;
using Cx = StudioApp::Cx;

using LateCompletions = StudioTest;

// A workspace of one folder named "trip" with `photos` photos, its first in
// the open gallery "g1", and a token in the keychain: written, not started.
class TripGalleryTest : public StudioTest {
 protected:
  // Builds the workspace on disk and returns the folder path so a test can match photo paths
  // against it. The gallery's one photo id comes from scanner::photo_id on the folder and
  // "trip-0", so it names that folder's first photo. With `photos` = 2 the folder holds two photos
  // but the gallery lists only the first.
  fs::path write_trip_gallery(int photos) {
    const fs::path trip = photo_folder("trip", photos);
    model::WorkspaceState ws;
    ws.folders = {trip};
    ws.galleries = {gallery("g1", "Trip", {scanner::photo_id(trip, "trip-0")})};
    ws.open_tab_ids = {"g1"};
    ws.active_gallery_id = "g1";
    write_workspace(ws);
    // The token is set as a field on the in-memory store rather than through a save, so it is the
    // starting token and does not count as a save.
    tokens_->token = "test-token";
    return trip;
  }
};

// Steps: the start-up scan's background walk runs, the user removes a folder, and only then does
// the walk's completion reach the main thread.
TEST_F(LateCompletions, AScanOvertakenByANewerOneIsDropped) {
  const fs::path kept = photo_folder("kept", 2);
  const fs::path removed = photo_folder("removed", 3);
  model::WorkspaceState ws;
  ws.folders = {kept, removed};
  write_workspace(ws);
  // With settle off, the start-up scan is queued but not run, so the test can run its halves one
  // at a time.
  start(/*settle=*/false);

  // The start-up scan has walked both folders, but its completion has not
  // landed when the user removes one of them.
  cx_.dispatcher().run_background_only();
  // Removing a folder asks for a new scan of the folder list as it now stands, which makes the
  // start-up scan out of date.
  with([&](StudioApp& me, Cx& cx) { me.remove_folder(removed, cx); });
  // One job is expected even though the start-up scan's completion is still queued.
  ASSERT_EQ(pending_jobs(), 1u) << "the scan of the folder that is left";
  // The start-up completions land; the new scan has not run yet.
  while (cx_.dispatcher().pending_main() > 0) cx_.dispatcher().tick();
  ASSERT_EQ(pending_jobs(), 1u);
  // The start-up walk covered both folders, yet its completion adds none of their five photos.
  EXPECT_TRUE(state().photos.empty()) << "a scan of a folder list that is gone brings nothing back";
  // The newer scan is still outstanding, so the photo list stays marked as pending rather than
  // empty-and-final.
  EXPECT_TRUE(state().photo_list_pending());

  // Runs the newer scan to the end; only "kept" is left, with its two photos.
  settle();
  EXPECT_EQ(state().photos.size(), 2u);
  EXPECT_FALSE(state().photo_list_pending());
  for (const scanner::PhotoRecord& photo : state().photos) {
    // Every photo must come from the kept folder; one from "removed" would mean the dropped scan's
    // result leaked through.
    EXPECT_TRUE(photo.rendered_path->string().starts_with(kept.string())) << photo.name;
  }
}

// A hosting job that lands after the connection it ran under has ended: the
// job runs, the world changes (a disconnect, or leaving token re-entry), and
// a second start of the same kind is refused while the first is in flight.
struct HostingJob {
  // Turned into the test name by test_name, so rows must differ in their letters and digits.
  const char* name;
  // Given to the fake Cloudflare before `setup` runs.
  nlohmann::json fake_state;
  // Runs before the status line is cleared, so anything it shows does not count against `check`.
  void (*setup)(StudioApp&, Cx&, ui::Window&);
  // Must start exactly one job; the test asserts one pending job after it.
  void (*begin)(StudioApp&, Cx&, ui::Window&);
  // Runs while that job is still in flight; it may try to start a second job of the same kind,
  // which must wait.
  void (*change)(StudioApp&, Cx&, ui::Window&);
  // What must hold once the late completion has landed.
  void (*check)(const StudioApp&, const MemoryTokenStore&, const model::WorkspaceState& saved);
};

// A test name of the letters and digits of `text`.
std::string test_name(std::string_view text) {
  // Keeps only ASCII letters and digits, so spaces and commas drop out: "token check, then
  // disconnect" becomes "tokencheckthendisconnect". An empty text gives an empty name.
  std::string name;
  for (char c : text) {
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127, such as those of
    // UTF-8 text.
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

// Fills the field, then sends a Changed event with the same text, so the studio's edit handler
// runs the way it would after real typing.
void type_token(StudioApp& me, Cx& cx, const char* token) {
  me.set_input_text(me.token_input, token, cx);
  me.on_token_input(me.token_input, {text_input::TextInputEvent::Changed, token}, cx);
}

// Has the same signature as a HostingJob step, so it can serve directly as `begin`; the window is
// not used.
void bind_photos_domain(StudioApp& me, Cx& cx, ui::Window&) {
  me.set_input_text(me.domain_input, kBoundDomain, cx);
  me.apply_custom_domain(cx);
}

// Fake state with one zone and kBoundDomain listed as served, so a binding of that domain can go
// through.
const nlohmann::json kZoneServing = {{"zones", {{{"id", "z1"}, {"name", "example.com"}}}}, {"serving", {kBoundDomain}}};

// The fake accepts a second token of the same account.
const nlohmann::json kSecondToken = {{"tokens", {"test-token", "test-token-2"}}};

// Each row's `change` lands between the job's start and its completion; `check` states what the
// late completion may and may not leave behind.
const HostingJob kHostingJobs[] = {
    {"token check, then disconnect", kSecondToken, [](StudioApp&, Cx&, ui::Window&) {},
     [](StudioApp& me, Cx& cx, ui::Window&) {
       type_token(me, cx, "test-token-2");
       // Starts a check of test-token-2, a token the fake accepts through kSecondToken.
       me.connect_cloudflare(cx);
     },
     [](StudioApp& me, Cx& cx, ui::Window&) {
       me.disconnect_cloudflare(cx);
       // This second connect comes while the first check is in flight, so it must not add a job;
       // the test sees one pending.
       me.connect_cloudflare(cx);  // one check at a time, also now
     },
     [](const StudioApp& me, const MemoryTokenStore& tokens, const model::WorkspaceState& saved) {
       // The late check of test-token-2 must not write a token back into the store the disconnect
       // emptied.
       EXPECT_FALSE(tokens.token) << "the token deleted by the disconnect stays deleted";
       EXPECT_FALSE(me.cf_connected);
       EXPECT_EQ(me.cf_token, "");
       EXPECT_EQ(me.workspace.cf_account_id, "");
       EXPECT_EQ(saved.cf_account_id, "");
       // The disconnect's message is still the status, so the late check wrote no message of its
       // own over it.
       EXPECT_EQ(me.status->text, "已断开 Cloudflare 连接");
     }},
    {"token check, then re-entry cancelled", kSecondToken,
     [](StudioApp& me, Cx& cx, ui::Window& window) { me.on_click_reauth_cf_token({}, window, cx); },
     [](StudioApp& me, Cx& cx, ui::Window&) {
       type_token(me, cx, "test-token-2");
       me.connect_cloudflare(cx);
     },
     [](StudioApp& me, Cx& cx, ui::Window& window) { me.on_click_cancel_cf_reauth({}, window, cx); },
     [](const StudioApp& me, const MemoryTokenStore& tokens, const model::WorkspaceState&) {
       // The store keeps the first token and sees no save: the late check's token was dropped with
       // the cancelled re-entry.
       EXPECT_EQ(tokens.token, "test-token");
       EXPECT_EQ(tokens.saves, 0);
       EXPECT_EQ(me.cf_token, "test-token");
       // The connection from before the re-entry stays up.
       EXPECT_TRUE(me.cf_connected);
       EXPECT_FALSE(me.token_reentry);
       EXPECT_FALSE(me.status) << "no \"已连接 Cloudflare\" for a token the user gave up";
     }},
    // The same text typed again is not the token the check read: that was
    // read outside re-entry, and the entry the user began goes on until a
    // check of its own lands.
    {"token check, then re-entry begun with the same token typed again", kSecondToken,
     [](StudioApp&, Cx&, ui::Window&) {},
     [](StudioApp& me, Cx& cx, ui::Window&) {
       // This check starts outside re-entry.
       type_token(me, cx, "test-token-2");
       me.connect_cloudflare(cx);
     },
     [](StudioApp& me, Cx& cx, ui::Window& window) {
       me.on_click_reauth_cf_token({}, window, cx);
       type_token(me, cx, "test-token-2");
       // Refused while the first check runs, so the new entry's own check never starts here.
       me.connect_cloudflare(cx);  // one check at a time
     },
     [](const StudioApp& me, const MemoryTokenStore& tokens, const model::WorkspaceState&) {
       // The first check's result does not carry into the re-entry, even though its token text is
       // the same.
       EXPECT_EQ(tokens.token, "test-token");
       EXPECT_EQ(tokens.saves, 0);
       EXPECT_EQ(me.cf_token, "test-token");
       EXPECT_TRUE(me.token_reentry) << "the new entry goes on, to be checked on its own";
       EXPECT_FALSE(me.status) << "no \"已连接 Cloudflare\" for the check read outside it";
     }},
    {"token check in re-entry, then re-entry cancelled and the same token typed", kSecondToken,
     [](StudioApp& me, Cx& cx, ui::Window& window) { me.on_click_reauth_cf_token({}, window, cx); },
     [](StudioApp& me, Cx& cx, ui::Window&) {
       type_token(me, cx, "test-token-2");
       me.connect_cloudflare(cx);
     },
     [](StudioApp& me, Cx& cx, ui::Window& window) {
       // The check was started inside re-entry, which is cancelled here; the same text is then
       // typed outside it.
       me.on_click_cancel_cf_reauth({}, window, cx);
       type_token(me, cx, "test-token-2");
     },
     [](const StudioApp& me, const MemoryTokenStore& tokens, const model::WorkspaceState&) {
       EXPECT_EQ(tokens.token, "test-token");
       EXPECT_EQ(tokens.saves, 0);
       EXPECT_EQ(me.cf_token, "test-token");
       // The typed text equals the token the check read, but it was read inside the cancelled
       // re-entry, so the connection is not restored.
       EXPECT_FALSE(me.cf_connected) << "the field holds a token nobody checked outside re-entry";
       EXPECT_FALSE(me.token_reentry);
       EXPECT_FALSE(me.status);
     }},
    {"token check, then re-entry begun", kSecondToken, [](StudioApp&, Cx&, ui::Window&) {},
     [](StudioApp& me, Cx& cx, ui::Window&) {
       // The check starts before re-entry begins, so re-entry in `change` opens after it.
       type_token(me, cx, "test-token-2");
       me.connect_cloudflare(cx);
     },
     [](StudioApp& me, Cx& cx, ui::Window& window) { me.on_click_reauth_cf_token({}, window, cx); },
     [](const StudioApp& me, const MemoryTokenStore& tokens, const model::WorkspaceState&) {
       // Beginning re-entry after the check started leaves the stored token untouched and no save
       // made.
       EXPECT_EQ(tokens.token, "test-token");
       EXPECT_EQ(tokens.saves, 0);
       EXPECT_EQ(me.cf_token, "test-token");
       EXPECT_TRUE(me.token_reentry) << "the new entry the user began goes on";
       EXPECT_FALSE(me.status) << "no \"已连接 Cloudflare\" for the token typed before";
     }},
    {"deploy, then disconnect", nlohmann::json::object(), [](StudioApp&, Cx&, ui::Window&) {},
     [](StudioApp& me, Cx& cx, ui::Window&) { me.publish_gallery(cx); },
     [](StudioApp& me, Cx& cx, ui::Window&) {
       // After the disconnect, a publish of the site must not start a second deploy.
       me.disconnect_cloudflare(cx);
       me.publish_site(cx);
     },
     [](const StudioApp& me, const MemoryTokenStore&, const model::WorkspaceState& saved) {
       // The deploy's account id is not kept, so a later connection starts with no account.
       EXPECT_EQ(me.workspace.cf_account_id, "") << "the old account is not paired with what comes next";
       EXPECT_EQ(saved.cf_account_id, "");
       EXPECT_EQ(me.workspace.worker_domain, placeholder_host());
       // The deploy did reach the server, so its gallery-level result (message and published flag)
       // still applies; only the account pairing is dropped.
       EXPECT_TRUE(me.status->text.starts_with("已发布「Trip」")) << "the gallery did go up: " << me.status->text;
       EXPECT_TRUE(me.workspace.galleries[0].published);
     }},
    {"domain binding, then disconnect", kZoneServing, [](StudioApp&, Cx&, ui::Window&) {}, bind_photos_domain,
     [](StudioApp& me, Cx& cx, ui::Window& window) {
       // A new binding after the disconnect must wait behind the one in flight.
       me.disconnect_cloudflare(cx);
       bind_photos_domain(me, cx, window);
     },
     [](const StudioApp& me, const MemoryTokenStore&, const model::WorkspaceState& saved) {
       // Neither the late binding nor the new attempt turns the custom domain on, and no outcome
       // is shown on the settings card.
       EXPECT_FALSE(me.workspace.use_custom_domain);
       EXPECT_FALSE(me.use_custom_domain_choice);
       EXPECT_EQ(me.workspace.custom_domain, "");
       EXPECT_EQ(me.domain_outcome, std::nullopt);
       EXPECT_EQ(me.domain_outcome_host, "");
       EXPECT_FALSE(saved.use_custom_domain);
     }},
    {"switch back to the default domain, then disconnect", nlohmann::json::object(),
     [](StudioApp& me, Cx&, ui::Window&) {
       // Puts the workspace on the custom domain so that switching back to the default has work to
       // do.
       me.workspace.custom_domain = kBoundDomain;
       me.workspace.use_custom_domain = true;
       me.use_custom_domain_choice = true;
     },
     [](StudioApp& me, Cx& cx, ui::Window&) { me.use_default_domain(cx); },
     [](StudioApp& me, Cx& cx, ui::Window&) {
       me.disconnect_cloudflare(cx);
       // A second switch-back after the disconnect must wait behind the first.
       me.use_default_domain(cx);
     },
     [](const StudioApp& me, const MemoryTokenStore&, const model::WorkspaceState& saved) {
       // The late switch-back is dropped, so the custom domain stays on both in memory and on
       // disk.
       EXPECT_TRUE(me.workspace.use_custom_domain);
       EXPECT_TRUE(saved.use_custom_domain);
       EXPECT_EQ(me.status->text, "已断开 Cloudflare 连接");
     }},
};

// Each HostingJob row becomes one test case on top of the one-photo trip gallery.
class LateHostingCompletion : public TripGalleryTest, public ::testing::WithParamInterface<HostingJob> {};

TEST_P(LateHostingCompletion, TakesNothingIntoALaterConnection) {
  const HostingJob& job = GetParam();
  const fs::path trip = write_trip_gallery(1);
  start();
  // The start-up scan has finished before any hosting job begins.
  ASSERT_EQ(state().photos.size(), 1u);
  // Installed after start-up, so the start-up steps are not affected by the row's fake state.
  fake_cloudflare().set_state(job.fake_state);
  // Runs a row's step inside the studio with the fixture's window.
  auto run = [&](void (*step)(StudioApp&, Cx&, ui::Window&)) {
    with([&](StudioApp& me, Cx& cx) { step(me, cx, *window_); });
  };
  run(job.setup);
  // Clears the status after setup, so a status seen by `check` can only come from `begin`,
  // `change` or the late completion.
  with([](StudioApp& me, Cx&) { me.status.reset(); });
  run(job.begin);
  // `begin` must have put exactly one job in flight.
  ASSERT_EQ(pending_jobs(), 1u);
  run(job.change);
  // `change` may have tried a second start of the same kind, but the count still holds only the
  // first.
  EXPECT_EQ(pending_jobs(), 1u) << "a second one waits for the first";
  // Lets the late completion land, along with anything else queued.
  settle();
  // After settling, no job of any of these kinds is left counted as running, whether its result
  // applied or not.
  EXPECT_FALSE(state().jobs.running(JobKind::TokenCheck));
  EXPECT_FALSE(state().jobs.running(app::HostingJob::DomainChange));
  EXPECT_FALSE(state().jobs.running(app::HostingJob::Deploy));
  // Read from disk, so `check` can compare what was saved with what is in memory.
  const auto saved = saved_workspace();
  ASSERT_TRUE(saved);
  job.check(state(), *tokens_, *saved);
}

// Names each case after its row, e.g. "deploythendisconnect".
INSTANTIATE_TEST_SUITE_P(EveryHostingJob, LateHostingCompletion, ::testing::ValuesIn(kHostingJobs),
                         [](const ::testing::TestParamInfo<HostingJob>& job) { return test_name(job.param.name); });

// Every kind of job against every change of what a job can read: the one
// rule (identities_read) decides which completions apply. The job's work
// ends before the change, and its completion lands after it, ahead of
// anything the change started; either way the job no longer counts as
// running.
struct LateJob {
  // Part of the case name, joined to the change's name with " after ".
  const char* name;
  // Used to look up the one ticket the row's `begin` must start.
  JobKind kind;
  // Given to the fake Cloudflare after start-up, before `begin`.
  nlohmann::json fake_state;
  // The extra folder is used only by the folder scan row; the other rows ignore it.
  void (*begin)(StudioApp&, Cx&, const fs::path& more_photos);
  // What the completion shows once it applied.
  bool (*applied)(const StudioApp&);
};

// Each row's `applied` checks a state that only that job's completion can produce from the state
// `begin` left.
const LateJob kLateJobs[] = {
    {"folder scan", JobKind::FolderScan, nlohmann::json::object(),
     [](StudioApp& me, Cx& cx, const fs::path& more) { me.on_folders_chosen({more}, cx); },
     [](const StudioApp& me) { return me.photos.size() == 3; }},
    {"preview generation", JobKind::PreviewGeneration, nlohmann::json::object(),
     [](StudioApp& me, Cx& cx, const fs::path&) { me.preview_path(me.photos.front().id, false, cx); },
     [](const StudioApp& me) { return me.small_previews.contains(me.photos.front().id); }},
    {"cache measurement", JobKind::CacheMeasure, nlohmann::json::object(),
     [](StudioApp& me, Cx& cx, const fs::path&) {
       // Marks usage with a value so that any new measurement that lands shows up as a change from
       // it.
       me.cache_usage_bytes = 12345;
       me.refresh_cache_usage(cx);
     },
     [](const StudioApp& me) { return me.cache_usage_bytes != 12345; }},
    {"publish", JobKind::Publish, nlohmann::json::object(),
     [](StudioApp& me, Cx& cx, const fs::path&) { me.publish_gallery(cx); },
     [](const StudioApp& me) { return me.workspace.cf_account_id == "acc1"; }},
    // Its domain step: the binding's outcome is the settings card's only
    // for the hosting the studio publishes to.
    {"publish on the custom domain", JobKind::Publish, kZoneServing,
     [](StudioApp& me, Cx& cx, const fs::path&) {
       // Turns the custom domain on and clears the outcome, so only this publish's domain step can
       // set the outcome again.
       me.workspace.custom_domain = kBoundDomain;
       me.workspace.use_custom_domain = true;
       me.domain_outcome.reset();
       me.publish_gallery(cx);
     },
     [](const StudioApp& me) { return me.domain_outcome.has_value(); }},
    {"custom domain", JobKind::CustomDomain, kZoneServing,
     [](StudioApp& me, Cx& cx, const fs::path&) {
       me.set_input_text(me.domain_input, kBoundDomain, cx);
       me.apply_custom_domain(cx);
     },
     [](const StudioApp& me) { return me.workspace.use_custom_domain; }},
    {"default domain", JobKind::DefaultDomain, nlohmann::json::object(),
     [](StudioApp& me, Cx& cx, const fs::path&) {
       // Starts on the custom domain so that `use_default_domain` has something to switch back
       // from.
       me.workspace.custom_domain = kBoundDomain;
       me.workspace.use_custom_domain = true;
       me.use_default_domain(cx);
     },
     [](const StudioApp& me) { return !me.workspace.use_custom_domain; }},
    {"token check", JobKind::TokenCheck, kSecondToken,
     [](StudioApp& me, Cx& cx, const fs::path&) {
       // Typed and checked; once applied, the token in use is the typed one.
       type_token(me, cx, "test-token-2");
       me.connect_cloudflare(cx);
     },
     [](const StudioApp& me) { return me.cf_token == "test-token-2"; }},
    {"update check", JobKind::UpdateCheck, nlohmann::json::object(),
     [](StudioApp& me, Cx& cx, const fs::path&) {
       // Cleared first, so the update found by this check is the only thing that can set it.
       me.available_update.reset();
       me.check_updates(true, cx);
     },
     [](const StudioApp& me) { return me.available_update.has_value(); }},
};

// A change made between a job's work and its completion; it gets no window.
struct WorldChange {
  const char* name;
  void (*change)(StudioApp&, Cx&);
};

// Each entry changes one thing a job may have read: the connection, the account, the token field,
// the folder list or the cache.
const WorldChange kWorldChanges[] = {
    {"nothing", [](StudioApp&, Cx&) {}},
    {"a disconnect", [](StudioApp& me, Cx& cx) { me.disconnect_cloudflare(cx); }},
    {"another account", [](StudioApp& me, Cx&) { me.workspace.cf_account_id = "acc-other"; }},
    {"the token field edited", [](StudioApp& me, Cx& cx) { type_token(me, cx, "edited-token"); }},
    {"a newer scan", [](StudioApp& me, Cx& cx) { me.rescan_folders(cx); }},
    {"the cache cleared",
     [](StudioApp& me, Cx& cx) {
       // Usage is raised to at least 1, because a clear with nothing in the cache does nothing.
       me.cache_usage_bytes = std::max<std::uint64_t>(me.cache_usage_bytes, 1);
       me.clear_preview_cache(cx);
     }},
};

// Dropped (true) or applied, by job (rows, as kLateJobs) and change
// (columns, as kWorldChanges).
constexpr bool kDropped[std::size(kLateJobs)][std::size(kWorldChanges)] = {
    // nothing, disconnect, account, token field, scan, cache
    {false, false, false, false, true, false},   // folder scan
    {false, false, false, false, false, true},   // preview generation
    {false, false, false, false, false, true},   // cache measurement
    {false, true, true, false, false, false},    // publish: the account it reached
    {false, true, true, false, false, false},    // publish on the custom domain
    {false, true, true, false, false, false},    // custom domain
    {false, true, true, false, false, false},    // default domain
    {false, true, false, true, false, false},    // token check
    {false, false, false, false, false, false},  // update check
};

// Parameters are indices into kLateJobs and kWorldChanges, so that kDropped can be read by the
// same pair.
class LateResultsByIdentity : public TripGalleryTest,
                              public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {};

TEST_P(LateResultsByIdentity, ApplyWhatTheIdentitiesTheyReadStillAllow) {
  // Example: (3, 2) is publish after another account; kDropped[3][2] is true, so the workspace
  // must keep "acc-other" rather than take "acc1".
  const auto [job_index, change_index] = GetParam();
  const LateJob& job = kLateJobs[job_index];
  const WorldChange& change = kWorldChanges[change_index];

  // Two photos to start from; "more" adds a third only if the folder scan row applies.
  const fs::path trip = write_trip_gallery(2);
  const fs::path more = photo_folder("more", 1);
  // Serves an update at the update host, so the update check row has something to find.
  fake_cloudflare().add_rule({{"method", "GET"},
                              {"path", "/latest.json"},
                              {"host", kUpdateHost},
                              {"status", 200},
                              {"json",
                               {{"version", "0.2.0"},
                                {"notes", ""},
                                {"downloads", {{"macos_arm64", "https://tovani.app/download/mac"}}}}}});
  // Start-up settles, so the two photos are scanned before the job under test begins.
  start();
  ASSERT_EQ(state().photos.size(), 2u);
  fake_cloudflare().set_state(job.fake_state);

  with([&](StudioApp& me, Cx& cx) { job.begin(me, cx, more); });
  // Exactly one ticket of the row's kind, which is kept to ask later whether that same job still
  // runs.
  const std::vector<JobTicket> started = state().jobs.tickets(job.kind);
  ASSERT_EQ(started.size(), 1u);
  // The job's work runs to its end; its completion waits on the main thread.
  cx_.dispatcher().run_background_only();
  ASSERT_FALSE(job.applied(state())) << "nothing applies before the completion";
  // The change runs after the work and before the completion.
  with_write_queued([&](StudioApp& me, Cx& cx) { change.change(me, cx); });
  // Only main-thread tasks run, so the completion lands ahead of any background work the change
  // started, such as a newer scan's walk.
  cx_.dispatcher().run_main_only();
  // The ticket is done whether its result was dropped or applied.
  EXPECT_FALSE(state().jobs.still_running(started.front()));
  EXPECT_EQ(job.applied(state()), !kDropped[job_index][change_index]);
  // Drains what the change started, so each case ends with nothing queued.
  settle();
}

// 9 jobs times 6 changes give 54 cases, named like "tokencheckafteradisconnect".
INSTANTIATE_TEST_SUITE_P(EveryJobAndChange, LateResultsByIdentity,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kLateJobs)),
                                            ::testing::Range<std::size_t>(0, std::size(kWorldChanges))),
                         [](const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& combination) {
                           return test_name(std::string(kLateJobs[std::get<0>(combination.param)].name) + " after " +
                                            kWorldChanges[std::get<1>(combination.param)].name);
                         });

// A job that fails leaves the running jobs like one that succeeds: its
// busy buttons end, and the next job of its kind starts.
struct FailingJob {
  // Used in failure messages and as the case name.
  const char* name;
  // `begin` must leave a job of this kind running; the test checks that on each attempt.
  JobKind kind;
  void (*begin)(StudioApp&, Cx&);
  // Where the failure shows.
  bool (*shown)(const StudioApp&);
};

// Only shows that some status was set, not what it says.
bool in_status_line(const StudioApp& me) { return me.status.has_value(); }

// Each `begin` asks for something the failing fake cannot give.
const FailingJob kFailingJobs[] = {
    {"publish", JobKind::Publish, [](StudioApp& me, Cx& cx) { me.publish_gallery(cx); }, in_status_line},
    {"custom domain", JobKind::CustomDomain,
     [](StudioApp& me, Cx& cx) {
       me.set_input_text(me.domain_input, kBoundDomain, cx);
       me.apply_custom_domain(cx);
     },
     [](const StudioApp& me) { return me.domain_outcome.has_value(); }},
    {"default domain", JobKind::DefaultDomain,
     [](StudioApp& me, Cx& cx) {
       // Turned on so that switching back to the default has work to do.
       me.workspace.use_custom_domain = true;
       me.use_default_domain(cx);
     },
     in_status_line},
    {"token check", JobKind::TokenCheck,
     [](StudioApp& me, Cx& cx) {
       // A token the fake does not list, so the check fails.
       type_token(me, cx, "test-token-3");
       me.connect_cloudflare(cx);
     },
     in_status_line},
    {"update check", JobKind::UpdateCheck, [](StudioApp& me, Cx& cx) { me.check_updates(true, cx); },
     [](const StudioApp& me) { return me.update_message == "检查失败，请稍后重试"; }},
};

class FailedJob : public TripGalleryTest, public ::testing::WithParamInterface<FailingJob> {};

// Each row's job runs twice, and the second run must start as the first did.
TEST_P(FailedJob, LeavesTheRunningJobsAndTheNextOneStarts) {
  const FailingJob& job = GetParam();
  const fs::path trip = write_trip_gallery(1);
  start();
  // The account knows no token of the studio's, and the update host is down.
  fake_cloudflare().set_state({{"tokens", {"someone-else"}}});
  // Every request for the update manifest gets a 503, so the update check fails.
  fake_cloudflare().add_rule({{"method", "GET"}, {"path", "/latest.json"}, {"status", 503}, {"body", "down"}});

  // A second attempt only starts if the first attempt's failure released its kind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    with([&](StudioApp& me, Cx& cx) { job.begin(me, cx); });
    ASSERT_TRUE(state().jobs.running(job.kind)) << job.name << ", attempt " << attempt;
    settle();
    // Once settled, the failed job is no longer counted as running.
    EXPECT_FALSE(state().jobs.running(job.kind)) << job.name << ", attempt " << attempt;
    EXPECT_TRUE(job.shown(state())) << job.name << ": the failure is shown";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryHostingAndUpdateJob, FailedJob, ::testing::ValuesIn(kFailingJobs),
                         [](const ::testing::TestParamInfo<FailingJob>& job) { return test_name(job.param.name); });

}  // namespace
}  // namespace tovani::app::testing
