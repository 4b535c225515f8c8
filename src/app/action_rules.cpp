// The rules that say whether publish, withdraw, delete, the share link and
// the site redeploy may run now. Each rule is read by the button that
// starts its action (dimmed unless button_enabled) and by the action itself
// (refuse_press), and lists its conditions in the order a press reports
// them.
#include <algorithm>
#include <string>

#include "app/gallery_lookup.hpp"
#include "app/message_text.hpp"
#include "app/studio_app.hpp"
#include "bundle/gallery_plan.hpp"
#include "util/text.hpp"

namespace tovani::app {

namespace {

// Whether a deploy waits for the photo list: the bundle builder leaves out
// every gallery photo it cannot find there, so a deploy from a list that may
// still lack photos of a gallery it puts or keeps online would take them off
// the live site. Photos that no scan can bring back (their files or folder
// are gone) hold nothing: the deploy goes and says what is missing. Taking a
// gallery down is never held by this. `also_online`: the gallery the deploy
// publishes (none for a site redeploy).
Verdict photo_hold(const StudioApp& me, std::string_view also_online, std::string_view verb, std::uint64_t now) {
  for (const model::Gallery& g : me.workspace.galleries) {
    const bool published_now = g.id == also_online;
    if (!(g.published || published_now) || g.items.empty()) continue;
    // An expired gallery is listed as gone, without its photos.
    if (!published_now && bundle::is_expired(g, now)) continue;
    const bool misses =
        std::ranges::any_of(g.items, [&](const std::string& id) { return me.photos.find(id) == nullptr; });
    if (!misses) continue;
    // Before the first scan, or while a scan that may bring them runs.
    if (me.photo_list_pending()) {
      return Refusal{fill_text("「{}」的照片目录正在扫描，请稍候再{}", {g.title, verb}), true, false};
    }
    if (!me.unreachable_folders.empty()) {
      const std::string folder = text::utf8_lossy(me.unreachable_folders.front().native());
      return Refusal{fill_text("无法读取「{}」的照片目录「{}」，请接好或移除该目录后再{}", {g.title, folder, verb}),
                     true, true};
    }
  }
  return std::nullopt;
}

// A deploy waits for a domain change (hosting_exclusion).
Verdict deploy_excluded(const StudioApp& me, std::string_view verb) {
  if (std::optional<std::string_view> reason = me.hosting_exclusion(HostingJob::Deploy)) {
    return refused(fill_text("{}，请稍候再{}", {*reason, verb}));
  }
  return std::nullopt;
}

}  // namespace

Verdict StudioApp::publish_verdict(std::uint64_t now) const {
  if (jobs.running(HostingJob::Deploy)) return refused();
  if (!cf_connected) return refused("请先在设置中配置在线托管");
  const model::Gallery* g = active_gallery();
  if (g == nullptr) return refused();
  if (g->items.empty()) return refused("至少选入 1 张照片后可发布");
  if (std::optional<std::string> error = slug_error(*g)) return refused(std::move(*error));
  if (g->visibility == model::Visibility::Private && text::trim(g->passcode).empty()) {
    return refused("私密画廊必须设置访问口令");
  }
  if (Verdict excluded = deploy_excluded(*this, "发布")) return excluded;
  return photo_hold(*this, g->id, "发布", now);
}

Verdict StudioApp::withdraw_verdict() const {
  const model::Gallery* g = active_gallery();
  if (g == nullptr || !g->published) return refused();
  if (jobs.running(HostingJob::Deploy)) return refused();
  // Withdrawing while not connected deploys nothing, so only a deploy that
  // runs holds it up then. Taking a gallery down waits for no scan and no
  // folder.
  if (cf_connected) return deploy_excluded(*this, "撤回");
  return std::nullopt;
}

Verdict StudioApp::delete_verdict(const model::Gallery* gallery) const {
  if (gallery == nullptr) return refused();
  return std::nullopt;
}

Verdict StudioApp::share_link_verdict(std::uint64_t now) const {
  const model::Gallery* g = active_gallery();
  if (g == nullptr) return refused();
  // Only a link that shows what the user sees now is handed out.
  if (g->items.empty()) return refused("至少选入 1 张照片后可发布");
  if (!g->published) return refused("发布后可复制有效链接");
  if (link_expired(*g, now)) return refused("链接已过期，重新发布后生效");
  if (g->dirty) return refused("有未发布改动，请先发布更新");
  if (std::optional<std::string> error = slug_error(*g)) return refused(std::move(*error));
  if (g->visibility == model::Visibility::Private && text::trim(g->passcode).empty()) {
    return refused("私密画廊必须设置访问口令");
  }
  return std::nullopt;
}

Verdict StudioApp::site_publish_verdict(std::uint64_t now) const {
  if (jobs.running(HostingJob::Deploy)) return refused();
  if (!cf_connected) return refused("请先配置在线托管");
  if (Verdict excluded = deploy_excluded(*this, "发布署名")) return excluded;
  return photo_hold(*this, {}, "发布署名", now);
}

bool StudioApp::refuse_press(const Verdict& verdict, Cx& cx) {
  if (!verdict) return false;
  if (!verdict->message.empty()) set_status(verdict->message, cx);
  if (verdict->rescan) rescan_folders(cx);
  return true;
}

}  // namespace tovani::app
