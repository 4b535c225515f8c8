#pragma once
// What the contact sheet and the stage draw from, derived from the photos
// and the workspace and kept between renders for as long as what they are
// made of stays the same: a frame then costs what it shows, not what the
// library holds. Each records what it was made from; the studio compares
// that with the state at every render (the gallery's items by value, the
// photos by their list's version) and rebuilds only on a difference.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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

}  // namespace tovani::app
