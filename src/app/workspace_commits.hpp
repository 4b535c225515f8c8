#pragma once
// The workspace as the last save took it, with revision numbers that the
// save moves: every change of the workspace is followed by a save, so the
// save is where edits commit. It compares each gallery with its committed
// copy once per save, the item lists by their stamps (model::PhotoIds): a
// save costs what the galleries that changed hold, not what all of them
// do, and still sees a change however it was made. Everything kept from
// the workspace between frames (the views' lists, the file estimate) is
// then validated by these numbers, so a frame costs the same however many
// galleries and photos the workspace holds. The copies are shared with the
// write that carries them: a save copies only the galleries that changed,
// and of their items only the chunks that hold them (model::PhotoIds).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "model/workspace.hpp"

namespace tovani::app {

// One state of the workspace for a write: its own fields (no galleries) and
// the galleries as committed, shared with the commit.
struct WorkspaceSnapshot {
  model::WorkspaceState fields;
  std::vector<std::shared_ptr<const model::Gallery>> galleries;

  // The whole workspace again (copies every gallery: for the write, off the
  // main thread).
  model::WorkspaceState whole() const;
};

// A gallery as committed: its shared copy and the revision that names it.
// Revisions are never reused, so equal revisions mean the same content.
struct CommittedGallery {
  std::shared_ptr<const model::Gallery> gallery;
  std::uint64_t revision = 0;
};

class WorkspaceCommits {
 public:
  // Stands for a gallery the last commit did not see where it is now (the
  // workspace changed without a save): nothing kept is current for it.
  static constexpr std::uint64_t kUncommitted = 0;

  // Takes the workspace as it is now: a gallery that differs from its
  // committed copy (matched by id), or is new, is copied and gets a new
  // revision; a gallery added, removed, changed or moved moves the
  // galleries' revision. Gives the state to write.
  WorkspaceSnapshot commit(const model::WorkspaceState& workspace);

  // The revision of `gallery`, an element of `workspace.galleries`: the one
  // of its committed copy while it sits where the last commit saw it, else
  // kUncommitted.
  std::uint64_t revision_of(const model::WorkspaceState& workspace, const model::Gallery* gallery) const;

  // The items of `gallery` (an element of `workspace.galleries`) as a list
  // kept from it may record them: the committed copy's, shared, while they
  // are the gallery's (same stamp), else a copy of the gallery's. A kept
  // list brought up to date later reads what changed against them
  // (model::PhotoIds::difference).
  std::shared_ptr<const model::PhotoIds> items_of(const model::WorkspaceState& workspace,
                                                  const model::Gallery& gallery) const;

  // Moved by every commit in which a gallery was added, removed, changed or
  // moved; kUncommitted while the workspace holds another number of
  // galleries than the last commit saw.
  std::uint64_t galleries_revision(const model::WorkspaceState& workspace) const;

  // The galleries as the last commit took them, in workspace order.
  std::span<const CommittedGallery> galleries() const { return galleries_; }

 private:
  // The committed copy of `gallery` while it sits where the last commit
  // saw it; null otherwise.
  const CommittedGallery* committed(const model::WorkspaceState& workspace, const model::Gallery* gallery) const;

  std::vector<CommittedGallery> galleries_;
  std::uint64_t next_revision_ = 1;
  std::uint64_t galleries_revision_ = kUncommitted;
};

}  // namespace tovani::app
