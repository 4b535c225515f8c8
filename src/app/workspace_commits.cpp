/*
 * Keeps each gallery as the last save committed it, as a shared immutable copy with a revision,
 * plus one revision for the gallery list as a whole. commit() matches the workspace's galleries to
 * the kept copies by id, reuses copies that still compare equal, copies the rest under fresh
 * revisions, and returns a snapshot that shares those copies. whole() later rebuilds a full state
 * from that snapshot for the write. The lookups find a gallery's copy by its position in the
 * workspace, checked against its id.
 */
#include "app/workspace_commits.hpp"

#include <string>
#include <unordered_map>
#include <utility>

namespace tovani::app {

namespace {

// Every field but the galleries. A field added to the workspace must be
// added here, or saves would drop it: the size check stops the build until
// it is.
model::WorkspaceState fields_of(const model::WorkspaceState& ws) {
  static_assert(sizeof(model::WorkspaceState) == 368, "a workspace field was added or removed: copy it here");
  model::WorkspaceState fields;
  fields.schema_version = ws.schema_version;
  fields.folders = ws.folders;
  fields.open_tab_ids = ws.open_tab_ids;
  fields.active_gallery_id = ws.active_gallery_id;
  fields.site_profile = ws.site_profile;
  fields.site_profile_dirty = ws.site_profile_dirty;
  fields.worker_domain = ws.worker_domain;
  fields.custom_domain = ws.custom_domain;
  fields.use_custom_domain = ws.use_custom_domain;
  fields.cf_account_id = ws.cf_account_id;
  fields.signing_secret = ws.signing_secret;
  fields.cache_cap_gb = ws.cache_cap_gb;
  return fields;
}

}  // namespace

model::WorkspaceState WorkspaceSnapshot::whole() const {
  model::WorkspaceState state = fields;
  state.galleries.reserve(galleries.size());
  for (const auto& gallery : galleries) state.galleries.push_back(*gallery);
  return state;
}

WorkspaceSnapshot WorkspaceCommits::commit(const model::WorkspaceState& workspace) {
  std::unordered_map<std::string_view, std::size_t> before;
  before.reserve(galleries_.size());
  // Indexes the previous commit's galleries by id. The views point into the kept copies, which
  // stay alive until galleries_ is replaced below. If two galleries share an id, try_emplace keeps
  // the first position.
  for (std::size_t i = 0; i < galleries_.size(); ++i) before.try_emplace(galleries_[i].gallery->id, i);

  std::vector<CommittedGallery> now;
  now.reserve(workspace.galleries.size());
  // The list revision moves on the first commit and whenever the count changes; otherwise only a
  // new, changed or moved gallery sets it below. For example, with [a,b] committed and [b,a] now,
  // b is found at 1 but sits at 0, so moved is set.
  bool moved = galleries_revision_ == kUncommitted || workspace.galleries.size() != galleries_.size();
  for (std::size_t i = 0; i < workspace.galleries.size(); ++i) {
    const model::Gallery& gallery = workspace.galleries[i];
    const auto found = before.find(gallery.id);
    if (found != before.end()) {
      const CommittedGallery& kept = galleries_[found->second];
      // Item lists compare by their stamps while unchanged (model::PhotoIds),
      // so an untouched gallery costs a few field comparisons.
      if (*kept.gallery == gallery) {
        moved = moved || found->second != i;
        // Items stamped anew but the same (a change undone before the
        // save): the copy takes the new stamp, or every later commit would
        // compare them item by item again.
        const bool restamped = kept.gallery->items.stamp() != gallery.items.stamp();
        now.push_back(restamped ? CommittedGallery{std::make_shared<const model::Gallery>(gallery), kept.revision}
                                : kept);
        continue;
      }
    }
    // A new or changed gallery gets a fresh copy and the next revision, so no two different
    // contents ever share a revision.
    now.push_back({std::make_shared<const model::Gallery>(gallery), next_revision_++});
    moved = true;
  }
  galleries_ = std::move(now);
  if (moved) galleries_revision_ = next_revision_++;

  WorkspaceSnapshot snapshot;
  snapshot.fields = fields_of(workspace);
  snapshot.galleries.reserve(galleries_.size());
  for (const CommittedGallery& c : galleries_) snapshot.galleries.push_back(c.gallery);
  return snapshot;
}

const CommittedGallery* WorkspaceCommits::committed(const model::WorkspaceState& workspace,
                                                    const model::Gallery* gallery) const {
  if (gallery == nullptr || workspace.galleries.empty()) return nullptr;
  // The position comes from the pointer's distance into the workspace's vector. The id check
  // rejects a gallery that now sits where another one was committed.
  const auto position = static_cast<std::size_t>(gallery - workspace.galleries.data());
  if (position >= galleries_.size() || galleries_[position].gallery->id != gallery->id) return nullptr;
  return &galleries_[position];
}

std::uint64_t WorkspaceCommits::revision_of(const model::WorkspaceState& workspace,
                                            const model::Gallery* gallery) const {
  const CommittedGallery* found = committed(workspace, gallery);
  return found ? found->revision : kUncommitted;
}

std::shared_ptr<const model::PhotoIds> WorkspaceCommits::items_of(const model::WorkspaceState& workspace,
                                                                  const model::Gallery& gallery) const {
  const CommittedGallery* found = committed(workspace, &gallery);
  if (found && found->gallery->items.stamp() == gallery.items.stamp()) {
    // An aliasing pointer: it owns the committed gallery but points at its items, so the list
    // stays valid for as long as the caller holds it, and nothing is copied.
    return {found->gallery, &found->gallery->items};
  }
  return std::make_shared<const model::PhotoIds>(gallery.items);
}

std::uint64_t WorkspaceCommits::galleries_revision(const model::WorkspaceState& workspace) const {
  return workspace.galleries.size() == galleries_.size() ? galleries_revision_ : kUncommitted;
}

}  // namespace tovani::app
