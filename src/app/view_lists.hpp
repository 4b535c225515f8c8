#pragma once
// What the contact sheet and the stage draw from, derived from the photos
// and the workspace and kept between renders for as long as what they are
// made of stays the same: a frame then costs what it shows, not what the
// library holds. Each records what it was made from; the studio compares
// that with the state at every render (the gallery's items by value, the
// photos by their list's version) and rebuilds only on a difference. The
// comparison reads what the list reads, whoever changed it and however, so
// no action has to remember to invalidate anything.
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
  std::optional<std::vector<std::string>> hidden_items;  // the items left out, while hiding picked photos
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
  std::vector<std::string> items;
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

  // Made from:
  std::vector<std::string> items;
};

// What the file estimate reads of one gallery.
struct EstimatedGallery {
  std::string id;
  bool published = false;
  std::optional<std::uint64_t> expires_at_epoch;
  std::vector<std::string> items;
};

// The static files a publish would leave online (the publish popover counts
// the active gallery as going online, the hosting section counts what is
// online now).
struct FileEstimate {
  std::uint64_t files = 0;

  // Made from: the gallery counted as going online, what the count reads of
  // every gallery, and the stretch of time in which no gallery's expiry
  // instant is passed (valid_from <= now < valid_until), since an expiry
  // that comes takes its gallery out of the count.
  std::optional<std::string> going_online;
  std::vector<EstimatedGallery> galleries;
  std::uint64_t valid_from = 0;
  std::uint64_t valid_until = 0;
};

// A gallery title and its lower-cased form, for the library search.
struct LowerCasedTitle {
  std::string title;
  std::string lower;
};

}  // namespace tovani::app
