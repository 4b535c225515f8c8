#pragma once
// The static files a publish would leave online, as the publish popover
// (the active gallery counted as going online) and the hosting section (what
// is online now) show them, kept between renders. The count is
// bundle::estimate_published_asset_files: every online gallery that holds
// photos, every distinct photo among them, and the site's two files. Here it
// is kept gallery by gallery against the committed galleries: a render in
// which no revision moved, the same gallery goes online and no expiry
// instant came costs nothing, and otherwise only the galleries whose content
// or standing changed are counted again, so an edit costs what it changed,
// not what the workspace holds.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/workspace_commits.hpp"
#include "model/workspace.hpp"

namespace tovani::app {

class KeptFileEstimate {
 public:
  // `going_online` (an element of `workspace.galleries`, or none) counts as
  // published now. `item_lists_read` grows by the galleries whose items
  // were read.
  std::uint64_t files(const WorkspaceCommits& commits, const model::WorkspaceState& workspace,
                      const model::Gallery* going_online, std::uint64_t now, std::uint64_t& item_lists_read);

 private:
  struct Counted {
    std::shared_ptr<const model::Gallery> gallery;
    bool online = false;
  };
  void count(const model::Gallery& gallery, bool add, std::uint64_t& item_lists_read);
  void recount(const WorkspaceCommits& commits, const std::optional<std::string>& going_online, std::uint64_t now,
               std::uint64_t& item_lists_read);

  // The committed galleries as counted, by revision.
  std::unordered_multimap<std::uint64_t, Counted> counted_;
  // Each photo of the online galleries: how many of their items name it.
  std::unordered_map<std::string, std::uint64_t> photos_;
  std::uint64_t online_galleries_ = 0;

  // Made from: the galleries' revision, the gallery counted as going
  // online, and the stretch of time in which no gallery's expiry instant is
  // passed (valid_from <= now < valid_until).
  bool made_ = false;
  std::uint64_t galleries_revision_ = 0;
  std::optional<std::string> going_online_;
  std::uint64_t valid_from_ = 0;
  std::uint64_t valid_until_ = 0;
};

}  // namespace tovani::app
