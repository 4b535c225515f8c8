#pragma once
// StudioApp: the one state object of the studio window and its root view.
// It owns the workspace with the store that writes it, the scanned photos and
// the preview bookkeeping, the hosting, publishing and update state, the
// overlay and selection flags, the status line and the ten text inputs.
//
// Everything here runs on the main thread. Slow work (scans, previews,
// network) runs on the toolkit's background pool on copies and comes back as
// a completion through a weak handle, so a window that is gone drops it.
//
// The operations are spread over several source files by concern:
//   studio_app.cpp      construction, inputs, overlay reset, saving
//   workspace_commits   the workspace as saved, with revision numbers
//   workspace_writer    the file written on the pool, latest state first
//   startup.cpp         the launch step (main window, focus)
//   status.cpp          the status line and its clear timer
//   message_text.hpp    messages with "{}" placeholders
//   gallery_editing.cpp galleries, tabs, items, links, input subscriptions
//   view_queries.cpp    the read-only lists the views render from
//   studio_app_library.cpp, _overlays.cpp, _publish.cpp, _hosting.cpp,
//   _update.cpp         folders and previews, overlays and keys, deploys,
//                       the hosting account and domains, the update check
// The render functions are the views' (src/views): declared here with the
// state, defined by the views library, which depends on this one.
//
// Late results, one rule for every background job (job_reading.hpp): a job
// is entered in `jobs` when it starts (begin_job) with the identities of what
// it read, and its completion (end_job) applies only what the identities that
// still hold allow; identities_read declares per kind what that is:
//   folder scan       the photo list (the newest scan): on_folders_scanned
//   preview, measure  the preview files (no deletion since):
//                     on_preview_job_done, refresh_cache_usage
//   deploy            the account the platform reached: on_deploy_done,
//                     record_landed_deploy; and the published content of
//                     each gallery it carried (DeployOrigin,
//                     same_published_content)
//   domain change     the account at the start: on_custom_domain_done,
//                     on_default_domain_done
//   token check       the token field and its entry mode: on_token_verified
//   cache clear, workspace write, update check: nothing, they always apply;
//                     a write that succeeds takes away the shown report of
//                     a failed one (StatusToast::failure_of)
// Whether a job of a kind runs (busy buttons, one-at-a-time starts) is asked
// of the same registry. Deploys and domain changes exclude each other
// (hosting_exclusion), and a deploy that outlives the window is recorded by
// the DeployLedger.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/action_rules.hpp"
#include "app/deploy_ledger.hpp"
#include "app/file_estimate.hpp"
#include "app/gallery_lookup.hpp"
#include "app/job_reading.hpp"
#include "app/lightbox_photos.hpp"
#include "app/photo_list.hpp"
#include "app/preview_queue.hpp"
#include "app/published_content.hpp"
#include "app/view_lists.hpp"
#include "app/workspace_commits.hpp"
#include "app/workspace_writer.hpp"
#include "cache/preview_cache.hpp"
#include "cloudflare/account.hpp"
#include "cloudflare/deploy.hpp"
#include "cloudflare/domains.hpp"
#include "layout/justified_rows.hpp"
#include "model/error.hpp"
#include "model/workspace.hpp"
#include "net/http_client.hpp"
#include "scanner/photo_record.hpp"
#include "store/workspace_store.hpp"
#include "text_input/text_input.hpp"
#include "ui/ui.hpp"
#include "update/update_check.hpp"

namespace tovani::app {

// The version the update check compares with the release manifest.
inline constexpr std::string_view kAppVersion = "0.1.0";

// Which stage popover is open.
enum class OpenPopover : std::uint8_t {
  None = 0,
  Library = 1,
  Publish = 2,
};

// The lightbox; absent in StudioApp::lightbox while it is closed.
struct LightboxState {
  LightboxPhotos photo_ids;  // captured when it opened
  std::size_t index = 0;     // the shown photo in photo_ids
  bool zoomed = false;       // true: 1:1 in a scroll view; false: fitted

  friend bool operator==(const LightboxState&, const LightboxState&) = default;
};

// The status line's message.
struct StatusToast {
  std::string text;
  std::uint64_t seq = 0;
  // The kind of job whose failure it reports, if it reports one.
  std::optional<JobKind> failure_of;

  friend bool operator==(const StatusToast&, const StatusToast&) = default;
};

// The payload of every photo drag.
struct DraggedPhoto {
  std::string photo_id;
};

// One cell of the contact sheet.
struct ContactItem {
  scanner::PhotoRecord photo;
  std::size_t index = 0;                         // position in the visible list
  std::optional<std::filesystem::path> preview;  // ready thumbnail
};

// One photo of the stage.
struct StageItem {
  // Of a missing photo, only its id.
  scanner::PhotoRecord photo;
  std::size_t index = 0;  // position in the stage list (element ids, labels)
  // Position of this photo in the active gallery's items; drops and removes
  // on the stage use it so they address the right item. The stage shows
  // every item, so it equals `index` there; stage_items, which leaves out
  // missing photos, gives each the item it stands for.
  std::size_t item_position = 0;
  std::optional<std::filesystem::path> preview;  // large preview, else thumbnail
  // The item names a photo the scanned list lacks: a placeholder tile.
  bool missing = false;
};

// Where the API token is kept. The real store is the desktop keyring; tests
// hand in one of their own.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual Result<std::optional<std::string>> load() = 0;
  virtual Result<void> save(std::string_view token) = 0;
  virtual Result<void> remove() = 0;
};

// The token in the desktop keyring (secrets::load_cf_token and friends).
std::shared_ptr<TokenStore> keyring_token_store();

// What a folder scan found.
struct FolderScan {
  // Indexed by id on the pool, with the scan, so that the completion only
  // swaps the list in, however large the library.
  PhotoList photos;
  // The scanned folders that could not be examined (deleted, on an
  // unplugged drive, unreadable), in folder order. The walk cannot tell them
  // from empty folders: their photos are simply missing.
  std::vector<std::filesystem::path> unreachable;
};

// What the studio reaches outside itself besides the toolkit's platform.
struct StudioServices {
  // Null: the desktop keyring.
  std::shared_ptr<TokenStore> token_store;
  // Host routing for every network call (Cloudflare, domain probe, update
  // check). Empty in the program; tests route to local servers.
  net::Routing routing;
  // Records deploys that outlive the window (null: the studio makes its
  // own). The program waits on it before the process ends.
  std::shared_ptr<DeployLedger> deploys;
  // Walks the folders of every scan, on the pool (null: run_scan_job).
  // Tests hand in one that never returns, as a walk on a network mount
  // that stopped answering does.
  std::function<FolderScan(std::vector<std::filesystem::path>)> folder_scan;
};

// ---- inputs and results of the background jobs

struct DeployJobInputs {
  model::WorkspaceState workspace;  // the snapshot, with the action's change
  std::vector<scanner::PhotoRecord> photos;
  cache::PreviewCache preview_cache;
  std::string token;
  std::optional<std::string> account_id;
  std::string worker_name;
  net::Routing routing;
};

struct DeployedSite {
  cloudflare::DeployResult deploy;
  // The binding's outcome when the custom domain is in use; none after the
  // switch back to the default domain.
  std::optional<cloudflare::AttachOutcome> domain_step;
};

// Failed (a CoreError) or Deployed.
using DeployJobResult = Result<DeployedSite>;

// A gallery that a deploy puts or keeps online, as the deploy carried it.
struct OnlineGallery {
  model::Gallery gallery;
  // Its photo ids the deploy's photo list lacked: the site shows it without
  // them.
  std::size_t missing_photos = 0;
};

// A deleted gallery that the site may still serve.
struct WaitingTakedown {
  std::string id;
  std::string title;

  friend bool operator==(const WaitingTakedown&, const WaitingTakedown&) = default;
};

// What a deploy read when it started, kept for its completion (and for the
// record a deploy leaves when the window is gone): edits made while it ran
// are not online, so they keep their unpublished flags; galleries deleted
// while it ran are online again, so they need one more deploy.
struct DeployOrigin {
  model::SiteProfile site_profile;         // the profile as deployed
  std::vector<OnlineGallery> online;       // every gallery the site lists afterwards
  std::vector<WaitingTakedown> takedowns;  // deletions the deploy carries to the site
};

// What one deploying action changes once its deploy has landed.
struct DeployAction {
  enum class Kind : std::uint8_t { Publish = 0, Withdraw = 1, Delete = 2, Site = 3 };
  Kind kind = Kind::Site;
  std::string gallery_id;  // publish, withdraw
  std::string title;       // publish, withdraw, delete (the deleted titles joined)
  // Publish: the gallery as deployed (published, with the expiry instant of
  // the press).
  std::optional<model::Gallery> deployed;
};
// The kind of job that deploys for `kind`.
JobKind deploy_job_kind(DeployAction::Kind kind);

struct TokenCheckResult {
  std::string token;
  Result<cloudflare::VerifyInfo> info;
};

struct CustomDomainJobInputs {
  std::string domain;
  std::string token;
  std::optional<std::string> account_id;
  std::string worker_name;
  bool already_bound = false;
  bool was_pending = false;
  net::Routing routing;
};

using DefaultDomainJobResult = std::expected<cloudflare::SwitchOutcome, std::string>;

FolderScan run_scan_job(std::vector<std::filesystem::path> folders);
Result<std::filesystem::path> run_preview_job(const cache::PreviewCache& cache, const std::filesystem::path& source,
                                              std::uint8_t orientation, bool large);
// How the cache's size is measured: from the index the cache keeps in
// memory (after the studio's own writes), or by listing the folder, which
// also catches changes made behind the studio's back.
enum class CacheMeasure : std::uint8_t { Running = 0, Listing = 1 };
std::uint64_t run_cache_usage_job(const cache::PreviewCache& cache, CacheMeasure how);
DeployJobResult run_deploy_job(const DeployJobInputs& inputs);
// What a landed deploy changes in the workspace, in the window's completion
// and in the record of a deploy that outlived the window alike. `here`: the
// site went up on the account the studio publishes to now (publishes_to).
// Elsewhere, the gallery it published is marked changed: it is not online
// where the studio publishes.
void record_landed_deploy(model::WorkspaceState& ws, bool here, const DeployOrigin& origin, const DeployAction& action,
                          const DeployedSite& site, const std::string& published_label);
// The script went out whole and no answer told whether the platform applied
// it (CoreError::Cloudflare::outcome_unknown): the site is the one before or
// the one the deploy carried.
bool deploy_outcome_unknown(const DeployJobResult& result);
// What such a deploy changes in the workspace: whatever it would have put
// online or taken down is marked for a redeploy. The gallery it published
// counts as online (a withdraw must be able to take it down) and changed
// (no link is handed out); a gallery it withdrew is withdrawn here, and the
// site, which may still serve it, is marked behind (`site_profile_dirty`),
// as it is for the deletions it carried and the galleries deleted while it
// ran.
void record_unknown_deploy(model::WorkspaceState& ws, const DeployOrigin& origin, const DeployAction& action,
                           const std::string& published_label);
// The status of such a deploy: the error, with the advice that fits the
// action (a withdraw or a deletion, also of the gallery a publish put up,
// `gallery_gone`, is confirmed by the site redeploy; a publish by another).
std::string unknown_deploy_message(const DeployAction& action, const CoreError& error, bool gallery_gone);
TokenCheckResult run_token_check_job(std::string token, const net::Routing& routing);
cloudflare::AttachOutcome run_custom_domain_job(const CustomDomainJobInputs& inputs);
DefaultDomainJobResult run_default_domain_job(std::string token, std::optional<std::string> account_id,
                                              std::string worker_name, const net::Routing& routing);

// ---- small helpers shared by actions and views

// Whole UNIX seconds of the clock's UTC time; 0 before the epoch.
std::uint64_t unix_seconds(const ui::Clock& clock);
// The UTC calendar date "YYYY-MM-DD" of UNIX seconds; none gives none.
std::optional<std::string> format_date_ymd(std::optional<std::uint64_t> seconds);
// "已发布 · " and today's UTC date.
std::string published_label_now(const ui::Clock& clock);
// A published gallery whose expiry instant has come (bundle::is_expired):
// its link no longer opens. An unpublished gallery never counts.
bool link_expired(const model::Gallery& gallery, std::uint64_t now);
// The host links point to before the account's default host is known: the
// default script name on an example subdomain of the Workers domain.
std::string placeholder_host();
// Paths equal component by component (a trailing separator does not matter).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// The first of the photo's files: the rendered image, else the RAW file.
const std::optional<std::filesystem::path>& primary_file(const scanner::PhotoRecord& photo);
// `path` lies in `folder`, compared component by component.
bool path_in_folder(const std::filesystem::path& path, const std::filesystem::path& folder);
// The photos in each folder (path_in_folder of the photo's first file), in
// folder order, in one pass over the photos that compares each distinct
// directory with the folders once. A folder naming a photo's file itself
// (not a directory) counts nothing.
struct FolderCounting {
  std::vector<std::size_t> counts;
  std::size_t directories_compared = 0;  // the distinct directories met
};
FolderCounting count_photos_in_folders(std::span<const scanner::PhotoRecord> photos,
                                       std::span<const std::filesystem::path> folders);

std::vector<std::string> collect_stage_ids(std::span<const StageItem> items);
std::vector<layout::LayoutItem> collect_stage_sizes(std::span<const StageItem> items);
std::vector<std::string> collect_photo_ids(std::span<const scanner::PhotoRecord> photos);
// The ids of the photos at `positions`, in that order; kMissingPhoto
// entries (placeholders) have none and are left out.
std::vector<std::string> ids_at(const PhotoList& photos, std::span<const std::size_t> positions);
// Where the stage tile `tile` stands among ids_at of the stage: the photos
// before it, placeholders not counted.
std::size_t photos_before(std::span<const std::size_t> stage, std::size_t tile);
// The photos a lightbox opened from the stage steps through: the stage's own
// shared list, unless it holds placeholders, which are left out (a copy of
// the positions then, only for a gallery with missing photos).
LightboxPhotos stage_lightbox_photos(const PhotoList& photos,
                                     const std::shared_ptr<const std::vector<std::size_t>>& stage);
// The position of the first occurrence of each photo id among a gallery's
// items (gallery membership in constant time); views into `items`.
std::unordered_map<std::string_view, std::size_t> first_item_positions(const model::PhotoIds& items);
std::string join_with_separator(std::span<const std::string> texts, std::string_view separator);

// `candidate` is another private gallery with the same trimmed passcode as
// the active gallery, and its link has not run out: the site unlocks both
// with one passcode.
bool gallery_shares_passcode(std::string_view active_id, std::string_view trimmed_passcode,
                             const model::Gallery& candidate, std::uint64_t now);

// The tab that takes over when the tab at `removed_position` was closed and
// `tabs` is what is left: the one that slid into its place, else the new
// last tab, else none.
std::optional<std::string> neighbour_tab(std::span<const std::string> tabs, std::size_t removed_position);

// List utilities of the actions.
bool contains_folder(std::span<const std::filesystem::path> folders, const std::filesystem::path& folder);
void remove_folder_path(std::vector<std::filesystem::path>& folders, const std::filesystem::path& folder);
void remove_gallery_by_id(std::vector<model::Gallery>& galleries, std::string_view id);
void remove_picked_photos(std::vector<scanner::PhotoRecord>& photos, const model::Gallery& gallery);

class StudioApp {
 public:
  using Cx = ui::Context<StudioApp>;
  using Input = ui::Entity<text_input::TextInput>;

  // ---------------------------------------------------------------- fields
  store::WorkspaceStore store;
  model::WorkspaceState workspace;
  cache::PreviewCache preview_cache;

  // The background jobs that run, with what each read (job_reading.hpp).
  RunningJobs jobs;

  // The result of the newest scan that landed (only the newest scan started
  // lands: Identity::PhotoList).
  PhotoList photos;
  // The folders that scan walked: a folder added since has no photos listed
  // yet, whatever it holds.
  std::vector<std::filesystem::path> scanned_folders;
  // The folders that scan could not examine.
  std::vector<std::filesystem::path> unreachable_folders;
  // The gallery items the photo list lacks, with the file each was last
  // seen at by a scan of this run. Kept in memory only: after a start, the
  // studio does not know where a photo it never saw was, and any folder
  // that cannot be read may hold it.
  std::unordered_map<std::string, std::filesystem::path> missing_last_seen;
  // `folder` is among the folders the last scan could not examine (gone,
  // unplugged, unreadable).
  bool folder_unreachable(const std::filesystem::path& folder) const;
  std::unordered_map<std::string, std::filesystem::path> small_previews;
  std::unordered_map<std::string, std::filesystem::path> large_previews;
  std::unordered_set<std::string> small_pending;
  std::unordered_set<std::string> large_pending;
  std::unordered_set<std::string> small_failed;
  std::unordered_set<std::string> large_failed;
  std::uint64_t cache_usage_bytes = 0;
  // Generations asked for and not yet running (pending too), newest first;
  // at most preview_jobs_limit() run at once.
  PreviewQueue preview_queue;

  std::optional<std::filesystem::path> folder_filter;
  std::optional<std::string> selected_photo;
  // The arrow-key moves of the selection so far, and whether the last
  // choice was a key's. The sheet scrolls the selection into view on each
  // move, but not after a click, which would slide the cell from under the
  // pointer.
  std::uint64_t selection_key_moves = 0;
  bool selected_by_keys = false;
  bool hide_picked = false;
  bool contact_hidden = false;

  std::string cf_token;
  bool cf_connected = false;
  bool token_reentry = false;
  bool cf_guide_open = false;
  bool use_custom_domain_choice = false;
  std::optional<cloudflare::AttachOutcome> domain_outcome;
  std::string domain_outcome_host;

  // The running deploy publishes (or withdraws) this gallery: only its
  // buttons read as busy, the others' as unavailable.
  bool deploy_runs_for(DeployAction::Kind kind, std::string_view gallery_id) const {
    return jobs.running(deploy_job_kind(kind), gallery_id);
  }
  // Deleted galleries the site may still serve, until a deploy carries the
  // deletion (one starts as soon as none runs).
  std::vector<WaitingTakedown> takedowns_waiting;
  // Deploys and domain changes wait for each other (hosting_exclusion);
  // the views dim the buttons of both while either runs.
  bool hosting_job_running() const {
    return jobs.running(HostingJob::Deploy) || jobs.running(HostingJob::DomainChange);
  }
  // What a job of kind `wanting` waits for ("正在更改域名", "线上站点正在更新");
  // none when it may start. The one rule between deploys and domain changes.
  std::optional<std::string_view> hosting_exclusion(HostingJob wanting) const;
  std::optional<update::UpdateInfo> available_update;
  std::optional<std::string> update_message;

  OpenPopover open_popover = OpenPopover::None;
  bool folder_menu_open = false;
  bool expiry_menu_open = false;
  bool settings_open = false;
  bool unpublish_confirm = false;
  std::optional<std::string> pending_delete_id;
  std::optional<LightboxState> lightbox;

  std::optional<StatusToast> status;
  std::uint64_t next_status_seq = 0;

  Input title_input;
  Input description_input;
  Input search_input;
  Input slug_input;
  Input passcode_input;
  Input site_name_input;
  Input site_bio_input;
  Input site_link_input;
  Input token_input;
  Input domain_input;
  std::vector<ui::Subscription> subscriptions;

  ui::FocusHandle focus_handle;

  // What the studio reaches outside the toolkit (token store, routing).
  StudioServices services;

  // ------------------------------------------------ construction (state)
  // Builds the state inside `window` and starts the three start-up tasks
  // (folder scan, cache measurement, update check). Cannot fail.
  static ui::Entity<StudioApp> create(ui::Window& window, ui::App& app, StudioServices services = {});

  // Replaces the whole text of one input; no input event follows.
  void set_input_text(const Input& input, std::string text, Cx& cx);
  // Empties one input; no input event follows.
  void clear_input(const Input& input, Cx& cx);
  // The text an input holds now.
  std::string input_text(const Input& input, const ui::App& app) const;
  // True when one of the ten inputs holds the keyboard focus.
  bool any_input_focused(const ui::Window& window, const ui::App& app) const;

  // Closes the stage popovers, the folder menu and the expiry chooser and
  // disarms both confirmations.
  void reset_overlays();
  // Commits the change (the revisions the kept lists are validated by move)
  // and queues the whole workspace for writing on the background pool: the
  // window never waits for the disk. Writes land in order, one at a time,
  // and saves made while one runs coalesce into one write of the latest
  // state. A failed write keeps every change in memory and is shown in the
  // status line; the next save writes the whole state again, and once one
  // lands the failure's message, if still shown, goes. False while the last
  // write that landed failed (the disk is known to refuse).
  bool save(Cx& cx);
  // Saves, then shows `message`, unless the disk is known to refuse: then
  // the error stays, so that no message claims a change that the file does
  // not hold. A write that fails later replaces the message with its error.
  void save_and_report(std::string message, Cx& cx);
  // A write of the workspace is queued or running (its completion included).
  bool workspace_write_pending() const { return jobs.running(JobKind::WorkspaceWrite); }
  // A write of the workspace waits on the pool, not started yet.
  bool workspace_write_queued() const { return saves_.writer().job_waiting(); }
  // Writes of the workspace file that were started, all told.
  std::uint64_t workspace_writes() const { return saves_.writer().writes(); }
  // The galleries' item lists that the kept lists and file estimates read
  // to build themselves again, all told: a frame in which nothing changed
  // reads none.
  std::uint64_t item_lists_read() const { return item_lists_read_; }

  // ------------------------------------------------ background jobs
  // The identities every job may read, as they are now (job_reading.hpp).
  JobReading reading_now(const ui::App& app) const;
  // Enters a job of `kind` (acting on `gallery_id`) in `jobs`, with what it
  // reads now.
  JobTicket begin_job(JobKind kind, const ui::App& app, std::string gallery_id = {});
  // How a job ended: what it read, and which of the identities its kind
  // reads changed since.
  struct JobEnd {
    JobReading started;
    Identities changed = 0;
    bool applies() const { return changed == 0; }
    bool holds(Identity identity) const { return !contains(changed, identity); }
  };
  // The job leaves `jobs`, judged against the identities now. `reached`:
  // the account a deploy reports it reached, which its judgement reads in
  // place of the account at its start. A job no longer running (its end came
  // already) applies nothing.
  JobEnd end_job(JobTicket ticket, const ui::App& app, std::optional<std::string> reached = std::nullopt);

  // --------------------------------------------------------- status line
  void set_status(std::string_view text, Cx& cx);
  void set_status_owned(std::string text, Cx& cx);
  void on_status_timer(std::uint64_t seq, Cx& cx);
  // Hands `url` to the desktop's browser; when none can be opened, the
  // status line says so and gives the address to open by hand.
  void open_link(const std::string& url, Cx& cx);

  // ------------------------------------------------------ gallery editing
  // n characters from "23456789abcdefghjkmnpqrstuvwxyz", OS-seeded CSPRNG.
  static std::string random_token(std::size_t n);
  model::Gallery* active_gallery();
  const model::Gallery* active_gallery() const;
  // Every edit of a gallery goes through here: applies `change` and marks
  // the gallery changed (dirty) when what a publish puts online of it moved
  // (same_published_content). Nothing else about it is touched; the caller
  // saves.
  void edit_gallery(model::Gallery& gallery, const std::function<void(model::Gallery&)>& change);
  // Every edit of the site profile: applies `change` and sets
  // `site_profile_dirty` on every edit, without comparing.
  void edit_site_profile(const std::function<void(model::SiteProfile&)>& change);
  // The host published links point to.
  std::string published_host() const;

  void new_gallery(ui::Window& window, Cx& cx);
  void open_gallery(const std::string& gallery_id, Cx& cx);
  // By value, as the id may be the tab it closes.
  void close_tab(std::string gallery_id, Cx& cx);
  void set_expiry(model::Expiry expiry, Cx& cx);
  void set_visibility(model::Visibility visibility, Cx& cx);
  void regenerate_slug(Cx& cx);
  std::optional<std::string> slug_error(const model::Gallery& gallery) const;
  void add_to_gallery(const std::string& photo_id, Cx& cx);
  void toggle_in_gallery(const std::string& photo_id, Cx& cx);
  // By value, as the id may be the gallery's own item that it moves.
  void move_in_gallery(std::string photo_id, std::size_t target, Cx& cx);
  void remove_from_gallery(std::size_t position, Cx& cx);
  void drop_on_gallery_tab(const std::string& photo_id, const std::string& gallery_id, Cx& cx);
  void sync_gallery_inputs(Cx& cx);
  void copy_share_link(Cx& cx);
  void copy_passcode(Cx& cx);
  void open_in_browser(Cx& cx);

  void on_title_input(const Input& input, const text_input::TextInputEvent& event, Cx& cx);
  void on_description_input(const Input& input, const text_input::TextInputEvent& event, Cx& cx);
  void on_search_input(const Input& input, const text_input::TextInputEvent& event, Cx& cx);
  void on_slug_input(const Input& input, const text_input::TextInputEvent& event, Cx& cx);
  void on_passcode_input(const Input& input, const text_input::TextInputEvent& event, Cx& cx);
  void on_site_name_input(const Input& input, const text_input::TextInputEvent& event, Cx& cx);
  void on_site_bio_input(const Input& input, const text_input::TextInputEvent& event, Cx& cx);
  void on_site_link_input(const Input& input, const text_input::TextInputEvent& event, Cx& cx);

  void on_click_new_gallery(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "gallery-tab": opens the tab's gallery unless it is the active one.
  void on_click_gallery_tab(const std::string& gallery_id, const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "lib-item"
  void on_click_library_item(const std::string& gallery_id, const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "close-tab"; stops the click.
  void on_click_close_tab(const std::string& gallery_id, const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "exp-never", "exp-7d", "exp-30d"
  void on_click_expiry_option(model::Expiry expiry, const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "vis-public", "vis-unlisted", "vis-private"
  void on_click_visibility_option(model::Visibility visibility, const ui::ClickEvent& event, ui::Window& window,
                                  Cx& cx);
  // "btn-pub-rand"
  void on_click_regenerate_slug(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "contact-add"; stops the click.
  void on_click_contact_add(const std::string& photo_id, const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "contact-remove", "stage-remove" with the position in the gallery's
  // items the view captured; stops the click.
  void on_click_remove_from_gallery(std::size_t position, const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-copy-share"
  void on_click_copy_share(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-copy-passcode"
  void on_click_copy_passcode(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-open-browser"
  void on_click_open_in_browser(const ui::ClickEvent& event, ui::Window& window, Cx& cx);

  // --------------------------------------------------------- view queries
  std::vector<scanner::PhotoRecord> all_photos() const;
  std::vector<scanner::PhotoRecord> photos_in_folder(const std::filesystem::path& folder) const;
  std::vector<scanner::PhotoRecord> visible_photos() const;
  // May start thumbnail generation (preview_path).
  std::vector<ContactItem> contact_items(std::span<const scanner::PhotoRecord> visible, Cx& cx);
  // One cell of contact_items, for a visible photo at `index`; the sheet
  // builds only the cells in view.
  ContactItem contact_item(const scanner::PhotoRecord& photo, std::size_t index, Cx& cx);
  std::vector<scanner::PhotoRecord> gallery_photos(const model::PhotoIds& items) const;
  // May start preview generation (preview_path), large first.
  std::vector<StageItem> stage_items(std::span<const scanner::PhotoRecord> stage_photos, Cx& cx);
  // One tile of the stage, for the item at `index` of `stage` (a
  // placeholder for a missing photo); the stage builds only the tiles in
  // view.
  StageItem stage_item(const StageLayout& stage, std::size_t index, Cx& cx);
  // The contact sheet's photos (visible_photos as positions, with their ids),
  // rebuilt only when the photos, the folder filter or the hidden items change.
  const ContactSheetList& contact_sheet_list() const;
  // The active gallery's stage at `width` in justified rows (target height
  // 215, gap 16; a placeholder has the shape of a 3:2 photo), rebuilt only
  // when the photos, the items or the width change; without an active
  // gallery, an empty stage.
  const StageLayout& stage_layout(float width) const;
  // The position of a photo in the contact sheet's list; none when the
  // sheet does not show it.
  std::optional<std::size_t> contact_sheet_index(std::string_view photo_id) const;
  // The active gallery's items against the scanned photos, rebuilt only when
  // the photos or its items change.
  const ActiveGalleryPhotos& active_gallery_photos() const;
  // The position of the first item of the active gallery naming the photo
  // `photo_id`; none without an active gallery or when no item does. Costs
  // the same whatever the gallery holds, once its kept list is made.
  std::optional<std::size_t> active_item_of(std::string_view photo_id) const;
  // The scanned photos in each of the workspace's folders (path_in_folder of
  // the photo's first file), in folder order; rebuilt only when the photos
  // or the folders change.
  const std::vector<std::size_t>& folder_photo_counts() const;
  // The galleries of the open tabs, in tab order (tabs without a gallery
  // left out); valid until the galleries change.
  std::vector<const model::Gallery*> open_tab_items() const;
  const model::Gallery* gallery_by_id(std::string_view gallery_id) const;
  // The galleries whose title matches `query` as the search input holds it
  // (trimmed and lower-cased here), in library order; valid until the
  // galleries change. Lower-cased titles are kept until a title changes.
  std::vector<const model::Gallery*> library_galleries(std::string_view query) const;
  std::vector<std::string> shared_passcode_titles(const model::Gallery& active, std::string_view trimmed_passcode,
                                                  std::uint64_t now) const;

  // ------------------------------------------------------- photo library
  // The folder picker, over `window` and opening at the folder added last.
  void add_folders(ui::Window& window, Cx& cx);
  void on_folders_chosen(std::vector<std::filesystem::path> chosen, Cx& cx);
  // By value, as the path may be the workspace's own entry that it removes.
  void remove_folder(std::filesystem::path folder, Cx& cx);
  void rescan_folders(Cx& cx);
  void on_folders_scanned(JobTicket scan, FolderScan scanned, Cx& cx);
  // The newest scan runs: the photo list is about to be replaced.
  bool photo_list_pending() const;
  // Whether the photos of `folder` (of any folder, when none) are still to
  // come: a scan runs and the listed photos are from before it was added.
  bool awaiting_scan(const std::optional<std::filesystem::path>& folder) const;
  // A ready preview path, or none (and generation starts when never asked).
  std::optional<std::filesystem::path> preview_path(const std::string& photo_id, bool large, Cx& cx);
  // By value, as the id may be the pending entry that it erases.
  void on_preview_ready(std::string photo_id, bool large, Result<std::filesystem::path> result, Cx& cx);
  // How many generations run at once: one per ordinary background worker,
  // so the window's own decodes keep a worker of their own.
  std::size_t preview_jobs_limit(ui::App& app) const;
  void set_cache_cap(std::uint64_t gb, Cx& cx);
  // Deletes the previews on the background executor; the studio forgets
  // them when the deletion lands. One clear at a time.
  void clear_preview_cache(Cx& cx);
  void on_preview_cache_cleared(JobTicket clear, Result<std::uint64_t> freed, Cx& cx);
  // The running total after the studio's own changes; a listing at start-up
  // and when the settings card opens.
  void refresh_cache_usage(Cx& cx, CacheMeasure how = CacheMeasure::Running);
  void on_cache_usage(std::uint64_t bytes, Cx& cx);

  // "btn-add-folder", "btn-settings-add-folder", "btn-contact-add-folder"
  void on_click_add_folder(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "remove-folder"
  void on_click_remove_folder(const std::filesystem::path& folder, const ui::ClickEvent& event, ui::Window& window,
                              Cx& cx);
  // "cap-btn"
  void on_click_cache_cap(std::uint64_t gb, const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-clear-lru"
  void on_click_clear_cache(const ui::ClickEvent& event, ui::Window& window, Cx& cx);

  // ------------------------------------------- overlays, lightbox, keyboard
  void open_lightbox(LightboxPhotos photo_ids, std::size_t start, ui::Window& window, Cx& cx);
  void step_lightbox(std::int64_t step, Cx& cx);
  void toggle_lightbox_photo(Cx& cx);
  // The root key handling by key name.
  void on_key_down(const std::string& key, ui::Window& window, Cx& cx);
  // The root view's key-down listener.
  void on_root_key_down(const ui::KeyDownEvent& event, ui::Window& window, Cx& cx);

  // "btn-toggle-publish"
  void on_click_toggle_publish(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-toggle-library"
  void on_click_toggle_library(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-empty-open-lib"; stops the click.
  void on_click_open_library_from_stage(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "studio-canvas"
  void on_click_dismiss_popovers(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-folder-select"
  void on_click_folder_select(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-open-settings"
  void on_click_open_settings(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-pub-goto-settings"
  void on_click_goto_settings(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "settings-backdrop", "btn-close-settings"
  void on_click_close_settings(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "folder-menu-backdrop"
  void on_click_folder_menu_backdrop(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "folder-opt"
  void on_click_folder_option(const std::filesystem::path& folder, const ui::ClickEvent& event, ui::Window& window,
                              Cx& cx);
  // "folder-opt-all"
  void on_click_all_folders(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-toggle-contact"
  void on_click_toggle_contact(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-empty-expand-contact"; stops the click.
  void on_click_expand_contact(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-hide-picked"
  void on_click_hide_picked(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-contact-show-picked"
  void on_click_show_picked(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-pub-exp"
  void on_click_toggle_expiry_menu(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "lib-del-ask"; stops the click.
  void on_click_library_delete_ask(const std::string& gallery_id, const ui::ClickEvent& event, ui::Window& window,
                                   Cx& cx);
  // "contact-item": selects; a double click also toggles it in the gallery.
  void on_click_contact_cell(const std::string& photo_id, const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "contact-preview", "stage-photo": the captured list and position;
  // stops the click.
  void on_click_open_lightbox(LightboxPhotos photo_ids, std::size_t index, const ui::ClickEvent& event,
                              ui::Window& window, Cx& cx);
  // "lightbox-overlay", "btn-lb-close"
  void on_click_close_lightbox(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-lb-pick"
  void on_click_lightbox_pick(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-lb-zoom"
  void on_click_lightbox_zoom(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "lb-image" while fitted: to 1:1; stops the click.
  void on_click_lightbox_fit(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "lb-zoom-scroll": back to fitted; stops the click.
  void on_click_lightbox_unzoom(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-lb-next"; stops the click.
  void on_click_lightbox_next(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-lb-prev"; stops the click.
  void on_click_lightbox_prev(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // Cards over a backdrop ("library-popover", "settings-card", "lb-topbar",
  // "lb-footer"): the click stops there and does nothing else.
  void on_click_inside_card(const ui::ClickEvent& event, ui::Window& window, Cx& cx);

  // A photo dropped on a "gallery-tab"; nothing when it is the active one.
  void on_drop_photo_on_tab(const std::string& gallery_id, const DraggedPhoto& photo, ui::Window& window, Cx& cx);
  // On a "stage-photo": lands before it (its position in the gallery's items).
  void on_drop_photo_on_stage_photo(std::size_t item_position, const DraggedPhoto& photo, ui::Window& window, Cx& cx);
  // On "studio-canvas" outside the photos: to the end.
  void on_drop_photo_on_canvas(const DraggedPhoto& photo, ui::Window& window, Cx& cx);
  // On "empty-dropzone": to the start.
  void on_drop_photo_on_empty_zone(const DraggedPhoto& photo, ui::Window& window, Cx& cx);

  // ------------------------------------ whether an action may run now
  // One rule per action (action_rules.cpp), read by the view that enables
  // its button (button_enabled) and by the action (refuse_press); none when
  // it may run. `now`: whole UNIX seconds.
  // Publishing the active gallery.
  Verdict publish_verdict(std::uint64_t now) const;
  // Withdrawing the active gallery.
  Verdict withdraw_verdict() const;
  // Deleting `gallery` (null: the id named none).
  Verdict delete_verdict(const model::Gallery* gallery) const;
  // Handing out the active gallery's share link; the message is the
  // popover's hint, and a press says nothing.
  Verdict share_link_verdict(std::uint64_t now) const;
  // Redeploying the whole site ("发布署名").
  Verdict site_publish_verdict(std::uint64_t now) const;
  // A press the verdict refuses: says why and scans again when a hold asks
  // for it. False when the action may run.
  bool refuse_press(const Verdict& verdict, Cx& cx);

  // ------------------------------------------------------------ publishing
  void publish_gallery(Cx& cx);
  void unpublish_gallery(Cx& cx);
  // Takes its id by value: the caller's string may be the deleted gallery's
  // own id, an open tab or the pending confirmation, all of which it
  // changes.
  void delete_gallery(std::string gallery_id, Cx& cx);
  void publish_site(Cx& cx);
  // The static files online once the active gallery is published now
  // (bundle::estimate_published_asset_files), and those online now; each is
  // kept until what it counts changes or an expiry instant comes.
  std::uint64_t estimate_publish_files(std::uint64_t now) const;
  std::uint64_t estimate_online_files(std::uint64_t now) const;
  model::WorkspaceState workspace_snapshot() const;
  // Creates the signing secret when it is blank, and saves it at once.
  void ensure_signing_secret(Cx& cx);
  // Starts the deploy that takes the waiting deletions down, announced or
  // not; false when none waits or a deploy cannot start now.
  bool carry_waiting_takedowns(bool announce, Cx& cx);
  // The completion of every deploying action (publish, withdraw, delete
  // with redeploy, site redeploy): records the landed deploy, says so, and
  // starts one more deploy when galleries deleted meanwhile are online.
  void on_deploy_done(JobTicket deploy, const DeployAction& action, const DeployOrigin& origin, DeployJobResult result,
                      Cx& cx);
  std::shared_ptr<DeployLedger> deploy_ledger();

  // "btn-do-publish"
  void on_click_do_publish(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-unpublish": arms the withdraw confirmation.
  void on_click_unpublish(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-unpublish-confirm"
  void on_click_unpublish_confirm(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-publish-site"
  void on_click_publish_site(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "lib-del-confirm"; stops the click.
  void on_click_library_delete_confirm(const std::string& gallery_id, const ui::ClickEvent& event, ui::Window& window,
                                       Cx& cx);

  // --------------------------------------------------------------- hosting
  void connect_cloudflare(Cx& cx);
  void on_token_verified(JobTicket check, TokenCheckResult result, Cx& cx);
  void disconnect_cloudflare(Cx& cx);
  // A token of another account was checked: what was online on the account
  // before is marked to publish again here. False when nothing was online.
  bool leave_previous_account();
  void on_token_input(const Input& input, const text_input::TextInputEvent& event, Cx& cx);
  void apply_custom_domain(Cx& cx);
  void on_custom_domain_done(JobTicket change, const std::string& domain, bool already_bound,
                             cloudflare::AttachOutcome outcome, Cx& cx);
  void use_default_domain(Cx& cx);
  void on_default_domain_done(JobTicket change, DefaultDomainJobResult result, Cx& cx);
  void on_custom_domain_input(const Input& input, const text_input::TextInputEvent& event, Cx& cx);
  // Opens the provider's token-creation page in the browser.
  void open_token_page(Cx& cx);

  // "btn-test-cf"
  void on_click_test_cf(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-open-cf-token"
  void on_click_open_cf_token(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-toggle-cf-guide"
  void on_click_toggle_cf_guide(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-reauth-cf-token"
  void on_click_reauth_cf_token(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-cancel-cf-reauth"
  void on_click_cancel_cf_reauth(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-disconnect-cf"
  void on_click_disconnect_cf(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-domain-default"
  void on_click_domain_default(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-domain-custom"
  void on_click_domain_custom(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-bind-domain"
  void on_click_bind_domain(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-activate-default"
  void on_click_activate_default(const ui::ClickEvent& event, ui::Window& window, Cx& cx);

  // ---------------------------------------------------------- update check
  void check_updates(bool manual, Cx& cx);
  void on_update_check_done(JobTicket check, update::CheckResult result, bool manual, Cx& cx);
  // "btn-check-update"
  void on_click_check_update(const ui::ClickEvent& event, ui::Window& window, Cx& cx);
  // "btn-download-update"
  void on_click_download_update(const ui::ClickEvent& event, ui::Window& window, Cx& cx);

  // ----------------------------------------------------------------- views
  // Defined by the views library (src/views); nothing in this library calls
  // them. The root view (the window's root entity renders through this).
  ui::AnyElement render(ui::Window& window, Cx& cx);
  ui::AnyElement render_title_bar(ui::Window& window, Cx& cx);
  ui::AnyElement render_contact_pane(ui::Window& window, Cx& cx);
  ui::AnyElement render_folder_menu(ui::Window& window, Cx& cx);
  ui::AnyElement render_stage_pane(ui::Window& window, Cx& cx);
  ui::AnyElement render_library_popover(ui::Window& window, Cx& cx);
  ui::AnyElement render_publish_popover(ui::Window& window, Cx& cx);
  ui::AnyElement render_lightbox(ui::Window& window, Cx& cx);
  ui::AnyElement render_settings(ui::Window& window, Cx& cx);
  ui::Div render_hosting_connected(ui::Div section, ui::Window& window, Cx& cx);

  StudioApp(StudioApp&&) = default;
  StudioApp& operator=(StudioApp&&) = default;
  // The window is gone: deploys still running are recorded by the ledger
  // into the workspace as it is now.
  ~StudioApp();

 private:
  explicit StudioApp(store::WorkspaceStore workspace_store);
  static StudioApp build(ui::Window& window, Cx& cx, StudioServices services);
  void start_background_tasks(Cx& cx);
  // Re-renders when the next expiry instant of an online gallery comes, so
  // that an idle window does not show it live after its link ran out.
  void schedule_expiry_render(Cx& cx);
  std::optional<std::uint64_t> expiry_render_at_;
  void subscribe_inputs(Cx& cx);

  // ---- preview scheduling (studio_app_library.cpp)
  // The render a preview request comes from: the number of the frame being
  // drawn, or the last one outside a frame.
  std::uint64_t current_view_pass();
  void schedule_preview_jobs(Cx& cx);
  void start_preview_jobs(Cx& cx);
  void on_preview_job_done(JobTicket generation, const PreviewRequest& request, Result<std::filesystem::path> result,
                           Cx& cx);
  // Ready paths whose picture failed to load: those whose file is gone are
  // forgotten, so the views ask for them again.
  void forget_vanished_previews(Cx& cx);
  std::uint64_t view_pass_ = 0;
  bool preview_jobs_scheduled_ = false;
  // Asked while one ran: one more, a listing when any ask was one.
  std::optional<CacheMeasure> cache_measure_again_;
  ui::Subscription image_failures_;
  std::vector<std::string> failed_image_paths_;
  // The photos each generated preview file was handed out for (id, large),
  // so that a file gone from the disk is forgotten without walking every
  // ready preview. Entries the ready tables replaced since stay behind and
  // are skipped: a ready entry is forgotten only while it still names the
  // file.
  std::unordered_map<std::string, std::vector<std::pair<std::string, bool>>> ready_by_file_;

  // ---- saving (studio_app.cpp)
  void start_save_job(Cx& cx);
  void on_save_landed(JobTicket write, std::optional<WorkspaceWriter::Landed> landed, Cx& cx);
  // The revision of the active gallery as the kept lists record it.
  std::uint64_t active_revision() const;
  WorkspaceCommits commits_;
  // The studio's hold on its writer, shared with the write in flight; when
  // the studio goes (its window closed), what is still queued is written
  // before it does.
  class Saves {
   public:
    Saves() = default;
    explicit Saves(store::WorkspaceStore store) : writer_(std::make_shared<WorkspaceWriter>(std::move(store))) {}
    Saves(Saves&&) noexcept = default;
    Saves& operator=(Saves&& other) noexcept;
    Saves(const Saves&) = delete;
    Saves& operator=(const Saves&) = delete;
    ~Saves() { finish(); }
    WorkspaceWriter& writer() const { return *writer_; }
    const std::shared_ptr<WorkspaceWriter>& shared() const { return writer_; }

   private:
    void finish() noexcept;
    std::shared_ptr<WorkspaceWriter> writer_;
  };
  Saves saves_;
  bool last_save_failed_ = false;
  mutable std::uint64_t item_lists_read_ = 0;
  // Brings the kept contact sheet, which hid the picked photos of an older
  // state of `active`'s items, up to date with what changed since, when it
  // can; false when the sheet is to be built again.
  bool contact_sheet_follows_items(const model::Gallery& active, std::uint64_t revision) const;

  // The views' lists as the last render left them (view_lists.hpp).
  mutable std::optional<ContactSheetList> contact_list_cache_;
  // The last few galleries on the stage, most recent first: going back to
  // one of them lays nothing out again.
  mutable std::vector<ActiveGalleryPhotos> gallery_photos_cache_;
  mutable std::vector<StageLayout> stage_layout_cache_;
  mutable std::optional<FolderPhotoCounts> folder_counts_cache_;
  mutable KeptFileEstimate publish_estimate_cache_;
  mutable KeptFileEstimate online_estimate_cache_;
  mutable std::vector<LowerCasedTitle> lower_titles_cache_;  // by gallery position
};

}  // namespace tovani::app
