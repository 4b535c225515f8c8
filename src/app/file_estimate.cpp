/*
 * Keeps the published file count between calls: files checks the galleries' revision, the gallery
 * going online and the time window, and only when one moved does recount compare each committed
 * gallery with counted_, calling count to add or remove just those whose revision or online
 * standing changed, so photos_ and online_galleries_ stay a running tally.
 */
#include "app/file_estimate.hpp"

#include <algorithm>
#include <utility>

#include "bundle/gallery_plan.hpp"

namespace tovani::app {

std::uint64_t KeptFileEstimate::files(const WorkspaceCommits& commits, const model::WorkspaceState& workspace,
                                      const model::Gallery* going_online, std::uint64_t now,
                                      std::uint64_t& item_lists_read) {
  std::optional<std::string> online_id;
  if (going_online) online_id = going_online->id;
  const std::uint64_t revision = commits.galleries_revision(workspace);
  // Uncommitted galleries have no revision to key on, so every such call counts in full and the
  // kept count is left as it was.
  if (revision == WorkspaceCommits::kUncommitted) {
    // Galleries changed without a save: counted whole, and nothing kept.
    item_lists_read += workspace.galleries.size();
    return bundle::estimate_published_asset_files(workspace, now, online_id);
  }
  if (!made_ || revision != galleries_revision_ || online_id != going_online_ || now < valid_from_ ||
      now >= valid_until_) {
    recount(commits, online_id, now, item_lists_read);
    made_ = true;
    galleries_revision_ = revision;
    going_online_ = std::move(online_id);
  }
  // Galleries, distinct photos and the site's two files: online galleries with items {a,b} and
  // {b,c} give photos_ {a:1,b:2,c:1} and 2 + 3 + 2 = 7; none online gives 0.
  return online_galleries_ == 0 ? 0 : online_galleries_ + photos_.size() + 2;
}

void KeptFileEstimate::count(const model::Gallery& gallery, bool add, std::uint64_t& item_lists_read) {
  ++item_lists_read;
  if (add) {
    ++online_galleries_;
    for (const std::string& id : gallery.items) ++photos_[id];
    return;
  }
  --online_galleries_;
  for (const std::string& id : gallery.items) {
    // Every id was added with the same copy of the gallery.
    auto it = photos_.find(id);
    if (it != photos_.end() && --it->second == 0) photos_.erase(it);
  }
}

void KeptFileEstimate::recount(const WorkspaceCommits& commits, const std::optional<std::string>& going_online,
                               std::uint64_t now, std::uint64_t& item_lists_read) {
  // The window narrows to the latest passed expiry and the earliest future one: with now 100 and
  // expiries 50 and 200 it becomes [50, 200), so a call at 200 recounts.
  valid_from_ = 0;
  valid_until_ = std::numeric_limits<std::uint64_t>::max();
  std::unordered_multimap<std::uint64_t, Counted> next;
  next.reserve(commits.galleries().size());
  for (const CommittedGallery& committed : commits.galleries()) {
    const model::Gallery& g = *committed.gallery;
    if (g.expires_at_epoch) {
      // Expired from the instant on (bundle::is_expired).
      if (*g.expires_at_epoch <= now) {
        valid_from_ = std::max(valid_from_, *g.expires_at_epoch);
      } else {
        valid_until_ = std::min(valid_until_, *g.expires_at_epoch);
      }
    }
    const bool online = !g.items.empty() && (going_online == g.id || (g.published && !bundle::is_expired(g, now)));
    // A revision met twice (two galleries with one id) is counted for each.
    auto [first, last] = counted_.equal_range(committed.revision);
    // A match is moved out of counted_, so a second gallery with the same revision meets another
    // entry, and its items are not read again.
    auto kept = std::find_if(first, last, [&](const auto& entry) { return entry.second.online == online; });
    if (kept != last) {
      next.insert(counted_.extract(kept));
      continue;
    }
    if (online) count(g, true, item_lists_read);
    next.emplace(committed.revision, Counted{committed.gallery, online});
  }
  // What is left went offline, changed or went away.
  for (const auto& [revision, gone] : counted_) {
    if (gone.online) count(*gone.gallery, false, item_lists_read);
  }
  counted_ = std::move(next);
}

}  // namespace tovani::app
