// Photo library actions: folders, scans, previews and the preview cache.
//
// Scans, preview generations and cache measurements have no busy flag: each
// runs on copies on the background pool and its completion replaces the
// earlier result. Only the pending sets keep one generation per photo and
// size in flight, because the views ask for previews on every render.
#include <algorithm>
#include <string>
#include <utility>

#include "app/message_text.hpp"
#include "app/studio_app.hpp"
#include "scanner/folder_reach.hpp"
#include "scanner/folder_scanner.hpp"

namespace tovani::app {

namespace {

struct PreviewTables {
  std::unordered_map<std::string, std::filesystem::path>& ready;
  std::unordered_set<std::string>& pending;
  std::unordered_set<std::string>& failed;
};

PreviewTables tables_for(StudioApp& me, bool large) {
  if (large) return {me.large_previews, me.large_pending, me.large_failed};
  return {me.small_previews, me.small_pending, me.small_failed};
}

}  // namespace

// ------------------------------------------------------------------ jobs

FolderScan run_scan_job(std::vector<std::filesystem::path> folders) {
  FolderScan scan{scanner::scan_folders(folders), {}};
  // Asked after the walk, so that a drive unplugged while it ran counts too.
  for (const std::filesystem::path& folder : folders) {
    if (!scanner::folder_reachable(folder)) scan.unreachable.push_back(folder);
  }
  return scan;
}

Result<std::filesystem::path> run_preview_job(const cache::PreviewCache& cache, const std::filesystem::path& source,
                                              std::uint8_t orientation, bool large) {
  return cache.get_or_generate(source, orientation, large);
}

std::uint64_t run_cache_usage_job(const cache::PreviewCache& cache) {
  // A cache that cannot be measured shows as empty.
  auto total = cache.total_bytes();
  return total ? *total : 0;
}

// --------------------------------------------------------------- folders

void StudioApp::add_folders(Cx& cx) {
  reset_overlays();
  cx.notify();
  ui::PathPrompt prompt;
  prompt.files = false;
  prompt.directories = true;
  prompt.multiple = true;
  prompt.prompt = "选择本地照片目录";
  ui::WeakEntity<StudioApp> self = cx.weak_entity();
  cx.app().prompt_for_paths(prompt, [self](std::optional<std::vector<std::filesystem::path>> chosen, ui::App& app) {
    // Cancelled or failed: nothing to say.
    if (!chosen) return;
    self.update(app, [&](StudioApp& me, Cx& inner) { me.on_folders_chosen(std::move(*chosen), inner); });
  });
}

void StudioApp::on_folders_chosen(std::vector<std::filesystem::path> chosen, Cx& cx) {
  std::size_t added = 0;
  std::optional<std::filesystem::path> first_added;
  for (std::filesystem::path& folder : chosen) {
    if (contains_folder(workspace.folders, folder)) continue;
    if (!first_added) first_added = folder;
    workspace.folders.push_back(std::move(folder));
    ++added;
  }
  if (added == 0) return;
  // The contact sheet shows what was just added.
  folder_filter = std::move(first_added);
  rescan_folders(cx);
  save_and_report(fill_text("已载入 {} 个照片目录", {std::to_string(added)}), cx);
}

void StudioApp::remove_folder(const std::filesystem::path& folder, Cx& cx) {
  remove_folder_path(workspace.folders, folder);
  if (folder_filter && same_path(*folder_filter, folder)) folder_filter.reset();
  // The removed folder's photos stay until this scan replaces the list.
  rescan_folders(cx);
  save_and_report("已移除目录", cx);
}

void StudioApp::rescan_folders(Cx& cx) {
  const std::uint64_t scan = ++scans_started;
  cx.spawn_background([folders = workspace.folders]() { return run_scan_job(folders); },
                      [scan](StudioApp& me, FolderScan scanned, Cx& inner) {
                        me.on_folders_scanned(scan, std::move(scanned), inner);
                      });
}

void StudioApp::on_folders_scanned(std::uint64_t scan, FolderScan scanned, Cx& cx) {
  // A newer scan of a changed folder list is on its way; this one is stale.
  if (scan != scans_started) return;
  scan_shown = scan;
  photos = std::move(scanned.photos);
  unreachable_folders = std::move(scanned.unreachable);
  // A new scan may have fixed what failed before: try those again.
  small_failed.clear();
  large_failed.clear();
  const bool still_there =
      selected_photo && std::ranges::any_of(photos, [&](const auto& p) { return p.id == *selected_photo; });
  if (!still_there) {
    if (photos.empty()) {
      selected_photo.reset();
    } else {
      selected_photo = photos.front().id;
    }
  }
  cx.notify();
}

// -------------------------------------------------------------- previews

std::optional<std::filesystem::path> StudioApp::preview_path(const std::string& photo_id, bool large, Cx& cx) {
  PreviewTables tables = tables_for(*this, large);
  if (auto ready = tables.ready.find(photo_id); ready != tables.ready.end()) return ready->second;
  if (tables.pending.contains(photo_id) || tables.failed.contains(photo_id)) return std::nullopt;
  auto photo = std::ranges::find(photos, photo_id, &scanner::PhotoRecord::id);
  if (photo == photos.end()) return std::nullopt;
  const std::optional<std::filesystem::path>& source = photo->rendered_path ? photo->rendered_path : photo->raw_path;
  if (!source) return std::nullopt;

  tables.pending.insert(photo_id);
  cx.spawn_background(
      [cache = preview_cache, source = *source, orientation = photo->orientation, large]() {
        return run_preview_job(cache, source, orientation, large);
      },
      [photo_id, large](StudioApp& me, Result<std::filesystem::path> result, Cx& inner) {
        me.on_preview_ready(photo_id, large, std::move(result), inner);
      });
  return std::nullopt;
}

void StudioApp::on_preview_ready(const std::string& photo_id, bool large, Result<std::filesystem::path> result,
                                 Cx& cx) {
  PreviewTables tables = tables_for(*this, large);
  tables.pending.erase(photo_id);
  if (result) {
    tables.ready.insert_or_assign(photo_id, std::move(*result));
    // New files grew the cache: the settings card follows.
    refresh_cache_usage(cx);
  } else {
    // Not tried again until the next scan or a cleared cache; the lightbox
    // explains a missing large preview itself.
    tables.failed.insert(photo_id);
  }
  cx.notify();
}

// ----------------------------------------------------------------- cache

void StudioApp::set_cache_cap(std::uint64_t gb, Cx& cx) {
  workspace.cache_cap_gb = gb;
  preview_cache.cap_bytes = cache::PreviewCache::cap_bytes_for_gb(gb);
  // A lower cap deletes the oldest previews at once; a failure here only
  // means the next generation evicts instead.
  (void)preview_cache.evict_if_needed();
  refresh_cache_usage(cx);
  save_and_report(fill_text("已将缓存上限设为 {} GB", {std::to_string(gb)}), cx);
}

void StudioApp::clear_preview_cache(Cx& cx) {
  if (cache_usage_bytes == 0) return;
  if (!preview_cache.clear()) return;
  small_previews.clear();
  large_previews.clear();
  small_failed.clear();
  large_failed.clear();
  // Generations in flight keep their pending entries and add their new
  // files when they finish.
  cache_usage_bytes = 0;
  set_status("已清理大图预览缓存", cx);
}

void StudioApp::refresh_cache_usage(Cx& cx) {
  cx.spawn_background([cache = preview_cache]() { return run_cache_usage_job(cache); },
                      [](StudioApp& me, std::uint64_t bytes, Cx& inner) { me.on_cache_usage(bytes, inner); });
}

void StudioApp::on_cache_usage(std::uint64_t bytes, Cx& cx) {
  cache_usage_bytes = bytes;
  cx.notify();
}

// ---------------------------------------------------------------- clicks

void StudioApp::on_click_add_folder(const ui::ClickEvent&, ui::Window&, Cx& cx) { add_folders(cx); }

void StudioApp::on_click_remove_folder(const std::filesystem::path& folder, const ui::ClickEvent&, ui::Window&,
                                       Cx& cx) {
  remove_folder(folder, cx);
}

void StudioApp::on_click_cache_cap(std::uint64_t gb, const ui::ClickEvent&, ui::Window&, Cx& cx) {
  set_cache_cap(gb, cx);
}

void StudioApp::on_click_clear_cache(const ui::ClickEvent&, ui::Window&, Cx& cx) { clear_preview_cache(cx); }

}  // namespace tovani::app
