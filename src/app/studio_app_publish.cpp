// Publishing actions: publish, withdraw, delete, site redeploy.
//
// Every deploy sends the whole site as the workspace holds it when the
// action starts (a snapshot), so the four deploying actions share one job,
// and one runs at a time (HostingJob::Deploy among the running jobs). The
// live workspace changes only in the completions, and only
// in the fields each completion names, so edits made while a deploy runs are
// kept.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "app/message_text.hpp"
#include "app/studio_app.hpp"
#include "bundle/bundle.hpp"
#include "bundle/gallery_plan.hpp"
#include "cloudflare/domain_rules.hpp"
#include "util/allocator.hpp"
#include "util/text.hpp"

namespace tovani::app {

namespace {

constexpr std::uint64_t kSevenDays = 604800;
constexpr std::uint64_t kThirtyDays = 2592000;
constexpr std::size_t kSigningSecretLength = 32;

// The instant a gallery published at `now` stops being served; none for
// "never". Saturates rather than wrapping for clocks far in the future.
std::optional<std::uint64_t> expiry_instant(model::Expiry expiry, std::uint64_t now) {
  std::uint64_t span = 0;
  switch (expiry) {
    case model::Expiry::Never:
      return std::nullopt;
    case model::Expiry::SevenDays:
      span = kSevenDays;
      break;
    case model::Expiry::ThirtyDays:
      span = kThirtyDays;
      break;
  }
  if (now > std::numeric_limits<std::uint64_t>::max() - span) return std::numeric_limits<std::uint64_t>::max();
  return now + span;
}

// The galleries the site built from `snapshot` lists: published ones with
// photo ids (an expired one is listed as gone). Those not expired show their
// photos; the ones `photos` lacks are left out of the site.
std::vector<OnlineGallery> online_galleries(const model::WorkspaceState& snapshot, const PhotoList& photos,
                                            std::uint64_t now) {
  std::vector<OnlineGallery> online;
  for (const model::Gallery& g : snapshot.galleries) {
    if (!g.published || g.items.empty()) continue;
    OnlineGallery entry{g, 0};
    if (!bundle::is_expired(g, now)) {
      entry.missing_photos = static_cast<std::size_t>(
          std::ranges::count_if(g.items, [&](const std::string& id) { return photos.find(id) == nullptr; }));
    }
    online.push_back(std::move(entry));
  }
  return online;
}

// Everything the deploy job needs, copied so that the job never touches the
// studio's state.
DeployJobInputs deploy_inputs(const StudioApp& me, model::WorkspaceState snapshot) {
  DeployJobInputs inputs;
  const std::string_view account = text::trim(snapshot.cf_account_id);
  if (!account.empty()) inputs.account_id = std::string(account);
  inputs.worker_name = cloudflare::worker_name_from_domain(snapshot.worker_domain);
  inputs.workspace = std::move(snapshot);
  inputs.photos = me.photos;
  inputs.preview_cache = me.preview_cache;
  inputs.token = me.cf_token;
  inputs.routing = me.services.routing;
  return inputs;
}

// Enters the deploy among the running jobs and runs it; its completion is
// `action`'s. The deploy carries every deletion that waits for one: its
// snapshot lacks them.
void start_deploy(StudioApp& me, model::WorkspaceState snapshot, DeployAction action, StudioApp::Cx& cx) {
  DeployOrigin origin{snapshot.site_profile, online_galleries(snapshot, me.photos, unix_seconds(cx.app().clock())),
                      std::exchange(me.takedowns_waiting, {})};
  DeployJobInputs inputs = deploy_inputs(me, std::move(snapshot));
  std::shared_ptr<DeployLedger> ledger = me.deploy_ledger();
  const JobTicket deploy = me.begin_job(deploy_job_kind(action.kind), cx.app(), action.gallery_id);
  ledger->begin();
  cx.notify();
  auto work = [inputs = std::move(inputs), ledger, deploy, origin, action]() -> DeployJobResult {
    // Only once the process ends, which nobody sees.
    if (!ledger->start()) return fail(CoreError::Cloudflare{"not deployed: the studio ended first"});
    DeployJobResult result = run_deploy_job(inputs);
    // Recorded by the completion, or by the ledger when the window is gone
    // by the time the deploy ends.
    ledger->finish(deploy, [origin, action, result](model::WorkspaceState& ws, bool has_token) {
      if (result) {
        record_landed_deploy(ws, publishes_to(has_token, ws.cf_account_id, result->deploy.account_id), origin, action,
                             *result, published_label_now(ui::SystemClock{}));
      } else if (deploy_outcome_unknown(result)) {
        record_unknown_deploy(ws, origin, action, published_label_now(ui::SystemClock{}));
      }
    });
    return result;
  };
  cx.spawn_background(std::move(work), [origin = std::move(origin), action = std::move(action), deploy](
                                           StudioApp& app, DeployJobResult result, StudioApp::Cx& inner) {
    app.deploy_ledger()->take(deploy);
    app.on_deploy_done(deploy, action, origin, std::move(result), inner);
  });
}

std::string publish_message(const std::string& title, const DeployedSite& site) {
  using Kind = cloudflare::AttachOutcome::Kind;
  if (site.domain_step) {
    switch (site.domain_step->kind) {
      case Kind::Pending:
        return fill_text("已发布「{}」，自定义域名已提交绑定（证书约 30 秒内生效）", {title});
      case Kind::MissingPermission:
        return fill_text("已发布「{}」（当前 Token 缺少域名权限，请在设置中更新 Token）", {title});
      case Kind::NoMatchingZone:
        return fill_text("已发布「{}」，但账号下未找到 {} 对应的 Cloudflare 域名", {title, site.domain_step->text});
      case Kind::Failed:
        return fill_text("已发布「{}」，自定义域名绑定失败：{}", {title, site.domain_step->text});
      case Kind::Live:
      case Kind::NotFound:
        break;
    }
  }
  return fill_text("已发布「{}」（上传 {} 项，复用 {} 项）",
                   {title, std::to_string(site.deploy.uploaded), std::to_string(site.deploy.reused)});
}

// "「Trip」缺少 1 张照片" for every gallery the deploy showed without some of
// its photos, after the completion's own message.
std::string with_missing_photos(std::string message, const DeployOrigin& origin, const model::WorkspaceState& ws) {
  for (const OnlineGallery& online : origin.online) {
    if (online.missing_photos == 0 || !find_gallery(ws, online.gallery.id)) continue;
    message += fill_text("；「{}」缺少 {} 张照片（已标为有未发布改动）",
                         {online.gallery.title, std::to_string(online.missing_photos)});
  }
  return message;
}

void mark_withdrawn(model::Gallery& gallery) {
  gallery.published = false;
  gallery.dirty = true;
  gallery.expires_at_epoch.reset();
  gallery.published_at = "已下线";
}

void add_waiting(std::vector<WaitingTakedown>& waiting, WaitingTakedown takedown) {
  if (std::ranges::find(waiting, takedown.id, &WaitingTakedown::id) == waiting.end()) {
    waiting.push_back(std::move(takedown));
  }
}

// Said after the message of a deploy that landed on an account the studio
// no longer publishes to.
constexpr std::string_view kLandedElsewhere =
    "（此次更新落在先前连接的账号上，该账号的站点保持现状；当前账号上需重新发布）";

// A gallery of the deploy's snapshot that the workspace no longer has: it
// was deleted while the deploy ran.
bool deleted_since(const OnlineGallery& online, const model::WorkspaceState& ws) {
  return find_gallery(ws, online.gallery.id) == nullptr;
}

std::string waiting_titles(const std::vector<WaitingTakedown>& waiting) {
  std::vector<std::string> titles;
  for (const WaitingTakedown& t : waiting) titles.push_back(t.title);
  return join_with_separator(titles, "、");
}

}  // namespace

// ------------------------------------------------------------------ job

namespace {

DeployJobResult build_and_deploy(const DeployJobInputs& inputs) {
  const model::WorkspaceState& ws = inputs.workspace;
  auto site = bundle::build_site_bundle(ws, inputs.photos, inputs.preview_cache);
  if (!site) return fail(site.error());
  const bool custom = ws.use_custom_domain && !text::trim(ws.custom_domain).empty();
  std::optional<std::string_view> account;
  if (inputs.account_id) account = *inputs.account_id;
  auto deployed = cloudflare::deploy_site(inputs.token, account, inputs.worker_name, *site, !custom, inputs.routing);
  if (!deployed) return fail(deployed.error());

  DeployedSite out{std::move(*deployed), std::nullopt};
  if (custom) {
    out.domain_step = cloudflare::attach_custom_domain(inputs.token, out.deploy.account_id, out.deploy.script_name,
                                                       ws.custom_domain, inputs.routing);
  } else {
    // The site is already up on the default domain; a custom domain that
    // could not be removed is the settings card's business, not the deploy's.
    (void)cloudflare::switch_to_default_domain(inputs.token, out.deploy.account_id, out.deploy.script_name,
                                               inputs.routing);
  }
  return out;
}

}  // namespace

DeployJobResult run_deploy_job(const DeployJobInputs& inputs) {
  DeployJobResult result = build_and_deploy(inputs);
  // The site is let go: what the allocator kept of it, and of the previews
  // made for it, goes back to the system instead of staying with a studio
  // that goes on running.
  release_free_memory();
  return result;
}

// ----------------------------------------------------------------- dates

std::optional<std::string> format_date_ymd(std::optional<std::uint64_t> seconds) {
  if (!seconds) return std::nullopt;
  // Days to the proleptic Gregorian civil date, with 400-year eras of
  // 146097 days and years that start in March (the leap day comes last).
  const std::uint64_t days = *seconds / 86400;
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  auto padded = [](std::uint64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
  };
  return padded(year, 4) + "-" + padded(month, 2) + "-" + padded(day, 2);
}

std::string published_label_now(const ui::Clock& clock) {
  return "已发布 · " + format_date_ymd(unix_seconds(clock)).value_or("");
}

// --------------------------------------------------------------- helpers

JobKind deploy_job_kind(DeployAction::Kind kind) {
  switch (kind) {
    case DeployAction::Kind::Publish:
      return JobKind::Publish;
    case DeployAction::Kind::Withdraw:
      return JobKind::Withdraw;
    case DeployAction::Kind::Delete:
      return JobKind::DeleteRedeploy;
    case DeployAction::Kind::Site:
      break;
  }
  return JobKind::SiteRedeploy;
}

void record_landed_deploy(model::WorkspaceState& ws, bool here, const DeployOrigin& origin,
                          const DeployAction& action, const DeployedSite& site, const std::string& published_label) {
  if (here) ws.cf_account_id = site.deploy.account_id;
  if (here && action.kind == DeployAction::Kind::Publish && site.deploy.url) ws.worker_domain = *site.deploy.url;
  // A gallery shown without some of its photos is not online as the studio
  // holds it: no link of it is handed out as current.
  bool incomplete = false;
  for (const OnlineGallery& online : origin.online) {
    if (online.missing_photos == 0) continue;
    if (model::Gallery* g = find_gallery(ws, online.gallery.id)) g->dirty = true;
    if (online.gallery.id == action.gallery_id) incomplete = true;
  }
  switch (action.kind) {
    case DeployAction::Kind::Publish:
      if (model::Gallery* g = find_gallery(ws, action.gallery_id)) {
        g->published = true;
        g->expires_at_epoch = action.deployed->expires_at_epoch;
        g->published_at = published_label;
        // Edits made while the deploy ran are not online yet, and nothing is
        // online where the studio no longer publishes.
        if (here && !incomplete && same_published_content(*g, *action.deployed)) g->dirty = false;
        if (!here) g->dirty = true;
      }
      break;
    case DeployAction::Kind::Withdraw:
      if (model::Gallery* g = find_gallery(ws, action.gallery_id)) mark_withdrawn(*g);
      break;
    case DeployAction::Kind::Delete:
    case DeployAction::Kind::Site:
      break;
  }
  // The site lists a gallery deleted while the deploy ran: the site is
  // behind the studio, which "发布署名" mends.
  const bool lists_deleted =
      std::ranges::any_of(origin.online, [&](const OnlineGallery& online) { return deleted_since(online, ws); });
  if (lists_deleted) {
    ws.site_profile_dirty = true;
  } else if (here && same_published_content(ws.site_profile, origin.site_profile)) {
    // A profile edited while the deploy ran is not online yet.
    ws.site_profile_dirty = false;
  }
}

bool deploy_outcome_unknown(const DeployJobResult& result) {
  if (result) return false;
  const auto* failure = result.error().get_if<CoreError::Cloudflare>();
  return failure != nullptr && failure->outcome_unknown;
}

void record_unknown_deploy(model::WorkspaceState& ws, const DeployOrigin& origin, const DeployAction& action,
                           const std::string& published_label) {
  // What a gallery shows without some of its photos may be online now.
  for (const OnlineGallery& online : origin.online) {
    if (online.missing_photos == 0) continue;
    if (model::Gallery* g = find_gallery(ws, online.gallery.id)) g->dirty = true;
  }
  bool site_behind = !origin.takedowns.empty() || std::ranges::any_of(origin.online, [&](const OnlineGallery& online) {
    return deleted_since(online, ws);
  });
  switch (action.kind) {
    case DeployAction::Kind::Publish:
      if (model::Gallery* g = find_gallery(ws, action.gallery_id)) {
        if (!g->published) {
          g->published = true;
          g->expires_at_epoch = action.deployed->expires_at_epoch;
          g->published_at = published_label;
        }
        g->dirty = true;
      }
      break;
    case DeployAction::Kind::Withdraw:
      if (model::Gallery* g = find_gallery(ws, action.gallery_id)) {
        mark_withdrawn(*g);
        site_behind = true;
      }
      break;
    case DeployAction::Kind::Delete:
    case DeployAction::Kind::Site:
      break;
  }
  // Never cleared here: only a deploy known to have landed does that.
  if (site_behind) ws.site_profile_dirty = true;
}

std::string unknown_deploy_message(const DeployAction& action, const CoreError& error, bool gallery_gone) {
  const auto* answer_lost = error.get_if<CoreError::Cloudflare>();
  if (answer_lost == nullptr) return error.display();
  std::string_view detail = answer_lost->message;
  if (detail.starts_with(cloudflare::kScriptOutcomeUnknown))
    detail.remove_prefix(cloudflare::kScriptOutcomeUnknown.size());
  if (action.kind == DeployAction::Kind::Withdraw) {
    return fill_text(
        "撤回「{}"
        "」的结果未知（脚本已发出但未收到回复，网站可能仍在展示它），已在本地撤回；请在设置中点「发布署名」确认下线: "
        "{}",
        {action.title, detail});
  }
  if (action.kind == DeployAction::Kind::Delete || gallery_gone) {
    return fill_text(
        "已删除画廊「{}」，但更新线上站点的结果未知（脚本已发出但未收到回复）；请在设置中点「发布署名」确认下线: {}",
        {action.title, detail});
  }
  // A publish or a site redeploy: publishing again confirms it.
  return error.display();
}

model::WorkspaceState StudioApp::workspace_snapshot() const { return workspace; }

void StudioApp::ensure_signing_secret(Cx& cx) {
  if (!text::trim(workspace.signing_secret).empty()) return;
  // Set in the live workspace, so every later deploy signs with it too, and
  // saved before any deploy uses it: a site signed with a secret the file
  // lacks would lock out its visitors at the next deploy. A failed save
  // shows its error and is tried again with the next one.
  workspace.signing_secret = random_token(kSigningSecretLength);
  save(cx);
}

std::shared_ptr<DeployLedger> StudioApp::deploy_ledger() {
  if (!services.deploys) services.deploys = std::make_shared<DeployLedger>();
  return services.deploys;
}

std::optional<std::string_view> StudioApp::hosting_exclusion(HostingJob wanting) const {
  // Deploys and domain changes both decide where the site is served: a
  // deploy turns the default domain on, or binds the custom one, as its
  // snapshot says, so beside a domain change it would undo that change.
  switch (wanting) {
    case HostingJob::Deploy:
      if (jobs.running(HostingJob::DomainChange)) return "正在更改域名";
      break;
    case HostingJob::DomainChange:
      if (jobs.running(HostingJob::Deploy)) return "线上站点正在更新";
      break;
  }
  return std::nullopt;
}

bool StudioApp::carry_waiting_takedowns(bool announce, Cx& cx) {
  if (takedowns_waiting.empty() || !cf_connected) return false;
  if (jobs.running(HostingJob::Deploy) || hosting_exclusion(HostingJob::Deploy)) return false;
  const std::string titles = waiting_titles(takedowns_waiting);
  ensure_signing_secret(cx);
  if (announce) set_status_owned(fill_text("已删除「{}」，正在更新线上站点…", {titles}), cx);
  start_deploy(*this, workspace_snapshot(), DeployAction{DeployAction::Kind::Delete, {}, titles, std::nullopt}, cx);
  return true;
}

// --------------------------------------------------------------- actions

void StudioApp::publish_gallery(Cx& cx) {
  const std::uint64_t now = unix_seconds(cx.app().clock());
  if (refuse_press(publish_verdict(now), cx)) return;
  const model::Gallery* gallery = active_gallery();
  // The instant counts from the press, not from the deploy's end.
  const std::optional<std::uint64_t> expires_at = expiry_instant(gallery->expires, now);
  model::WorkspaceState snapshot = workspace_snapshot();
  model::Gallery* copy = find_gallery(snapshot, gallery->id);
  copy->published = true;
  copy->expires_at_epoch = expires_at;

  ensure_signing_secret(cx);
  snapshot.signing_secret = workspace.signing_secret;
  DeployAction action{DeployAction::Kind::Publish, copy->id, copy->title, *copy};
  start_deploy(*this, std::move(snapshot), std::move(action), cx);
}

void StudioApp::unpublish_gallery(Cx& cx) {
  if (refuse_press(withdraw_verdict(), cx)) return;
  model::Gallery* gallery = active_gallery();
  const std::string id = gallery->id;
  const std::string title = gallery->title;

  if (!cf_connected) {
    // Nothing can be deployed: the gallery is withdrawn here, and the site
    // keeps serving it until the next deploy. The site is marked behind, so
    // that "发布署名" takes it down, also after a restart.
    mark_withdrawn(*gallery);
    workspace.site_profile_dirty = true;
    unpublish_confirm = false;
    save_and_report(fill_text("「{}」已在本地撤回；线上站点仍在展示它，连接后请在设置中点「发布署名」下线", {title}),
                    cx);
    return;
  }
  model::WorkspaceState snapshot = workspace_snapshot();
  if (model::Gallery* copy = find_gallery(snapshot, id)) copy->published = false;
  ensure_signing_secret(cx);
  snapshot.signing_secret = workspace.signing_secret;
  start_deploy(*this, std::move(snapshot), DeployAction{DeployAction::Kind::Withdraw, id, title, std::nullopt}, cx);
}

void StudioApp::delete_gallery(std::string gallery_id, Cx& cx) {
  const model::Gallery* gallery = find_gallery(workspace, gallery_id);
  if (refuse_press(delete_verdict(gallery), cx)) return;
  const auto it = workspace.galleries.begin() + (gallery - workspace.galleries.data());
  const std::string title = it->title;
  // A gallery that a running deploy puts online is not published here yet:
  // that deploy's completion finds it gone and takes it down then.
  const bool was_published = it->published;
  workspace.galleries.erase(it);

  const bool was_active = workspace.active_gallery_id == gallery_id;
  std::vector<std::string>& tabs = workspace.open_tab_ids;
  std::optional<std::string> next_active;
  if (auto tab = std::ranges::find(tabs, gallery_id); tab != tabs.end()) {
    const auto position = static_cast<std::size_t>(tab - tabs.begin());
    tabs.erase(tab);
    next_active = neighbour_tab(tabs, position);
  }
  if (was_active) workspace.active_gallery_id = std::move(next_active);
  pending_delete_id.reset();
  sync_gallery_inputs(cx);
  if (was_published) {
    add_waiting(takedowns_waiting, {gallery_id, title});
    // Until a deploy carries the deletion the site is behind the studio;
    // "发布署名" takes it down, also after a restart.
    workspace.site_profile_dirty = true;
  }
  // A failed save shows its error; the deletion stands in the window and
  // the redeploy goes ahead, since the site is built from this state.
  const bool saved = save(cx);

  if (was_published && carry_waiting_takedowns(saved, cx)) return;
  if (was_published && cf_connected && !jobs.running(HostingJob::Deploy)) {
    // Only a domain change holds it: the deletion goes up once it lands.
    if (std::optional<std::string_view> reason = hosting_exclusion(HostingJob::Deploy); reason && saved) {
      set_status_owned(fill_text("已删除画廊「{}」；{}，线上站点将在下次发布时更新", {title, *reason}), cx);
      return;
    }
  }
  // Not online, not connected or another deploy running (whose completion
  // carries the deletion): the site keeps the gallery for now.
  if (saved) set_status_owned(fill_text("已删除画廊「{}」", {title}), cx);
}

void StudioApp::publish_site(Cx& cx) {
  if (refuse_press(site_publish_verdict(unix_seconds(cx.app().clock())), cx)) return;
  model::WorkspaceState snapshot = workspace_snapshot();
  ensure_signing_secret(cx);
  snapshot.signing_secret = workspace.signing_secret;
  start_deploy(*this, std::move(snapshot), DeployAction{DeployAction::Kind::Site, {}, {}, std::nullopt}, cx);
}

// ----------------------------------------------------------- completions

void StudioApp::on_deploy_done(JobTicket deploy, const DeployAction& action, const DeployOrigin& origin,
                               DeployJobResult result, Cx& cx) {
  if (!result) {
    end_job(deploy, cx.app());
    // The deletions it was to carry still wait.
    for (const WaitingTakedown& takedown : origin.takedowns) add_waiting(takedowns_waiting, takedown);
    if (!deploy_outcome_unknown(result)) {
      set_status_owned(result.error().display(), cx);
      return;
    }
    // The site may have changed: nothing is shown as known, and what it may
    // serve now is marked for the redeploy, which takes it down.
    record_unknown_deploy(workspace, origin, action, published_label_now(cx.app().clock()));
    for (const OnlineGallery& online : origin.online) {
      if (deleted_since(online, workspace)) add_waiting(takedowns_waiting, {online.gallery.id, online.gallery.title});
    }
    if (action.kind == DeployAction::Kind::Publish || action.kind == DeployAction::Kind::Withdraw) {
      unpublish_confirm = false;
    }
    const bool gone = action.kind == DeployAction::Kind::Publish && !find_gallery(workspace, action.gallery_id);
    schedule_expiry_render(cx);
    save_and_report(unknown_deploy_message(action, result.error(), gone), cx);
    return;
  }
  // After a disconnect, or under another account since, the site went up
  // where the studio no longer publishes: its account, binding and content
  // say nothing about the hosting the studio is connected to now.
  const bool here = end_job(deploy, cx.app(), result->deploy.account_id).holds(Identity::Account);
  // Switching back to the default domain says nothing about a binding: the
  // last outcome stays for the settings card.
  if (here && result->domain_step) domain_outcome = *result->domain_step;
  record_landed_deploy(workspace, here, origin, action, *result, published_label_now(cx.app().clock()));
  // Galleries deleted while it ran are online again: one more deploy takes
  // them down. Not on an account the studio no longer publishes to, whose
  // site stays as it is.
  for (const OnlineGallery& online : origin.online) {
    if (here && deleted_since(online, workspace)) {
      add_waiting(takedowns_waiting, {online.gallery.id, online.gallery.title});
    }
  }
  if (action.kind == DeployAction::Kind::Publish || action.kind == DeployAction::Kind::Withdraw) {
    unpublish_confirm = false;
  }

  std::string message;
  switch (action.kind) {
    case DeployAction::Kind::Publish:
      // A gallery deleted meanwhile is never announced as published.
      message = find_gallery(workspace, action.gallery_id) ? publish_message(action.title, *result)
                                                          : fill_text("已删除画廊「{}」", {action.title});
      break;
    case DeployAction::Kind::Withdraw:
      message = fill_text("「{}」已撤回下线", {action.title});
      break;
    case DeployAction::Kind::Delete:
      message = fill_text("已删除画廊「{}」并更新线上站点", {action.title});
      break;
    case DeployAction::Kind::Site:
      message = "已发布站点署名";
      break;
  }
  message = with_missing_photos(std::move(message), origin, workspace);
  if (!here) message += kLandedElsewhere;
  schedule_expiry_render(cx);
  const bool saved = save(cx);
  if (carry_waiting_takedowns(saved, cx)) return;
  if (saved) set_status_owned(std::move(message), cx);
}

void StudioApp::schedule_expiry_render(Cx& cx) {
  const std::uint64_t now = unix_seconds(cx.app().clock());
  std::optional<std::uint64_t> next;
  for (const model::Gallery& g : workspace.galleries) {
    if (!g.published || !g.expires_at_epoch || bundle::is_expired(g, now)) continue;
    next = std::min(next.value_or(*g.expires_at_epoch), *g.expires_at_epoch);
  }
  if (!next || (expiry_render_at_ && *expiry_render_at_ <= *next)) return;
  expiry_render_at_ = *next;
  // A timer waits at most a year (its nanoseconds must not overflow); a
  // farther instant is timed again then.
  constexpr std::uint64_t kLongestWait = 365ULL * 86400;
  const std::uint64_t wait = std::min(*next - now, kLongestWait);
  cx.after(std::chrono::seconds(wait), [at = *next](StudioApp& me, Cx& inner) {
    // A nearer instant took over; its timer schedules this one again.
    if (me.expiry_render_at_ != at) return;
    me.expiry_render_at_.reset();
    inner.notify();
    me.schedule_expiry_render(inner);
  });
}

// ---------------------------------------------------------------- clicks

void StudioApp::on_click_do_publish(const ui::ClickEvent&, ui::Window&, Cx& cx) { publish_gallery(cx); }

void StudioApp::on_click_unpublish(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  unpublish_confirm = true;
  cx.notify();
}

void StudioApp::on_click_unpublish_confirm(const ui::ClickEvent&, ui::Window&, Cx& cx) { unpublish_gallery(cx); }

void StudioApp::on_click_publish_site(const ui::ClickEvent&, ui::Window&, Cx& cx) { publish_site(cx); }

void StudioApp::on_click_library_delete_confirm(const std::string& gallery_id, const ui::ClickEvent&,
                                                ui::Window& window, Cx& cx) {
  window.stop_propagation();
  delete_gallery(gallery_id, cx);
}

}  // namespace tovani::app
