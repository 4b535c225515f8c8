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
#include <vector>

#include "app/photo_list.hpp"
#include "layout/justified_rows.hpp"
#include "model/photo_ids.hpp"
#include "ui/virtual_list.hpp"

namespace tovani::app {

// What the kept lists record for "no active gallery"; no revision has it.
inline constexpr std::uint64_t kNoActiveGallery = UINT64_MAX;

// The photos of the contact sheet: the folder filter applied, the active
// gallery's photos left out while picked photos are hidden.
struct ContactSheetList {
  // In StudioApp::photos, in photo order; shared by every cell and by the
  // lightbox a cell opens (LightboxPhotos), so no id is copied for it.
  std::shared_ptr<const std::vector<std::size_t>> positions;
  std::size_t base_count = 0;  // the folder's photos before picked ones are left out

  // Made from:
  std::uint64_t photos_version = 0;
  std::optional<std::filesystem::path> folder;
  // The revision of the gallery whose items are left out, while hiding
  // picked photos, and those items: a later state of them brings the list
  // up to date from what changed between them.
  std::optional<std::uint64_t> hidden_revision;
  std::shared_ptr<const model::PhotoIds> hidden_items;
};

// For a photo the active gallery does not hold.
inline constexpr std::size_t kNotInGallery = SIZE_MAX;

// A stage tile whose item names a photo the scanned list lacks (its file or
// its folder is gone, or cannot be read now): the stage shows a placeholder
// there, which is removed like any tile.
inline constexpr std::size_t kMissingPhoto = SIZE_MAX;

// The active gallery's items resolved against the scanned photos, in one
// pass over the items per change of either: the stage's photos and the
// contact sheet's marks read it by position, and nothing in it copies an id
// or allocates per item, so opening a gallery of any size stays light.
struct ActiveGalleryPhotos {
  // The stage's tiles, one per item in item order (the tile at k is the
  // item at k): positions in StudioApp::photos, or kMissingPhoto. Shared
  // with every tile, whose lightbox opens on the photos' ids (made only
  // then, placeholders left out).
  std::shared_ptr<const std::vector<std::size_t>> stage;
  // For each position in StudioApp::photos that the id index answers: the
  // first item naming the photo, or kNotInGallery (empty without an active
  // gallery).
  std::vector<std::size_t> first_items;

  // The position of the first item that names the photo `photo_id` of
  // `photos` (the list this was made from); none when no item does.
  std::optional<std::size_t> first_item_of(const PhotoList& photos, std::string_view photo_id) const;

  // Made from:
  std::uint64_t photos_version = 0;
  std::uint64_t items_revision = 0;  // of the active gallery (kNoActiveGallery without one)
  // The active gallery's id and the items resolved here (null without an
  // active gallery): a later state of the same gallery brings this list up
  // to date from what changed between them rather than resolving every item
  // again.
  std::string gallery_id;
  std::shared_ptr<const model::PhotoIds> items;

  // When this list was brought up to date from another: that one's stage
  // and how the items changed, so the stage's rows follow the same change
  // (a weak reference: it names the list, it does not keep it).
  std::weak_ptr<const std::vector<std::size_t>> updated_from;
  model::ItemsChange change;
};

// The most items that a kept list brings up to date in place (removed and
// inserted together); a larger change builds the list again, which then
// costs no more than the change.
inline constexpr std::size_t kLargestKeptChange = 256;

// Brings `kept`, made from the items `before`, up to date with `after`,
// where `change` is model::PhotoIds::difference(before, after): the stage
// takes a new list (the old one may be shared) in which only the inserted
// items are looked up, and the first items move with the change, a photo
// whose first item was removed being found again further on.
void apply_items_change(ActiveGalleryPhotos& kept, const PhotoList& photos, const model::PhotoIds& after,
                        const model::ItemsChange& change);

// The active gallery's tiles in justified rows at one width.
struct StageLayout {
  // As in ActiveGalleryPhotos, shared with it.
  std::shared_ptr<const std::vector<std::size_t>> stage;
  layout::JustifiedLayout rows;  // of the tiles, in their order
  ui::RowExtents extents;        // the rows' heights and the gap between rows
  std::vector<float> aspects;    // of the tiles, in their order: what `rows` was laid out from

  // Made from: the stage photos above (the very list, which this keeps
  // alive, so a list made later is never taken for it) and:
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

// A gallery title and its lower-cased form, for the library search.
struct LowerCasedTitle {
  std::string title;
  std::string lower;
};

}  // namespace tovani::app
