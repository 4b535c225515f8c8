// The read-only lists the views render from, and the list utilities the
// actions share. They return copies, so a view never holds a reference into
// the state while it builds its elements.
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
  std::erase_if(photos, [&](const scanner::PhotoRecord& p) {
    return std::ranges::find(gallery.items, p.id) != gallery.items.end();
  });
}

// ------------------------------------------------------------------ queries

std::vector<scanner::PhotoRecord> StudioApp::all_photos() const { return photos; }

std::vector<scanner::PhotoRecord> StudioApp::photos_in_folder(const std::filesystem::path& folder) const {
  std::vector<scanner::PhotoRecord> inside;
  for (const scanner::PhotoRecord& photo : photos) {
    const auto& file = primary_file(photo);
    if (file && path_in_folder(*file, folder)) inside.push_back(photo);
  }
  return inside;
}

std::vector<scanner::PhotoRecord> StudioApp::visible_photos() const {
  std::vector<scanner::PhotoRecord> visible = folder_filter ? photos_in_folder(*folder_filter) : all_photos();
  if (hide_picked) {
    if (const model::Gallery* g = active_gallery()) remove_picked_photos(visible, *g);
  }
  return visible;
}

std::vector<ContactItem> StudioApp::contact_items(std::span<const scanner::PhotoRecord> visible, Cx& cx) {
  std::vector<ContactItem> cells;
  cells.reserve(visible.size());
  for (std::size_t i = 0; i < visible.size(); ++i) {
    cells.push_back({visible[i], i, preview_path(visible[i].id, false, cx)});
  }
  return cells;
}

std::vector<scanner::PhotoRecord> StudioApp::gallery_photos(std::span<const std::string> items) const {
  std::vector<scanner::PhotoRecord> stage;
  for (const std::string& id : items) {
    auto it = std::ranges::find(photos, id, &scanner::PhotoRecord::id);
    if (it != photos.end()) stage.push_back(*it);
  }
  return stage;
}

std::vector<StageItem> StudioApp::stage_items(std::span<const scanner::PhotoRecord> stage_photos, Cx& cx) {
  // Each stage photo also carries its position in the gallery's items, so a
  // drop or a remove on the stage addresses the right item even when some
  // items name photos that are no longer scanned.
  std::vector<std::string> items;
  if (const model::Gallery* g = active_gallery()) items = g->items;
  std::vector<bool> taken(items.size(), false);
  std::vector<StageItem> stage;
  stage.reserve(stage_photos.size());
  for (std::size_t i = 0; i < stage_photos.size(); ++i) {
    const scanner::PhotoRecord& photo = stage_photos[i];
    std::size_t item_position = i;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (!taken[k] && items[k] == photo.id) {
        taken[k] = true;
        item_position = k;
        break;
      }
    }
    std::optional<std::filesystem::path> preview = preview_path(photo.id, true, cx);
    if (!preview) preview = preview_path(photo.id, false, cx);
    stage.push_back({photo, i, item_position, std::move(preview)});
  }
  return stage;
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
