// Publishing actions: publish, withdraw, delete, site redeploy.
//
// Every deploy sends the whole site as the workspace holds it when the
// action starts (a snapshot), so the four deploying actions share one job and
// one busy flag. The live workspace changes only in the completions, and only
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

model::Gallery* find_gallery(model::WorkspaceState& ws, std::string_view id) {
  auto it = std::ranges::find(ws.galleries, id, &model::Gallery::id);
  return it == ws.galleries.end() ? nullptr : &*it;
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

// Sets the busy flag and runs the deploy; `done(me, origin, result, cx)`
// completes.
template <class Done>
void start_deploy(StudioApp& me, model::WorkspaceState snapshot, StudioApp::Cx& cx, Done done) {
  DeployOrigin origin{snapshot.site_profile, me.connection_number};
  DeployJobInputs inputs = deploy_inputs(me, std::move(snapshot));
  me.deploying = true;
  cx.notify();
  cx.spawn_background([inputs = std::move(inputs)]() { return run_deploy_job(inputs); },
                      [origin = std::move(origin), done = std::move(done)](StudioApp& app, DeployJobResult result,
                                                                           StudioApp::Cx& inner) {
                        done(app, origin, std::move(result), inner);
                      });
}

// The fields a publish puts online, which are also the edits that mark a
// gallery as changed: equal means nothing was edited since the snapshot.
bool same_published_content(const model::Gallery& a, const model::Gallery& b) {
  return a.slug == b.slug && a.title == b.title && a.description == b.description && a.visibility == b.visibility &&
         a.passcode == b.passcode && a.expires == b.expires && a.items == b.items;
}

// Whether the site a deploy put up is the one the studio publishes to now:
// under another connection since (a disconnect, another account) it went up
// where the studio no longer publishes, and what it carried waits for the
// next publish.
bool landed_where_studio_publishes(const StudioApp& me, const DeployOrigin& origin) {
  return origin.connection == me.connection_number;
}

// Whether the deploy put the profile online as it is now.
bool profile_went_online(const StudioApp& me, const DeployOrigin& origin) {
  return landed_where_studio_publishes(me, origin) && me.workspace.site_profile == origin.site_profile;
}

// What every deploy completion does first. False when the deploy failed (its
// error is shown and nothing else changes).
bool take_deploy_result(StudioApp& me, const DeployOrigin& origin, const DeployJobResult& result,
                        StudioApp::Cx& cx) {
  me.deploying = false;
  if (!result) {
    me.set_status_owned(result.error().display(), cx);
    return false;
  }
  // The site is up either way; but after a disconnect (or under another
  // account since) its account and binding say nothing about the hosting
  // the studio is connected to now.
  if (!landed_where_studio_publishes(me, origin)) return true;
  // Switching back to the default domain says nothing about a binding: the
  // last outcome stays for the settings card.
  if (result->domain_step) me.domain_outcome = *result->domain_step;
  me.workspace.cf_account_id = result->deploy.account_id;
  return true;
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

// Why a deploy has to wait: the site is built from the photo list, and the
// bundle builder leaves out every gallery photo it cannot find there, so a
// deploy from an incomplete list would take those photos off the live site;
// and a domain change that runs decides where the site is served.
struct DeployHold {
  std::string reason;       // what is wrong, the start of the message
  std::string_view advice;  // what the user can do about it, "{}" for the action ("发布")
  bool rescan = false;      // scan again, so that the next press finds a drive plugged back in
};

std::optional<DeployHold> deploy_hold(const StudioApp& me) {
  // Before the first scan, or while a scan of changed folders runs.
  if (me.scan_shown != me.scans_started) return DeployHold{"照片目录正在扫描", "请稍候再{}"};
  if (!me.unreachable_folders.empty()) {
    const std::string folder = text::utf8_lossy(me.unreachable_folders.front().native());
    return DeployHold{fill_text("无法读取照片目录「{}」", {folder}), "请接好或移除该目录后再{}", true};
  }
  // A deploy sets the domains from its snapshot: beside a binding it would
  // undo it (StudioApp::hosting_job_running).
  if (me.domain_busy) return DeployHold{"正在更改域名", "请稍候再{}"};
  return std::nullopt;
}

// Shows why the deploy waits, with `action` as the press calls itself;
// false when it may go.
bool refuse_held_deploy(StudioApp& me, std::string_view action, StudioApp::Cx& cx) {
  std::optional<DeployHold> hold = deploy_hold(me);
  if (!hold) return false;
  me.set_status_owned(fill_text("{}，{}", {hold->reason, fill_text(hold->advice, {action})}), cx);
  if (hold->rescan) me.rescan_folders(cx);
  return true;
}

void mark_withdrawn(model::Gallery& gallery) {
  gallery.published = false;
  gallery.dirty = true;
  gallery.expires_at_epoch.reset();
  gallery.published_at = "已下线";
}

}  // namespace

// ------------------------------------------------------------------ job

DeployJobResult run_deploy_job(const DeployJobInputs& inputs) {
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

model::WorkspaceState StudioApp::workspace_snapshot() const { return workspace; }

void StudioApp::ensure_signing_secret() {
  // Set in the live workspace, so every later deploy signs with it too.
  if (text::trim(workspace.signing_secret).empty()) workspace.signing_secret = random_token(kSigningSecretLength);
}

// --------------------------------------------------------------- actions

void StudioApp::publish_gallery(Cx& cx) {
  if (deploying) return;
  if (!cf_connected) {
    set_status("请先在设置中配置在线托管", cx);
    return;
  }
  const model::Gallery* gallery = active_gallery();
  if (gallery == nullptr) return;
  if (gallery->items.empty()) {
    set_status("至少选入 1 张照片后可发布", cx);
    return;
  }
  if (auto error = slug_error(*gallery)) {
    set_status_owned(std::move(*error), cx);
    return;
  }
  if (gallery->visibility == model::Visibility::Private && text::trim(gallery->passcode).empty()) {
    set_status("私密画廊必须设置访问口令", cx);
    return;
  }
  if (refuse_held_deploy(*this, "发布", cx)) return;

  // The instant counts from the press, not from the deploy's end.
  const std::optional<std::uint64_t> expires_at = expiry_instant(gallery->expires, unix_seconds(cx.app().clock()));
  ensure_signing_secret();
  model::WorkspaceState snapshot = workspace_snapshot();
  model::Gallery* copy = find_gallery(snapshot, gallery->id);
  copy->published = true;
  copy->expires_at_epoch = expires_at;
  start_deploy(*this, std::move(snapshot), cx,
               [deployed = *copy](StudioApp& me, const DeployOrigin& origin, DeployJobResult result, Cx& inner) {
                 me.on_publish_done(deployed, origin, std::move(result), inner);
               });
}

void StudioApp::unpublish_gallery(Cx& cx) {
  if (deploying) return;
  model::Gallery* gallery = active_gallery();
  if (gallery == nullptr || !gallery->published) return;
  const std::string id = gallery->id;
  const std::string title = gallery->title;

  if (!cf_connected) {
    // Nothing can be deployed: the gallery is withdrawn here, and the site
    // keeps serving it until the next deploy.
    mark_withdrawn(*gallery);
    unpublish_confirm = false;
    save_and_report(fill_text("「{}」已撤回下线", {title}), cx);
    return;
  }
  if (refuse_held_deploy(*this, "撤回", cx)) return;
  ensure_signing_secret();
  model::WorkspaceState snapshot = workspace_snapshot();
  if (model::Gallery* copy = find_gallery(snapshot, id)) copy->published = false;
  start_deploy(*this, std::move(snapshot), cx,
               [id, title](StudioApp& me, const DeployOrigin& origin, DeployJobResult result, Cx& inner) {
                 me.on_unpublish_done(id, title, origin, std::move(result), inner);
               });
}

void StudioApp::delete_gallery(const std::string& gallery_id, Cx& cx) {
  auto it = std::ranges::find(workspace.galleries, gallery_id, &model::Gallery::id);
  if (it == workspace.galleries.end()) return;
  const std::string title = it->title;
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
  // A failed save shows its error; the deletion stands in the window and
  // the redeploy goes ahead, since the site is built from this state.
  const bool saved = save(cx);

  if (was_published && cf_connected && !deploying) {
    // The deletion stands; only the site waits, as it does while another
    // deploy runs, and the message says why it is still online.
    if (std::optional<DeployHold> hold = deploy_hold(*this)) {
      if (saved) {
        set_status_owned(fill_text("已删除画廊「{}」；{}，线上站点将在下次发布时更新", {title, hold->reason}), cx);
      }
      if (hold->rescan) rescan_folders(cx);
      return;
    }
    ensure_signing_secret();
    model::WorkspaceState snapshot = workspace_snapshot();
    if (saved) set_status_owned(fill_text("已删除「{}」，正在更新线上站点…", {title}), cx);
    start_deploy(*this, std::move(snapshot), cx,
                 [title](StudioApp& me, const DeployOrigin& origin, DeployJobResult result, Cx& inner) {
                   me.on_delete_redeploy_done(title, origin, std::move(result), inner);
                 });
    return;
  }
  // Not online, not connected or another deploy running: the site keeps the
  // gallery until the next deploy.
  if (saved) set_status_owned(fill_text("已删除画廊「{}」", {title}), cx);
}

void StudioApp::publish_site(Cx& cx) {
  if (deploying) return;
  if (!cf_connected) {
    set_status("请先配置在线托管", cx);
    return;
  }
  if (refuse_held_deploy(*this, "发布署名", cx)) return;
  ensure_signing_secret();
  start_deploy(*this, workspace_snapshot(), cx,
               [](StudioApp& me, const DeployOrigin& origin, DeployJobResult result, Cx& inner) {
                 me.on_site_redeploy_done(origin, std::move(result), inner);
               });
}

// ----------------------------------------------------------- completions

void StudioApp::on_publish_done(const model::Gallery& deployed, const DeployOrigin& origin, DeployJobResult result,
                                Cx& cx) {
  if (!take_deploy_result(*this, origin, result, cx)) return;
  // The gallery may have been deleted while the deploy ran.
  if (model::Gallery* gallery = find_gallery(workspace, deployed.id)) {
    gallery->published = true;
    gallery->expires_at_epoch = deployed.expires_at_epoch;
    gallery->published_at = published_label_now(cx.app().clock());
    // Edits made while the deploy ran are not online yet.
    if (landed_where_studio_publishes(*this, origin) && same_published_content(*gallery, deployed)) {
      gallery->dirty = false;
    }
  }
  if (profile_went_online(*this, origin)) workspace.site_profile_dirty = false;
  if (result->deploy.url && landed_where_studio_publishes(*this, origin)) workspace.worker_domain = *result->deploy.url;
  unpublish_confirm = false;
  save_and_report(publish_message(deployed.title, *result), cx);
}

void StudioApp::on_unpublish_done(const std::string& gallery_id, const std::string& title,
                                  const DeployOrigin& origin, DeployJobResult result, Cx& cx) {
  if (!take_deploy_result(*this, origin, result, cx)) return;
  if (model::Gallery* gallery = find_gallery(workspace, gallery_id)) mark_withdrawn(*gallery);
  unpublish_confirm = false;
  save_and_report(fill_text("「{}」已撤回下线", {title}), cx);
}

void StudioApp::on_delete_redeploy_done(const std::string& title, const DeployOrigin& origin,
                                        DeployJobResult result, Cx& cx) {
  if (!take_deploy_result(*this, origin, result, cx)) return;
  save_and_report(fill_text("已删除画廊「{}」并更新线上站点", {title}), cx);
}

void StudioApp::on_site_redeploy_done(const DeployOrigin& origin, DeployJobResult result, Cx& cx) {
  if (!take_deploy_result(*this, origin, result, cx)) return;
  // A profile edited while the deploy ran is not online yet.
  if (profile_went_online(*this, origin)) workspace.site_profile_dirty = false;
  save_and_report("已发布站点署名", cx);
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
