// Photo library actions: folders, scans, previews and the preview cache.
//
// Scans, preview generations, measurements and clears run on copies on the
// background pool, entered in the studio's running jobs (job_reading.hpp):
// only the newest scan lands (Identity::PhotoList), and a generation or a
// measurement lands only while no deletion of previews began or ended since
// it started (Identity::PreviewFiles). The pending sets keep one generation
// per photo and size in flight, because the views ask for previews on every
// render.
//
// Previews are generated in the order the user sees them: a request waits
// in a queue, newest first, and at most one generation per ordinary worker
// runs, so the window's decodes always find a worker and a folder of 20,000
// photos does not fill the pool at once. A waiting request that the latest
// render no longer asked for is dropped before it runs. Clearing the cache
// and a lower cap that evicted are deletions of previews: generations and
// measurements from before one are dropped when they land, as their files may
// be gone. At most one measurement of the cache runs; asks meanwhile make
// one more once it lands. Measurements read the cache's running total; only
// start-up and opening the settings card list the folder.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "app/message_text.hpp"
#include "app/studio_app.hpp"
#include "scanner/folder_reach.hpp"
#include "scanner/folder_scanner.hpp"
#include "ui/image_cache.hpp"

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

// Frees on the background pool while the application lives (its dispatcher
// outlives it), here once it is gone.
PhotoList::Releaser free_on_pool(ui::App& app) {
  return [alive = app.liveness(), dispatcher = &app.dispatcher()](std::function<void()> free) {
    if (alive.lock()) {
      dispatcher->dispatch_background(std::move(free));
    } else {
      free();
    }
  };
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

std::uint64_t run_cache_usage_job(const cache::PreviewCache& cache, CacheMeasure how) {
  // A cache that cannot be measured shows as empty.
  auto total = how == CacheMeasure::Listing ? cache.total_bytes() : cache.running_total_bytes();
  return total ? *total : 0;
}

// --------------------------------------------------------------- folders

void StudioApp::add_folders(ui::Window& window, Cx& cx) {
  reset_overlays();
  cx.notify();
  ui::PathPrompt prompt;
  prompt.files = false;
  prompt.directories = true;
  prompt.multiple = true;
  prompt.prompt = "选择本地照片目录";
  prompt.parent = &window.platform_window();
  if (!workspace.folders.empty()) prompt.start = workspace.folders.back();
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

void StudioApp::remove_folder(std::filesystem::path folder, Cx& cx) {
  remove_folder_path(workspace.folders, folder);
  if (folder_filter && same_path(*folder_filter, folder)) folder_filter.reset();
  // The removed folder's photos stay until this scan replaces the list.
  rescan_folders(cx);
  save_and_report("已移除目录", cx);
}

namespace {

// Scans on the pool at once, at most: a walk of a mount that stopped
// answering never ends, and scans asked for meanwhile (each folder added or
// removed asks for one) must not take the last worker, which a withdraw, a
// save or a preview needs.
std::size_t scans_on_pool_at_most(ui::App& app) {
  const unsigned workers = app.dispatcher().background_threads();
  return workers > 1 ? workers - 1 : 1;
}

void hand_scan_to_pool(StudioApp& me, JobTicket scan, StudioApp::Cx& cx) {
  me.jobs.set_waiting(scan, false);
  cx.spawn_background([folders = me.workspace.folders,
                       walk = me.services.folder_scan]() { return walk ? walk(folders) : run_scan_job(folders); },
                      [scan](StudioApp& app, FolderScan scanned, StudioApp::Cx& inner) {
                        app.on_folders_scanned(scan, std::move(scanned), inner);
                      });
}

}  // namespace

void StudioApp::rescan_folders(Cx& cx) {
  // This scan supersedes one still waiting for a worker, which never runs.
  if (std::optional<JobTicket> superseded = jobs.waiting(JobKind::FolderScan)) jobs.finish(*superseded);
  const JobTicket scan = begin_job(JobKind::FolderScan, cx.app());
  if (jobs.on_pool(JobKind::FolderScan) > scans_on_pool_at_most(cx.app())) {
    // It walks the folders as they are once a scan ends.
    jobs.set_waiting(scan, true);
    return;
  }
  hand_scan_to_pool(*this, scan, cx);
}

namespace {

// Where each gallery item that `next` lacks was last seen: in the list it
// replaces, else where an earlier scan of this run saw it (none for a photo
// this run never saw). One pass over the items: a hash lookup each.
std::unordered_map<std::string, std::filesystem::path> last_seen_of_missing(const StudioApp& me,
                                                                            const PhotoList& next) {
  std::unordered_map<std::string, std::filesystem::path> seen;
  for (const model::Gallery& g : me.workspace.galleries) {
    for (const std::string& id : g.items) {
      if (next.find(id) != nullptr || seen.contains(id)) continue;
      if (const scanner::PhotoRecord* before = me.photos.find(id)) {
        if (const auto& file = primary_file(*before)) seen.emplace(id, *file);
      } else if (auto kept = me.missing_last_seen.find(id); kept != me.missing_last_seen.end()) {
        seen.emplace(id, kept->second);
      }
    }
  }
  return seen;
}

}  // namespace

bool StudioApp::folder_unreachable(const std::filesystem::path& folder) const {
  return contains_folder(unreachable_folders, folder);
}

void StudioApp::on_folders_scanned(JobTicket scan, FolderScan scanned, Cx& cx) {
  // A library's list takes long to free (100,000 photos: tens of
  // milliseconds): this one, when a later scan replaces it or when it is
  // stale, is freed on the pool, wherever its last copy goes. A few hundred
  // photos are freed at once, where they go.
  constexpr std::size_t kFreedOnThePoolFrom = 1000;
  if (scanned.photos.size() >= kFreedOnThePoolFrom) scanned.photos.free_with(free_on_pool(cx.app()));
  const JobEnd ended = end_job(scan, cx.app());
  // A worker is free for the scan that waits, if one does.
  if (std::optional<JobTicket> waiting = jobs.waiting(JobKind::FolderScan)) hand_scan_to_pool(*this, *waiting, cx);
  // A newer scan of a changed folder list is on its way; this one is stale.
  if (!ended.applies()) return;
  // The latest scan started with the current folders.
  scanned_folders = workspace.folders;
  missing_last_seen = last_seen_of_missing(*this, scanned.photos);
  photos = std::move(scanned.photos);
  unreachable_folders = std::move(scanned.unreachable);
  // A new scan may have fixed what failed before: try those again.
  small_failed.clear();
  large_failed.clear();
  const bool still_there = selected_photo && photos.find(*selected_photo) != nullptr;
  if (!still_there) {
    if (photos.empty()) {
      selected_photo.reset();
    } else {
      selected_photo = photos.front().id;
    }
  }
  cx.notify();
}

bool StudioApp::photo_list_pending() const { return jobs.still_running(jobs.newest(JobKind::FolderScan)); }

bool StudioApp::awaiting_scan(const std::optional<std::filesystem::path>& folder) const {
  if (!photo_list_pending()) return false;
  if (folder) return !contains_folder(scanned_folders, *folder);
  return std::ranges::any_of(workspace.folders, [&](const auto& f) { return !contains_folder(scanned_folders, f); });
}

// -------------------------------------------------------------- previews

std::optional<std::filesystem::path> StudioApp::preview_path(const std::string& photo_id, bool large, Cx& cx) {
  PreviewTables tables = tables_for(*this, large);
  if (auto ready = tables.ready.find(photo_id); ready != tables.ready.end()) {
    // A path handed out may fail to load later (evicted since): listen once.
    if (!image_failures_.active()) {
      ui::App* app = &cx.app();
      image_failures_ = app->image_cache().on_decode_failed([self = cx.weak_entity(), app](const std::string& path) {
        self.update(*app, [&](StudioApp& me, Cx& inner) {
          me.failed_image_paths_.push_back(path);
          if (me.failed_image_paths_.size() == 1) {
            inner.defer([](StudioApp& later, Cx& c) { later.forget_vanished_previews(c); });
          }
        });
      });
    }
    return ready->second;
  }
  const std::uint64_t pass = current_view_pass();
  if (tables.pending.contains(photo_id)) {
    // Still wanted: a waiting request becomes the newest.
    preview_queue.ask_again(photo_id, large, pass);
    return std::nullopt;
  }
  if (tables.failed.contains(photo_id)) return std::nullopt;
  const scanner::PhotoRecord* photo = photos.find(photo_id);
  if (!photo) return std::nullopt;
  const std::optional<std::filesystem::path>& source = photo->rendered_path ? photo->rendered_path : photo->raw_path;
  if (!source) return std::nullopt;

  tables.pending.insert(photo_id);
  preview_queue.ask({photo_id, large, *source, photo->orientation}, pass);
  schedule_preview_jobs(cx);
  return std::nullopt;
}

std::uint64_t StudioApp::current_view_pass() {
  if (const ui::Window* window = ui::RenderScope::current()) {
    view_pass_ = std::max(view_pass_, window->renders());
  }
  return view_pass_;
}

std::size_t StudioApp::preview_jobs_limit(ui::App& app) const {
  return std::max<std::size_t>(1, app.dispatcher().background_threads());
}

void StudioApp::schedule_preview_jobs(Cx& cx) {
  // After the render that asked: by then every request it still wants has
  // been asked in its pass.
  if (preview_jobs_scheduled_) return;
  preview_jobs_scheduled_ = true;
  cx.defer([](StudioApp& me, Cx& inner) { me.start_preview_jobs(inner); });
}

void StudioApp::start_preview_jobs(Cx& cx) {
  preview_jobs_scheduled_ = false;
  for (const PreviewRequest& dropped : preview_queue.drop_asked_before(view_pass_)) {
    tables_for(*this, dropped.large).pending.erase(dropped.photo_id);
  }
  const std::size_t limit = preview_jobs_limit(cx.app());
  while (jobs.count(JobKind::PreviewGeneration) < limit) {
    std::optional<PreviewRequest> request = preview_queue.take_newest();
    if (!request) break;
    const JobTicket generation = begin_job(JobKind::PreviewGeneration, cx.app());
    auto work = [cache = preview_cache, source = request->source, orientation = request->orientation,
                 large = request->large]() { return run_preview_job(cache, source, orientation, large); };
    cx.spawn_background(std::move(work), [request = std::move(*request), generation](
                                             StudioApp& me, Result<std::filesystem::path> result, Cx& inner) {
      me.on_preview_job_done(generation, request, std::move(result), inner);
    });
  }
}

void StudioApp::on_preview_job_done(JobTicket generation, const PreviewRequest& request,
                                    Result<std::filesystem::path> result, Cx& cx) {
  if (end_job(generation, cx.app()).applies()) {
    on_preview_ready(request.photo_id, request.large, std::move(result), cx);
  } else {
    // The cache was cleared (or evicted) since it started: its file may be
    // gone. Forget it; the views ask again.
    tables_for(*this, request.large).pending.erase(request.photo_id);
    cx.notify();
  }
  schedule_preview_jobs(cx);
}

void StudioApp::on_preview_ready(std::string photo_id, bool large, Result<std::filesystem::path> result, Cx& cx) {
  PreviewTables tables = tables_for(*this, large);
  tables.pending.erase(photo_id);
  if (result) {
    ready_by_file_[result->native()].emplace_back(photo_id, large);
    tables.ready.insert_or_assign(photo_id, std::move(*result));
    // New files grew the cache: the settings card follows, from the running
    // total (a listing after every preview would cost more than the preview
    // in a folder of tens of thousands).
    refresh_cache_usage(cx);
  } else {
    // Not tried again until the next scan or a cleared cache; the lightbox
    // explains a missing large preview itself.
    tables.failed.insert(photo_id);
  }
  cx.notify();
}

void StudioApp::forget_vanished_previews(Cx& cx) {
  std::unordered_set<std::string> gone;
  for (std::string& path : failed_image_paths_) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) gone.insert(std::move(path));
  }
  failed_image_paths_.clear();
  if (gone.empty()) return;
  for (const std::string& path : gone) {
    const auto handed_out = ready_by_file_.find(path);
    if (handed_out == ready_by_file_.end()) continue;
    for (const auto& [photo_id, large] : handed_out->second) {
      auto& ready = large ? large_previews : small_previews;
      if (const auto entry = ready.find(photo_id); entry != ready.end() && entry->second.native() == path) {
        ready.erase(entry);
      }
    }
    ready_by_file_.erase(handed_out);
  }
  // Generated again under the same name, the file must be decoded again.
  for (const std::string& path : gone) cx.app().image_cache().forget_failures(path);
  cx.notify();
}

// ----------------------------------------------------------------- cache

void StudioApp::set_cache_cap(std::uint64_t gb, Cx& cx) {
  workspace.cache_cap_gb = gb;
  preview_cache.cap_bytes = cache::PreviewCache::cap_bytes_for_gb(gb);
  // A lower cap deletes the oldest previews at once, on this thread: a
  // deletion that ends as it begins, entered so that generations finishing
  // later, which may name files it deleted, are dropped. A failure here only
  // means the next generation evicts instead.
  if (auto freed = preview_cache.evict_if_needed(); freed && *freed > 0) {
    end_job(begin_job(JobKind::PreviewDeletion, cx.app()), cx.app());
  }
  refresh_cache_usage(cx);
  save_and_report(fill_text("已将缓存上限设为 {} GB", {std::to_string(gb)}), cx);
}

void StudioApp::clear_preview_cache(Cx& cx) {
  if (cache_usage_bytes == 0 || jobs.running(JobKind::PreviewDeletion)) return;
  // Tens of thousands of deletions take seconds: the window goes on
  // meanwhile. What started before it, or lands once it ended, may name
  // files it deleted (Identity::PreviewFiles).
  const JobTicket clear = begin_job(JobKind::PreviewDeletion, cx.app());
  cx.spawn_background([cache = preview_cache]() { return cache.clear(); },
                      [clear](StudioApp& me, Result<std::uint64_t> freed, Cx& inner) {
                        me.on_preview_cache_cleared(clear, std::move(freed), inner);
                      });
}

void StudioApp::on_preview_cache_cleared(JobTicket clear, Result<std::uint64_t> freed, Cx& cx) {
  end_job(clear, cx.app());
  // The folder could not be used (gone, or refused as not the user's own):
  // nothing was deleted, and the reason is shown.
  if (!freed) {
    set_status_owned(fill_text("未能清理预览缓存：{}", {freed.error().display()}), cx);
    return;
  }
  small_previews.clear();
  large_previews.clear();
  ready_by_file_.clear();
  small_failed.clear();
  large_failed.clear();
  // Generations in flight keep their pending entries; they are dropped when
  // they land, and the views ask again.
  cx.app().image_cache().clear();
  cache_usage_bytes = 0;
  set_status("已清理大图预览缓存", cx);
}

void StudioApp::refresh_cache_usage(Cx& cx, CacheMeasure how) {
  if (jobs.running(JobKind::CacheMeasure)) {
    cache_measure_again_ = std::max(cache_measure_again_.value_or(how), how);
    return;
  }
  const JobTicket measure = begin_job(JobKind::CacheMeasure, cx.app());
  cx.spawn_background([cache = preview_cache, how]() { return run_cache_usage_job(cache, how); },
                      [measure, how](StudioApp& me, std::uint64_t bytes, Cx& inner) {
                        const bool applies = me.end_job(measure, inner.app()).applies();
                        std::optional<CacheMeasure> again = std::exchange(me.cache_measure_again_, std::nullopt);
                        // A measurement from before a clear would show the old total.
                        if (applies) {
                          me.on_cache_usage(bytes, inner);
                        } else {
                          again = std::max(again.value_or(how), how);
                        }
                        if (again) me.refresh_cache_usage(inner, *again);
                      });
}

void StudioApp::on_cache_usage(std::uint64_t bytes, Cx& cx) {
  cache_usage_bytes = bytes;
  cx.notify();
}

// ---------------------------------------------------------------- clicks

void StudioApp::on_click_add_folder(const ui::ClickEvent&, ui::Window& window, Cx& cx) { add_folders(window, cx); }

void StudioApp::on_click_remove_folder(const std::filesystem::path& folder, const ui::ClickEvent&, ui::Window&,
                                       Cx& cx) {
  remove_folder(folder, cx);
}

void StudioApp::on_click_cache_cap(std::uint64_t gb, const ui::ClickEvent&, ui::Window&, Cx& cx) {
  set_cache_cap(gb, cx);
}

void StudioApp::on_click_clear_cache(const ui::ClickEvent&, ui::Window&, Cx& cx) { clear_preview_cache(cx); }

}  // namespace tovani::app
