// Photo library actions: folders, scans, previews and the preview cache.
// implemented separately
#include "app/studio_app.hpp"

namespace tovani::app {

std::vector<scanner::PhotoRecord> run_scan_job(std::vector<std::filesystem::path>) { return {}; }
Result<std::filesystem::path> run_preview_job(const cache::PreviewCache&, const std::filesystem::path& source,
                                              std::uint8_t, bool) {
  return fail(CoreError::UnsupportedPreviewSource{source});
}
std::uint64_t run_cache_usage_job(const cache::PreviewCache&) { return 0; }

void StudioApp::add_folders(Cx&) {}
void StudioApp::on_folders_chosen(std::vector<std::filesystem::path>, Cx&) {}
void StudioApp::remove_folder(const std::filesystem::path&, Cx&) {}
void StudioApp::rescan_folders(Cx&) {}
void StudioApp::on_folders_scanned(std::vector<scanner::PhotoRecord>, Cx&) {}
std::optional<std::filesystem::path> StudioApp::preview_path(const std::string&, bool, Cx&) { return std::nullopt; }
void StudioApp::on_preview_ready(const std::string&, bool, Result<std::filesystem::path>, Cx&) {}
void StudioApp::set_cache_cap(std::uint64_t, Cx&) {}
void StudioApp::clear_preview_cache(Cx&) {}
void StudioApp::refresh_cache_usage(Cx&) {}
void StudioApp::on_cache_usage(std::uint64_t, Cx&) {}

void StudioApp::on_click_add_folder(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_remove_folder(const std::filesystem::path&, const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_cache_cap(std::uint64_t, const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_clear_cache(const ui::ClickEvent&, ui::Window&, Cx&) {}

}  // namespace tovani::app
