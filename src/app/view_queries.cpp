// The read-only lists the views render from, and the list utilities the
// actions share. The queries return references or pointers into the state,
// valid while a view builds its elements (nothing changes the state during a
// render; handlers capture ids, never these). What the views draw from is
// kept between renders (view_lists.hpp) and photos are found by id through
// the photo list's index, so a render costs what it shows rather than what
// the library holds.
#include <QString>
#include <algorithm>

#include "app/studio_app.hpp"
#include "bundle/gallery_plan.hpp"
#include "layout/rejustify.hpp"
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

std::string unicode_lower(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}

}  // namespace

// ------------------------------------------------------------------ helpers

const std::optional<std::filesystem::path>& primary_file(const scanner::PhotoRecord& photo) {
  return photo.rendered_path ? photo.rendered_path : photo.raw_path;
}

bool link_expired(const model::Gallery& gallery, std::uint64_t now) {
  return gallery.published && bundle::is_expired(gallery, now);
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
  // Walks both paths in place: the settings card and the folder filter ask
  // this of every photo. Only a trailing separator leaves an empty
  // component: the folder's names nothing, the path's matches no name.
  auto inner = path.begin();
  for (const std::filesystem::path& part : folder) {
    if (part.empty()) continue;
    if (inner == path.end() || *inner != part) return false;
    ++inner;
  }
  return true;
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
  for (std::size_t p : positions) {
    if (p != kMissingPhoto) ids.push_back(photos[p].id);
  }
  return ids;
}

std::size_t photos_before(std::span<const std::size_t> stage, std::size_t tile) {
  const auto before = stage.first(std::min(tile, stage.size()));
  return before.size() - static_cast<std::size_t>(std::ranges::count(before, kMissingPhoto));
}

LightboxPhotos stage_lightbox_photos(const PhotoList& photos,
                                     const std::shared_ptr<const std::vector<std::size_t>>& stage) {
  if (!stage || std::ranges::find(*stage, kMissingPhoto) == stage->end()) return LightboxPhotos(photos, stage);
  auto present = std::make_shared<std::vector<std::size_t>>();
  present->reserve(stage->size());
  std::ranges::copy_if(*stage, std::back_inserter(*present), [](std::size_t p) { return p != kMissingPhoto; });
  return LightboxPhotos(photos, std::move(present));
}

std::unordered_map<std::string_view, std::size_t> first_item_positions(const model::PhotoIds& items) {
  std::unordered_map<std::string_view, std::size_t> positions;
  positions.reserve(items.size());
  std::size_t i = 0;
  for (const std::string& item : items) positions.emplace(item, i++);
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
  // A copy: `folder` may be an entry of `folders`, which the erase moves over.
  const std::filesystem::path wanted = folder;
  std::erase_if(folders, [&](const auto& f) { return same_path(f, wanted); });
}

void remove_gallery_by_id(std::vector<model::Gallery>& galleries, std::string_view id) {
  // A copy: `id` may view a gallery's own id, which the erase moves over.
  const std::string wanted(id);
  std::erase_if(galleries, [&](const model::Gallery& g) { return g.id == wanted; });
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

// How many galleries' stages are kept: tabs switched back and forth find
// theirs (a stage of 20,000 photos keeps about half a megabyte).
constexpr std::size_t kKeptStages = 4;

// The kept entry that `current` accepts, moved to the front; none when no
// entry is current.
template <class T, class Current>
const T* kept_front(std::vector<T>& kept, Current current) {
  const auto found = std::ranges::find_if(kept, current);
  if (found == kept.end()) return nullptr;
  std::rotate(kept.begin(), found, found + 1);
  return &kept.front();
}

// Keeps `made` in front of the others, dropping the least recent past the
// limit.
template <class T>
const T& keep_front(std::vector<T>& kept, T made) {
  if (kept.size() == kKeptStages) kept.pop_back();
  kept.push_back(std::move(made));
  std::rotate(kept.begin(), kept.end() - 1, kept.end());
  return kept.front();
}

constexpr float kStageRowHeight = 215;
constexpr float kStageGap = 16;
// The shape of a placeholder tile: a 3:2 photo, the most common.
constexpr float kPlaceholderAspect = 3.0f / 2.0f;

// A kept list made from `made_from` (a gallery's revision, or
// kNoActiveGallery) is current for `revision`; nothing is for a gallery
// changed without a save.
bool same_revision(std::uint64_t made_from, std::uint64_t revision) {
  return revision != WorkspaceCommits::kUncommitted && made_from == revision;
}

}  // namespace

std::vector<scanner::PhotoRecord> StudioApp::all_photos() const { return photos; }

std::vector<scanner::PhotoRecord> StudioApp::photos_in_folder(const std::filesystem::path& folder) const {
  return copies_at(photos, positions_in_folder(photos, folder));
}

std::vector<scanner::PhotoRecord> StudioApp::visible_photos() const {
  return copies_at(photos, *contact_sheet_list().positions);
}

std::uint64_t StudioApp::active_revision() const {
  const model::Gallery* active = active_gallery();
  return active ? commits_.revision_of(workspace, active) : kNoActiveGallery;
}

const ContactSheetList& StudioApp::contact_sheet_list() const {
  const model::Gallery* active = hide_picked ? active_gallery() : nullptr;
  const std::uint64_t revision = active ? commits_.revision_of(workspace, active) : kNoActiveGallery;
  const bool current = contact_list_cache_ && contact_list_cache_->photos_version == photos.version() &&
                       contact_list_cache_->folder == folder_filter &&
                       contact_list_cache_->hidden_revision.has_value() == (active != nullptr) &&
                       (!active || same_revision(*contact_list_cache_->hidden_revision, revision));
  if (current) return *contact_list_cache_;
  if (active && contact_sheet_follows_items(*active, revision)) return *contact_list_cache_;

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
    const ActiveGalleryPhotos& picked = active_gallery_photos();
    std::erase_if(base, [&](std::size_t p) { return picked.first_item_of(photos, photos[p].id).has_value(); });
    list.hidden_revision = revision;
    list.hidden_items = picked.items;
  }
  list.positions = std::make_shared<const std::vector<std::size_t>>(std::move(base));
  list.photos_version = photos.version();
  list.folder = folder_filter;
  contact_list_cache_ = std::move(list);
  return *contact_list_cache_;
}

bool StudioApp::contact_sheet_follows_items(const model::Gallery& active, std::uint64_t revision) const {
  // Picked photos were hidden, from this photo list and folder: only the
  // photos of the items that changed come back or go.
  if (!contact_list_cache_ || !contact_list_cache_->hidden_items) return false;
  ContactSheetList& kept = *contact_list_cache_;
  if (kept.photos_version != photos.version() || kept.folder != folder_filter || !photos.ids_unique()) return false;
  const model::PhotoIds& before = *kept.hidden_items;
  const model::ItemsChange change = model::PhotoIds::difference(before, active.items);
  if (change.removed + change.inserted > kLargestKeptChange) return false;

  const ActiveGalleryPhotos& picked = active_gallery_photos();
  // A copy: cells and the lightbox may hold the list.
  auto positions = std::make_shared<std::vector<std::size_t>>(*kept.positions);
  const auto shown = [&](std::size_t p) { return std::ranges::lower_bound(*positions, p); };
  for (std::size_t k = change.at; k < change.at + change.removed; ++k) {
    const std::optional<std::size_t> p = photos.position_of(before[k]);
    if (!p || picked.first_items[*p] != kNotInGallery) continue;
    const auto& file = primary_file(photos[*p]);
    if (folder_filter && !(file && path_in_folder(*file, *folder_filter))) continue;
    if (const auto at = shown(*p); at == positions->end() || *at != *p) positions->insert(at, *p);
  }
  for (std::size_t k = change.at; k < change.at + change.inserted; ++k) {
    const std::optional<std::size_t> p = photos.position_of(active.items[k]);
    if (!p) continue;
    if (const auto at = shown(*p); at != positions->end() && *at == *p) positions->erase(at);
  }
  kept.positions = std::move(positions);
  kept.hidden_revision = revision;
  kept.hidden_items = picked.items;
  return true;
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

std::vector<scanner::PhotoRecord> StudioApp::gallery_photos(const model::PhotoIds& items) const {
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

StageItem StudioApp::stage_item(const StageLayout& stage, std::size_t index, Cx& cx) {
  const std::size_t position = (*stage.stage)[index];
  if (position == kMissingPhoto) {
    StageItem placeholder{{}, index, index, std::nullopt, true};
    const model::Gallery* active = active_gallery();
    if (active && index < active->items.size()) placeholder.photo.id = active->items[index];
    return placeholder;
  }
  const scanner::PhotoRecord& photo = photos[position];
  return {photo, index, index, stage_preview(*this, photo.id, cx)};
}

const ActiveGalleryPhotos& StudioApp::active_gallery_photos() const {
  const model::Gallery* active = active_gallery();
  const std::uint64_t revision = active_revision();
  const auto current = [&](const ActiveGalleryPhotos& kept) {
    return kept.photos_version == photos.version() && same_revision(kept.items_revision, revision);
  };
  if (const ActiveGalleryPhotos* kept = kept_front(gallery_photos_cache_, current)) return *kept;
  // Stages of an older photo list are of no use again.
  std::erase_if(gallery_photos_cache_, [&](const auto& kept) { return kept.photos_version != photos.version(); });

  if (active) {
    // An older state of this gallery is brought up to date with what
    // changed since: an edit costs what it changed. That state is not
    // current again (revisions are never reused), so it is taken over.
    const auto older = std::ranges::find_if(gallery_photos_cache_, [&](const ActiveGalleryPhotos& kept) {
      return kept.items && kept.gallery_id == active->id;
    });
    if (older != gallery_photos_cache_.end()) {
      const model::ItemsChange change = model::PhotoIds::difference(*older->items, active->items);
      if (change.removed + change.inserted <= kLargestKeptChange) {
        ActiveGalleryPhotos made = std::move(*older);
        gallery_photos_cache_.erase(older);
        apply_items_change(made, photos, active->items, change);
        made.items_revision = revision;
        made.items = commits_.items_of(workspace, *active);
        return keep_front(gallery_photos_cache_, std::move(made));
      }
    }
  }

  ActiveGalleryPhotos made;
  auto stage = std::make_shared<std::vector<std::size_t>>();
  if (active) {
    ++item_lists_read_;
    const model::PhotoIds& items = active->items;
    stage->reserve(items.size());
    made.first_items.assign(photos.size(), kNotInGallery);
    // The k-th item is the k-th tile, a placeholder when no scanned photo
    // has its id.
    std::size_t k = 0;
    for (auto item = items.begin(); item != items.end(); ++item, ++k) {
      const std::optional<std::size_t> position = photos.position_of(*item);
      stage->push_back(position.value_or(kMissingPhoto));
      if (position && made.first_items[*position] == kNotInGallery) made.first_items[*position] = k;
    }
    made.gallery_id = active->id;
    made.items = commits_.items_of(workspace, *active);
  }
  made.stage = std::move(stage);
  made.photos_version = photos.version();
  made.items_revision = revision;
  return keep_front(gallery_photos_cache_, std::move(made));
}

std::optional<std::size_t> ActiveGalleryPhotos::first_item_of(const PhotoList& photos,
                                                              std::string_view photo_id) const {
  // Marks are kept at the position the id leads to (the first photo with
  // that id), so every photo with the id shows it.
  const std::optional<std::size_t> position = photos.position_of(photo_id);
  if (!position || *position >= first_items.size() || first_items[*position] == kNotInGallery) return std::nullopt;
  return first_items[*position];
}

std::optional<std::size_t> StudioApp::active_item_of(std::string_view photo_id) const {
  const model::Gallery* active = active_gallery();
  if (!active) return std::nullopt;
  // A scanned photo is answered by the kept list, without reading the items;
  // an id no scanned photo has (a photo gone since) only by the items.
  if (photos.find(photo_id)) return active_gallery_photos().first_item_of(photos, photo_id);
  const auto at = std::ranges::find(active->items, photo_id);
  if (at == active->items.end()) return std::nullopt;
  return static_cast<std::size_t>(at - active->items.begin());
}

const StageLayout& StudioApp::stage_layout(float width) const {
  const ActiveGalleryPhotos& active = active_gallery_photos();
  const auto current = [&](const StageLayout& kept) { return kept.stage == active.stage && kept.width == width; };
  if (const StageLayout* kept = kept_front(stage_layout_cache_, current)) return *kept;
  const auto aspect_at = [&](std::size_t p) {
    return p == kMissingPhoto ? kPlaceholderAspect : layout::aspect_of(photos[p].width, photos[p].height);
  };

  StageLayout stage;
  std::size_t kept_rows = 0;  // the first rows, as the older layout had them
  // The rows of the stage this one was brought up to date from follow the
  // same change: only the changed tiles' shapes are read. That layout is
  // not current again (its stage is not), so it is taken over.
  const auto older = std::ranges::find_if(stage_layout_cache_, [&](const StageLayout& kept) {
    return kept.width == width && !active.updated_from.owner_before(kept.stage) &&
           !kept.stage.owner_before(active.updated_from);
  });
  if (older != stage_layout_cache_.end()) {
    stage = std::move(*older);
    stage_layout_cache_.erase(older);
    const model::ItemsChange& change = active.change;
    const auto at = stage.aspects.begin() + static_cast<std::ptrdiff_t>(change.at);
    const auto inserted = std::span(*active.stage).subspan(change.at, change.inserted);
    stage.aspects.erase(at, at + static_cast<std::ptrdiff_t>(change.removed));
    stage.aspects.insert(stage.aspects.begin() + static_cast<std::ptrdiff_t>(change.at), inserted.size(), 0.0f);
    std::ranges::transform(inserted, stage.aspects.begin() + static_cast<std::ptrdiff_t>(change.at), aspect_at);
    layout::RejustifyWork work;
    stage.rows = layout::rejustify(std::move(stage.rows), stage.aspects, change.at, change.removed, change.inserted,
                                   width, kStageRowHeight, kStageGap, &work);
    kept_rows = std::min(work.kept_rows, stage.extents.count());
  } else {
    // The photos' shapes, in stage order: the one pass over the gallery
    // that laying it out needs (no ids, no allocation per photo).
    stage.aspects.reserve(active.stage->size());
    for (std::size_t p : *active.stage) stage.aspects.push_back(aspect_at(p));
    stage.rows = layout::justify(stage.aspects, width, kStageRowHeight, kStageGap);
  }
  // The rows' extents: those of the rows kept as they were are copied.
  std::vector<float> later;
  later.reserve(stage.rows.rows.size() - kept_rows);
  for (std::size_t r = kept_rows; r < stage.rows.rows.size(); ++r) later.push_back(stage.rows.rows[r].height);
  stage.extents = kept_rows > 0 ? ui::RowExtents::varying_after(stage.extents, kept_rows, later)
                                : ui::RowExtents::varying(later, kStageGap);
  stage.stage = active.stage;
  stage.width = width;
  return keep_front(stage_layout_cache_, std::move(stage));
}

std::optional<std::size_t> StudioApp::contact_sheet_index(std::string_view photo_id) const {
  const std::optional<std::size_t> position = photos.position_of(photo_id);
  if (!position) return std::nullopt;
  // The sheet keeps the photo order, so its positions are sorted.
  const std::vector<std::size_t>& shown = *contact_sheet_list().positions;
  const auto it = std::ranges::lower_bound(shown, *position);
  if (it == shown.end() || *it != *position) return std::nullopt;
  return static_cast<std::size_t>(it - shown.begin());
}

FolderCounting count_photos_in_folders(std::span<const scanner::PhotoRecord> photos,
                                       std::span<const std::filesystem::path> folders) {
  // Photos of one directory lie in the same folders, so each directory is
  // compared with the folders once and its photos are only counted; a scan
  // lists a directory's photos together, so the last directory seen answers
  // most photos without a lookup. A directory is keyed by its file paths'
  // text up to the last separator (the same text names the same parent).
  FolderCounting made;
  made.counts.assign(folders.size(), 0);
  std::unordered_map<std::string_view, std::vector<std::size_t>> folders_of_directory;
  std::string_view last_key;
  const std::vector<std::size_t>* last_folders = nullptr;
  for (const scanner::PhotoRecord& photo : photos) {
    const auto& file = primary_file(photo);
    if (!file) continue;
    const std::string_view text = file->native();
    const std::size_t cut = text.rfind(std::filesystem::path::preferred_separator);
    const std::string_view key = cut == std::string_view::npos ? std::string_view{} : text.substr(0, cut + 1);
    if (!last_folders || key != last_key) {
      auto [it, added] = folders_of_directory.try_emplace(key);
      if (added) {
        ++made.directories_compared;
        const std::filesystem::path directory = file->parent_path();
        for (std::size_t i = 0; i < folders.size(); ++i) {
          if (path_in_folder(directory, folders[i])) it->second.push_back(i);
        }
      }
      last_key = key;
      last_folders = &it->second;
    }
    for (std::size_t i : *last_folders) ++made.counts[i];
  }
  return made;
}

const std::vector<std::size_t>& StudioApp::folder_photo_counts() const {
  const std::vector<std::filesystem::path>& folders = workspace.folders;
  if (folder_counts_cache_ && folder_counts_cache_->photos_version == photos.version() &&
      folder_counts_cache_->folders == folders) {
    return folder_counts_cache_->counts;
  }
  FolderPhotoCounts made;
  made.counts = count_photos_in_folders(photos.records(), folders).counts;
  made.photos_version = photos.version();
  made.folders = folders;
  folder_counts_cache_ = std::move(made);
  return folder_counts_cache_->counts;
}

std::uint64_t StudioApp::estimate_publish_files(std::uint64_t now) const {
  return publish_estimate_cache_.files(commits_, workspace, active_gallery(), now, item_lists_read_);
}

std::uint64_t StudioApp::estimate_online_files(std::uint64_t now) const {
  return online_estimate_cache_.files(commits_, workspace, nullptr, now, item_lists_read_);
}

std::vector<const model::Gallery*> StudioApp::open_tab_items() const {
  std::vector<const model::Gallery*> tabs;
  tabs.reserve(workspace.open_tab_ids.size());
  for (const std::string& id : workspace.open_tab_ids) {
    if (const model::Gallery* g = gallery_by_id(id)) tabs.push_back(g);
  }
  return tabs;
}

const model::Gallery* StudioApp::gallery_by_id(std::string_view gallery_id) const {
  return find_gallery(workspace, gallery_id);
}

std::vector<const model::Gallery*> StudioApp::library_galleries(std::string_view query) const {
  const std::string needle = unicode_lower(text::trim(query));
  const std::vector<model::Gallery>& galleries = workspace.galleries;
  std::vector<const model::Gallery*> found;
  if (needle.empty()) {
    found.reserve(galleries.size());
    for (const model::Gallery& g : galleries) found.push_back(&g);
    return found;
  }
  lower_titles_cache_.resize(galleries.size());
  for (std::size_t i = 0; i < galleries.size(); ++i) {
    LowerCasedTitle& kept = lower_titles_cache_[i];
    if (kept.title != galleries[i].title) {
      kept.title = galleries[i].title;
      kept.lower = unicode_lower(kept.title);
    }
    if (kept.lower.find(needle) != std::string::npos) found.push_back(&galleries[i]);
  }
  return found;
}

std::vector<std::string> StudioApp::shared_passcode_titles(const model::Gallery& active,
                                                           std::string_view trimmed_passcode, std::uint64_t now) const {
  std::vector<std::string> titles;
  for (const model::Gallery& g : workspace.galleries) {
    if (gallery_shares_passcode(active.id, trimmed_passcode, g, now)) titles.push_back(g.title);
  }
  return titles;
}

}  // namespace tovani::app
