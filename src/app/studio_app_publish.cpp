// Publishing actions: publish, withdraw, delete, site redeploy, estimates.
// implemented separately
#include "app/studio_app.hpp"

namespace tovani::app {

DeployJobResult run_deploy_job(const DeployJobInputs&) { return fail(CoreError::Bundle{"not built"}); }
std::optional<std::string> format_date_ymd(std::optional<std::uint64_t>) { return std::nullopt; }
std::string published_label_now(const ui::Clock&) { return {}; }

void StudioApp::publish_gallery(Cx&) {}
void StudioApp::unpublish_gallery(Cx&) {}
void StudioApp::delete_gallery(const std::string&, Cx&) {}
void StudioApp::publish_site(Cx&) {}
std::uint64_t StudioApp::estimate_publish_files(std::uint64_t) const { return 0; }
model::WorkspaceState StudioApp::workspace_snapshot() const { return workspace; }
void StudioApp::ensure_signing_secret() {}
void StudioApp::on_publish_done(const std::string&, const std::string&, std::optional<std::uint64_t>,
                                DeployJobResult, Cx&) {}
void StudioApp::on_unpublish_done(const std::string&, const std::string&, DeployJobResult, Cx&) {}
void StudioApp::on_delete_redeploy_done(const std::string&, DeployJobResult, Cx&) {}
void StudioApp::on_site_redeploy_done(DeployJobResult, Cx&) {}

void StudioApp::on_click_do_publish(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_unpublish(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_unpublish_confirm(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_publish_site(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_library_delete_confirm(const std::string&, const ui::ClickEvent&, ui::Window&, Cx&) {}

}  // namespace tovani::app
