#pragma once
// The workspace: everything about the user's work that survives a restart.
// Plain values; their file form is in model/workspace_json.hpp.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/photo_ids.hpp"

namespace tovani::model {

// Who may see a published gallery.
enum class Visibility {
  Public,    // "public": open to everyone
  Unlisted,  // "unlisted": reachable by its link only
  Private,   // "private": behind the gallery's passcode
};

// Expiry chosen for the next publish.
enum class Expiry {
  Never,       // "never"
  SevenDays,   // "7d"
  ThirtyDays,  // "30d"
};

struct SiteProfile {
  std::string name;
  std::string bio;   // one-line introduction
  std::string link;  // contact link

  friend bool operator==(const SiteProfile&, const SiteProfile&) = default;
};

struct Gallery {
  std::string id;
  std::string slug;  // link path in the published site, see model::validate_slug
  std::string title;
  std::string description;
  Visibility visibility = Visibility::Public;
  std::string passcode;  // kept when the visibility changes
  Expiry expires = Expiry::Never;
  bool published = false;
  std::optional<std::string> published_at;          // the published-date label
  std::optional<std::uint64_t> expires_at_epoch;    // UNIX seconds; absent means never
  bool dirty = false;                               // changes not published yet
  PhotoIds items;                                   // photo ids in gallery order

  friend bool operator==(const Gallery&, const Gallery&) = default;
};

struct WorkspaceState {
  std::uint32_t schema_version = 1;  // kept as read; nothing checks it
  // Folder paths as the system gave them; may hold bytes that are not UTF-8,
  // which the file cannot store (writing then fails).
  std::vector<std::filesystem::path> folders;
  std::vector<Gallery> galleries;
  std::vector<std::string> open_tab_ids;  // in tab order
  std::optional<std::string> active_gallery_id;
  SiteProfile site_profile;
  bool site_profile_dirty = false;
  std::string worker_domain;  // default host on the Workers domain
  std::string custom_domain;
  bool use_custom_domain = false;
  std::string cf_account_id;
  std::string signing_secret;  // blank until the first deploying action
  std::uint64_t cache_cap_gb = 20;  // preview cache cap in units of 2^30 bytes

  friend bool operator==(const WorkspaceState&, const WorkspaceState&) = default;
};

}  // namespace tovani::model
