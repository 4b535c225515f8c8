#pragma once
// What the contact sheet and the stage draw from, derived from the photos
// and the workspace and kept between renders for as long as what they are
// made of stays the same: a frame then costs what it shows, not what the
// library holds. Each records what it was made from by numbers: the photos
// by their list's version, the galleries by the revisions that every save
// moves (workspace_commits.hpp). A render compares those numbers, never the
// lists themselves, and rebuilds only when one moved, so what a frame costs
// does not grow with the galleries.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "layout/justified_rows.hpp"
#include "ui/virtual_list.hpp"

namespace tovani::app {

// What the kept lists record for "no active gallery"; no revision has it.
inline constexpr std::uint64_t kNoActiveGallery = UINT64_MAX;

// The photos of the contact sheet: the folder filter applied, the active
// gallery's photos left out while picked photos are hidden.
struct ContactSheetList {
  // In StudioApp::photos, in photo order; shared by every cell, whose
  // lightbox opens on their ids (made only then, not for every photo per
  // change of the list).
  std::shared_ptr<const std::vector<std::size_t>> positions;
  std::size_t base_count = 0;  // the folder's photos before picked ones are left out

  // Made from:
  std::uint64_t photos_version = 0;
  std::optional<std::filesystem::path> folder;
  // The revision of the gallery whose items are left out, while hiding
  // picked photos.
  std::optional<std::uint64_t> hidden_revision;
};

// One photo of the stage.
struct StageEntry {
  std::size_t photo = 0;          // position in StudioApp::photos
  std::size_t item_position = 0;  // position in the gallery's items
};

// The active gallery's scanned photos in justified rows at one width.
struct StageLayout {
  std::shared_ptr<const std::vector<StageEntry>> entries;
  // Their ids: the list the lightbox opens on, shared by every tile.
  std::shared_ptr<const std::vector<std::string>> ids;
  std::vector<layout::Row> rows;
  ui::RowExtents extents;  // the rows' heights and the gap between rows

  // Made from:
  std::uint64_t photos_version = 0;
  std::uint64_t items_revision = 0;  // of the active gallery (kNoActiveGallery without one)
  float width = 0;
};

// How many scanned photos lie in each of the workspace's folders, in folder
// order, for the settings card.
struct FolderPhotoCounts {
  std::vector<std::size_t> counts;

  // Made from:
  std::uint64_t photos_version = 0;
  std::vector<std::filesystem::path> folders;
};

// The active gallery's membership for the contact sheet: each photo id to
// the position of its first occurrence among the gallery's items.
struct GalleryMembership {
  GalleryMembership() = default;
  // The map views into `items`; a move keeps the strings where they are, a
  // copy would not.
  GalleryMembership(GalleryMembership&&) = default;
  GalleryMembership& operator=(GalleryMembership&&) = default;
  GalleryMembership(const GalleryMembership&) = delete;
  GalleryMembership& operator=(const GalleryMembership&) = delete;

  std::unordered_map<std::string_view, std::size_t> first_positions;

  // Made from: the revision of the active gallery (kNoActiveGallery without
  // one), and its items, which the map views into.
  std::uint64_t items_revision = 0;
  std::vector<std::string> items;
};

// A gallery title and its lower-cased form, for the library search.
struct LowerCasedTitle {
  std::string title;
  std::string lower;
};

}  // namespace tovani::app
