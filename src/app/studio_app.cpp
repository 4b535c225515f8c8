// Building the studio state and the small operations every part uses:
// the inputs, the overlay reset and saving the workspace.
#include <utility>

#include "app/message_text.hpp"
#include "app/studio_app.hpp"
#include "cloudflare/domain_rules.hpp"
#include "secrets/token_store.hpp"
#include "util/text.hpp"

namespace tovani::app {

namespace {

using text_input::TextInput;
using text_input::TextInputEvent;
using text_input::TextInputStyle;

class KeyringTokenStore final : public TokenStore {
 public:
  Result<std::optional<std::string>> load() override { return secrets::load_cf_token(); }
  Result<void> save(std::string_view token) override { return secrets::save_cf_token(token); }
  Result<void> remove() override { return secrets::delete_cf_token(); }
};

model::WorkspaceState load_workspace(store::WorkspaceStore& workspace_store) {
  // A file that cannot be read or decoded is not reported: the studio starts
  // from the default workspace and the next save replaces the file.
  if (auto loaded = workspace_store.load_or_default()) return std::move(*loaded);
  return model::WorkspaceState{};
}

bool ends_with_workers_domain(std::string_view host) {
  std::string suffix = ".";
  suffix += cloudflare::kWorkersDefaultDomain;
  return host.size() >= suffix.size() && host.substr(host.size() - suffix.size()) == suffix;
}

// Hosts as stored by older versions may be URLs or carry stray text; an
// older version also kept a custom domain in `worker_domain`.
void normalise_domains(model::WorkspaceState& ws) {
  ws.custom_domain = cloudflare::normalize_domain(ws.custom_domain);
  ws.worker_domain = cloudflare::normalize_domain(ws.worker_domain);
  if (ws.custom_domain.empty() && !ws.worker_domain.empty() && !ends_with_workers_domain(ws.worker_domain)) {
    ws.custom_domain = ws.worker_domain;
    ws.use_custom_domain = true;
    ws.worker_domain.clear();
  }
  if (text::trim(ws.worker_domain).empty()) ws.worker_domain = placeholder_host();
}

// A site profile without a name in a workspace without galleries is a
// leftover: the settings start from empty fields.
void reset_orphan_site_profile(model::WorkspaceState& ws) {
  if (ws.site_profile.name.empty() && ws.galleries.empty()) ws.site_profile = model::SiteProfile{};
}

cache::PreviewCache open_preview_cache(std::uint64_t cap_gb) {
  std::filesystem::path dir = cache::PreviewCache::studio_cache_dir();
  if (auto opened = cache::PreviewCache::with_cap_gb(dir, cap_gb)) return std::move(*opened);
  // The folder cannot be created now; the cache keeps the cap so that a
  // later write (which creates the folder) still evicts by it.
  cache::PreviewCache fallback;
  fallback.dir = std::move(dir);
  fallback.cap_bytes = cache::PreviewCache::cap_bytes_for_gb(cap_gb);
  return fallback;
}

}  // namespace

std::shared_ptr<TokenStore> keyring_token_store() { return std::make_shared<KeyringTokenStore>(); }

StudioApp::StudioApp(store::WorkspaceStore workspace_store) : store(std::move(workspace_store)) {}

StudioApp::~StudioApp() {
  // The last queued state lands first: the ledger then writes the same
  // workspace with what later deploys record, and no older write follows it.
  saves_ = Saves{};
  // Moved-from studios hold no ledger; one that never deployed has nothing
  // to hand over either.
  if (services.deploys) services.deploys->studio_closed(workspace, store, !cf_token.empty());
}

ui::Entity<StudioApp> StudioApp::create(ui::Window& window, ui::App& app, StudioServices services) {
  ui::Entity<StudioApp> entity =
      app.new_entity<StudioApp>([&](Cx& cx) { return build(window, cx, std::move(services)); });
  entity.update(app, [](StudioApp& me, Cx& cx) { me.start_background_tasks(cx); });
  return entity;
}

StudioApp StudioApp::build(ui::Window& window, Cx& cx, StudioServices services) {
  StudioApp me{store::WorkspaceStore(store::WorkspaceStore::studio_path())};
  me.services = std::move(services);
  if (!me.services.token_store) me.services.token_store = keyring_token_store();

  me.workspace = load_workspace(me.store);
  normalise_domains(me.workspace);
  reset_orphan_site_profile(me.workspace);
  // The loaded state is the first commit; start-up writes nothing. The
  // writer takes the store as loading left it (it knows a file that did not
  // load and keeps that aside on the first write).
  me.commits_.commit(me.workspace);
  me.saves_ = Saves(me.store);
  me.preview_cache = open_preview_cache(me.workspace.cache_cap_gb);

  // A stored token counts as connected until it is edited or a check fails;
  // it is not verified here. A keyring that fails counts as no token.
  if (auto token = me.services.token_store->load(); token && *token && !(*token)->empty()) {
    me.cf_token = std::move(**token);
    me.cf_connected = true;
  }
  me.use_custom_domain_choice = me.workspace.use_custom_domain;
  me.domain_outcome_host = me.workspace.use_custom_domain ? me.workspace.custom_domain : std::string();

  std::string title, description, slug, passcode;
  if (const model::Gallery* active = me.active_gallery()) {
    title = active->title;
    description = active->description;
    slug = active->slug;
    passcode = active->passcode;
  }
  ui::App& app = cx.app();
  const model::SiteProfile& profile = me.workspace.site_profile;
  const TextInputStyle panel = TextInputStyle::dark_panel();
  me.title_input = TextInput::create(window, app, title, "画廊标题", false, TextInputStyle::stage_title());
  me.description_input =
      TextInput::create(window, app, description, "添加一句简短的影集引言", false, TextInputStyle::stage_description());
  me.search_input = TextInput::new_static(window, app, "", "搜索画廊标题…", false, panel);
  me.slug_input = TextInput::create(window, app, slug, "gallery-slug", false, panel);
  me.passcode_input = TextInput::create(window, app, passcode, "设置访问口令", false, panel);
  me.site_name_input = TextInput::create(window, app, profile.name, "Veyla · 影像集", false, panel);
  me.site_bio_input = TextInput::create(window, app, profile.bio, "一句话简介", false, panel);
  me.site_link_input = TextInput::create(window, app, profile.link, "mailto:hello@example.com", false, panel);
  me.token_input = TextInput::create(window, app, me.cf_token, "粘贴生成的 API Token", true, panel);
  me.domain_input = TextInput::create(window, app, me.workspace.custom_domain, "photos.example.com", false, panel);
  me.subscribe_inputs(cx);

  me.focus_handle = cx.focus_handle();
  return me;
}

void StudioApp::subscribe_inputs(Cx& cx) {
  using Handler = void (StudioApp::*)(const Input&, const TextInputEvent&, Cx&);
  const std::pair<const Input*, Handler> routes[] = {
      {&title_input, &StudioApp::on_title_input},
      {&description_input, &StudioApp::on_description_input},
      {&search_input, &StudioApp::on_search_input},
      {&slug_input, &StudioApp::on_slug_input},
      {&passcode_input, &StudioApp::on_passcode_input},
      {&site_name_input, &StudioApp::on_site_name_input},
      {&site_bio_input, &StudioApp::on_site_bio_input},
      {&site_link_input, &StudioApp::on_site_link_input},
      {&token_input, &StudioApp::on_token_input},
      {&domain_input, &StudioApp::on_custom_domain_input},
  };
  subscriptions.clear();
  for (const auto& [input, handler] : routes) {
    subscriptions.push_back(cx.template subscribe<TextInputEvent>(
        *input, [handler](StudioApp& me, const Input& source, const TextInputEvent& event, Cx& inner) {
          (me.*handler)(source, event, inner);
        }));
  }
}

void StudioApp::start_background_tasks(Cx& cx) {
  rescan_folders(cx);
  // The folder may have changed since the last run: list it.
  refresh_cache_usage(cx, CacheMeasure::Listing);
  check_updates(false, cx);
  schedule_expiry_render(cx);
}

void StudioApp::set_input_text(const Input& input, std::string text, Cx& cx) {
  input.update(cx.app(), [&](TextInput& field, TextInput::Cx& field_cx) { field.set_text(std::move(text), field_cx); });
}

void StudioApp::clear_input(const Input& input, Cx& cx) {
  input.update(cx.app(), [](TextInput& field, TextInput::Cx& field_cx) { field.clear(field_cx); });
}

std::string StudioApp::input_text(const Input& input, const ui::App& app) const { return input.read(app).content(); }

bool StudioApp::any_input_focused(const ui::Window& window, const ui::App& app) const {
  for (const Input* input : {&title_input, &description_input, &search_input, &slug_input, &passcode_input,
                             &site_name_input, &site_bio_input, &site_link_input, &token_input, &domain_input}) {
    if (*input && window.contains_focused(input->read(app).focus_handle())) return true;
  }
  return false;
}

void StudioApp::reset_overlays() {
  open_popover = OpenPopover::None;
  folder_menu_open = false;
  expiry_menu_open = false;
  pending_delete_id.reset();
  unpublish_confirm = false;
}

JobReading StudioApp::reading_now(const ui::App& app) const {
  JobReading now;
  now.has_token = !cf_token.empty();
  now.account = workspace.cf_account_id;
  if (token_input) now.token_field = std::string(text::trim(input_text(token_input, app)));
  now.token_reentry = token_reentry;
  now.newest_scan = jobs.newest(JobKind::FolderScan);
  now.newest_deletion = jobs.newest(JobKind::PreviewDeletion);
  now.deletion_running = jobs.running(JobKind::PreviewDeletion);
  return now;
}

JobTicket StudioApp::begin_job(JobKind kind, const ui::App& app, std::string gallery_id) {
  const JobTicket ticket = jobs.start(kind, std::move(gallery_id));
  jobs.read(ticket, reading_now(app));
  return ticket;
}

StudioApp::JobEnd StudioApp::end_job(JobTicket ticket, const ui::App& app, std::optional<std::string> reached) {
  std::optional<RunningJobs::Job> job = jobs.finish(ticket);
  if (!job) return JobEnd{{}, kEveryIdentity};
  if (reached) job->reading.account = std::move(*reached);
  const Identities changed = changed_identities(job->kind, job->reading, reading_now(app));
  return JobEnd{std::move(job->reading), changed};
}

bool StudioApp::save(Cx& cx) {
  saves_.writer().queue(commits_.commit(workspace));
  if (!jobs.running(JobKind::WorkspaceWrite)) start_save_job(cx);
  return !last_save_failed_;
}

void StudioApp::save_and_report(std::string message, Cx& cx) {
  if (save(cx)) set_status_owned(std::move(message), cx);
}

void StudioApp::start_save_job(Cx& cx) {
  // One write at a time: the next starts when this one has landed, and
  // takes whatever state is the latest by then.
  const JobTicket write = begin_job(JobKind::WorkspaceWrite, cx.app());
  saves_.writer().job_queued();
  cx.spawn_background([writer = saves_.shared()] { return writer->write_latest(); },
                      [write](StudioApp& me, std::optional<WorkspaceWriter::Landed> landed, Cx& inner) {
                        me.on_save_landed(write, std::move(landed), inner);
                      });
}

void StudioApp::on_save_landed(JobTicket write, std::optional<WorkspaceWriter::Landed> landed, Cx& cx) {
  end_job(write, cx.app());
  if (landed && landed->result) {
    last_save_failed_ = false;
    // The failure it reported no longer holds.
    if (status && status->failure_of == JobKind::WorkspaceWrite) {
      status.reset();
      cx.notify();
    }
  } else if (landed) {
    // A full or read-only disk must not lose edits silently: they stay in
    // the window, and every later change tries the whole file again.
    last_save_failed_ = true;
    set_status_owned(fill_text("更改未能保存：{}（下次修改时会重试）", {landed->result.error().display()}), cx);
    status->failure_of = JobKind::WorkspaceWrite;
  }
  if (saves_.writer().has_queued()) start_save_job(cx);
}

StudioApp::Saves& StudioApp::Saves::operator=(Saves&& other) noexcept {
  if (this != &other) {
    finish();
    writer_ = std::move(other.writer_);
  }
  return *this;
}

void StudioApp::Saves::finish() noexcept {
  if (!writer_) return;
  // Waits for a write in progress on the pool, then writes the latest state
  // if no write took it yet: the file holds the last change when the
  // studio is gone. A failure has no window left to show it in.
  (void)writer_->write_latest();
  writer_.reset();
}

std::uint64_t unix_seconds(const ui::Clock& clock) {
  auto since = clock.utc_now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace tovani::app
