// The read-only lists the views render from, and the list utilities the
// actions share. The queries return copies, so a view never holds a
// reference into mutable state while it builds its elements. What the
// contact sheet and the stage draw from is kept between renders
// (view_lists.hpp) and photos are found by id through the photo list's
// index, so a render costs what it shows rather than what the library holds.
#include <QString>
#include <algorithm>

#include "app/studio_app.hpp"
#include "bundle/gallery_plan.hpp"
#include "util/text.hpp"

namespace tovani::app {

namespace {

// The path's components without the empty one a trailing separator leaves.
std::vector<std::filesystem::path> components(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : p) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The first of the photo's files: the rendered image, else the RAW file.
const std::optional<std::filesystem::path>& primary_file(const scanner::PhotoRecord& photo) {
  return photo.rendered_path ? photo.rendered_path : photo.raw_path;
}

std::string unicode_lower(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}

}  // namespace

// ------------------------------------------------------------------ helpers

bool link_expired(const model::Gallery& gallery, std::uint64_t now) {
  return gallery.published && bundle::is_expired(gallery, now);
}

bool gallery_matches_query(std::string_view query, const model::Gallery& gallery) {
  return query.empty() || unicode_lower(gallery.title).find(query) != std::string::npos;
}

bool gallery_shares_passcode(std::string_view active_id, std::string_view trimmed_passcode,
                             const model::Gallery& candidate, std::uint64_t now) {
  if (candidate.id == active_id || candidate.visibility != model::Visibility::Private) return false;
  if (text::trim(candidate.passcode) != trimmed_passcode) return false;
  // An unpublished gallery still shares the passcode once it goes online.
  return !link_expired(candidate, now);
}

std::optional<std::string> neighbour_tab(std::span<const std::string> tabs, std::size_t removed_position) {
  if (tabs.empty()) return std::nullopt;
  return tabs[std::min(removed_position, tabs.size() - 1)];
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

bool path_in_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto inner = components(path);
  const auto outer = components(folder);
  if (outer.size() > inner.size()) return false;
  return std::equal(outer.begin(), outer.end(), inner.begin());
}

std::vector<std::string> collect_stage_ids(std::span<const StageItem> items) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  for (const StageItem& item : items) ids.push_back(item.photo.id);
  return ids;
}

std::vector<layout::LayoutItem> collect_stage_sizes(std::span<const StageItem> items) {
  std::vector<layout::LayoutItem> sizes;
  sizes.reserve(items.size());
  for (const StageItem& item : items) sizes.push_back({item.photo.id, item.photo.width, item.photo.height});
  return sizes;
}

std::vector<std::string> ids_at(const PhotoList& photos, std::span<const std::size_t> positions) {
  std::vector<std::string> ids;
  ids.reserve(positions.size());
  for (std::size_t p : positions) ids.push_back(photos[p].id);
  return ids;
}

std::unordered_map<std::string_view, std::size_t> first_item_positions(std::span<const std::string> items) {
  std::unordered_map<std::string_view, std::size_t> positions;
  positions.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) positions.emplace(items[i], i);
  return positions;
}

std::vector<std::string> collect_photo_ids(std::span<const scanner::PhotoRecord> photos) {
  std::vector<std::string> ids;
  ids.reserve(photos.size());
  for (const scanner::PhotoRecord& photo : photos) ids.push_back(photo.id);
  return ids;
}

std::string join_with_separator(std::span<const std::string> texts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += texts[i];
  }
  return joined;
}

bool contains_folder(std::span<const std::filesystem::path> folders, const std::filesystem::path& folder) {
  return std::ranges::any_of(folders, [&](const auto& f) { return same_path(f, folder); });
}

void remove_folder_path(std::vector<std::filesystem::path>& folders, const std::filesystem::path& folder) {
  std::erase_if(folders, [&](const auto& f) { return same_path(f, folder); });
}

void remove_gallery_by_id(std::vector<model::Gallery>& galleries, std::string_view id) {
  std::erase_if(galleries, [&](const model::Gallery& g) { return g.id == id; });
}

void remove_picked_photos(std::vector<scanner::PhotoRecord>& photos, const model::Gallery& gallery) {
  const auto picked = first_item_positions(gallery.items);
  std::erase_if(photos, [&](const scanner::PhotoRecord& p) { return picked.contains(p.id); });
}

// ------------------------------------------------------------------ queries

namespace {

// Positions of the photos that lie in `folder`, in photo order.
std::vector<std::size_t> positions_in_folder(const PhotoList& photos, const std::filesystem::path& folder) {
  std::vector<std::size_t> inside;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const auto& file = primary_file(photos[i]);
    if (file && path_in_folder(*file, folder)) inside.push_back(i);
  }
  return inside;
}

std::vector<scanner::PhotoRecord> copies_at(const PhotoList& photos, std::span<const std::size_t> positions) {
  std::vector<scanner::PhotoRecord> copies;
  copies.reserve(positions.size());
  for (std::size_t p : positions) copies.push_back(photos[p]);
  return copies;
}

// The large preview, else the thumbnail: what a stage photo shows.
std::optional<std::filesystem::path> stage_preview(StudioApp& me, const std::string& photo_id, StudioApp::Cx& cx) {
  std::optional<std::filesystem::path> preview = me.preview_path(photo_id, true, cx);
  if (!preview) preview = me.preview_path(photo_id, false, cx);
  return preview;
}

constexpr float kStageRowHeight = 215;
constexpr float kStageGap = 16;

}  // namespace

std::vector<scanner::PhotoRecord> StudioApp::all_photos() const { return photos; }

std::vector<scanner::PhotoRecord> StudioApp::photos_in_folder(const std::filesystem::path& folder) const {
  return copies_at(photos, positions_in_folder(photos, folder));
}

std::vector<scanner::PhotoRecord> StudioApp::visible_photos() const {
  return copies_at(photos, *contact_sheet_list().positions);
}

const ContactSheetList& StudioApp::contact_sheet_list() const {
  const model::Gallery* active = hide_picked ? active_gallery() : nullptr;
  const bool current = contact_list_cache_ && contact_list_cache_->photos_version == photos.version() &&
                       contact_list_cache_->folder == folder_filter &&
                       contact_list_cache_->hidden_items.has_value() == (active != nullptr) &&
                       (!active || *contact_list_cache_->hidden_items == active->items);
  if (current) return *contact_list_cache_;

  std::vector<std::size_t> base;
  if (folder_filter) {
    base = positions_in_folder(photos, *folder_filter);
  } else {
    base.resize(photos.size());
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = i;
  }
  ContactSheetList list;
  list.base_count = base.size();
  if (active) {
    const auto picked = first_item_positions(active->items);
    std::erase_if(base, [&](std::size_t p) { return picked.contains(photos[p].id); });
    list.hidden_items = active->items;
  }
  list.positions = std::make_shared<const std::vector<std::size_t>>(std::move(base));
  list.photos_version = photos.version();
  list.folder = folder_filter;
  contact_list_cache_ = std::move(list);
  return *contact_list_cache_;
}

std::vector<ContactItem> StudioApp::contact_items(std::span<const scanner::PhotoRecord> visible, Cx& cx) {
  std::vector<ContactItem> cells;
  cells.reserve(visible.size());
  for (std::size_t i = 0; i < visible.size(); ++i) cells.push_back(contact_item(visible[i], i, cx));
  return cells;
}

ContactItem StudioApp::contact_item(const scanner::PhotoRecord& photo, std::size_t index, Cx& cx) {
  return {photo, index, preview_path(photo.id, false, cx)};
}

std::vector<scanner::PhotoRecord> StudioApp::gallery_photos(std::span<const std::string> items) const {
  std::vector<scanner::PhotoRecord> stage;
  for (const std::string& id : items) {
    if (const scanner::PhotoRecord* photo = photos.find(id)) stage.push_back(*photo);
  }
  return stage;
}

std::vector<StageItem> StudioApp::stage_items(std::span<const scanner::PhotoRecord> stage_photos, Cx& cx) {
  // Each stage photo also carries its position in the gallery's items, so a
  // drop or a remove on the stage addresses the right item even when some
  // items name photos that are no longer scanned: the first occurrence of
  // its id not taken by an earlier stage photo.
  std::unordered_map<std::string_view, std::vector<std::size_t>> occurrences;
  if (const model::Gallery* g = active_gallery()) {
    for (std::size_t k = g->items.size(); k-- > 0;) occurrences[g->items[k]].push_back(k);
  }
  std::vector<StageItem> stage;
  stage.reserve(stage_photos.size());
  for (std::size_t i = 0; i < stage_photos.size(); ++i) {
    const scanner::PhotoRecord& photo = stage_photos[i];
    std::size_t item_position = i;
    if (auto it = occurrences.find(photo.id); it != occurrences.end() && !it->second.empty()) {
      item_position = it->second.back();
      it->second.pop_back();
    }
    stage.push_back({photo, i, item_position, stage_preview(*this, photo.id, cx)});
  }
  return stage;
}

StageItem StudioApp::stage_item(const StageEntry& entry, std::size_t index, Cx& cx) {
  const scanner::PhotoRecord& photo = photos[entry.photo];
  return {photo, index, entry.item_position, stage_preview(*this, photo.id, cx)};
}

const StageLayout& StudioApp::stage_layout(float width) const {
  static const std::vector<std::string> kNoItems;
  const model::Gallery* active = active_gallery();
  const std::vector<std::string>& items = active ? active->items : kNoItems;
  if (stage_layout_cache_ && stage_layout_cache_->photos_version == photos.version() &&
      stage_layout_cache_->width == width && stage_layout_cache_->items == items) {
    return *stage_layout_cache_;
  }
  // The items that name a scanned photo, in item order; the k-th of them is
  // the k-th stage photo, and its item position is where it was found.
  auto entries = std::make_shared<std::vector<StageEntry>>();
  auto ids = std::make_shared<std::vector<std::string>>();
  std::vector<layout::LayoutItem> sizes;
  for (std::size_t k = 0; k < items.size(); ++k) {
    auto position = photos.position_of(items[k]);
    if (!position) continue;
    const scanner::PhotoRecord& photo = photos[*position];
    entries->push_back({*position, k});
    ids->push_back(photo.id);
    sizes.push_back({photo.id, photo.width, photo.height});
  }
  StageLayout stage;
  stage.rows = layout::build_justified_rows(sizes, width, kStageRowHeight, kStageGap);
  std::vector<float> heights;
  heights.reserve(stage.rows.size());
  for (const layout::Row& row : stage.rows) heights.push_back(row.front().height);
  stage.extents = ui::RowExtents::varying(heights, kStageGap);
  stage.entries = std::move(entries);
  stage.ids = std::move(ids);
  stage.photos_version = photos.version();
  stage.items = items;
  stage.width = width;
  stage_layout_cache_ = std::move(stage);
  return *stage_layout_cache_;
}

std::optional<std::size_t> StudioApp::selected_index(std::span<const scanner::PhotoRecord> list,
                                                     std::string_view photo_id) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == photo_id) return i;
  }
  return std::nullopt;
}

std::vector<model::Gallery> StudioApp::open_tab_items() const {
  std::vector<model::Gallery> tabs;
  for (const std::string& id : workspace.open_tab_ids) {
    if (auto g = find_gallery_cloned(id)) tabs.push_back(std::move(*g));
  }
  return tabs;
}

std::optional<model::Gallery> StudioApp::find_gallery_cloned(std::string_view gallery_id) const {
  auto it = std::ranges::find(workspace.galleries, gallery_id, &model::Gallery::id);
  if (it == workspace.galleries.end()) return std::nullopt;
  return *it;
}

std::vector<model::Gallery> StudioApp::library_galleries(std::string_view query) const {
  const std::string needle = unicode_lower(text::trim(query));
  std::vector<model::Gallery> found;
  for (const model::Gallery& g : workspace.galleries) {
    if (gallery_matches_query(needle, g)) found.push_back(g);
  }
  return found;
}

std::vector<std::string> StudioApp::shared_passcode_titles(const model::Gallery& active,
                                                           std::string_view trimmed_passcode,
                                                           std::uint64_t now) const {
  std::vector<std::string> titles;
  for (const model::Gallery& g : workspace.galleries) {
    if (gallery_shares_passcode(active.id, trimmed_passcode, g, now)) titles.push_back(g.title);
  }
  return titles;
}

}  // namespace tovani::app
