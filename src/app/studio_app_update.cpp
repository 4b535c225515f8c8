// The update check in the studio.
// implemented separately
#include "app/studio_app.hpp"

namespace tovani::app {

void StudioApp::check_updates(bool, Cx&) {}
void StudioApp::on_update_check_done(update::CheckResult, bool, Cx&) {}
void StudioApp::on_click_check_update(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_download_update(const ui::ClickEvent&, ui::Window&, Cx&) {}

}  // namespace tovani::app
