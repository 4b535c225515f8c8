// The update check in the studio: once at start, silently, and whenever the
// user asks in the settings card. It reports in its own fields, never in the
// status line, and only a manual check leaves a result line behind.
#include <utility>

#include "app/studio_app.hpp"

namespace tovani::app {

void StudioApp::check_updates(bool manual, Cx& cx) {
  if (jobs.running(JobKind::UpdateCheck)) return;
  const JobTicket check = begin_job(JobKind::UpdateCheck, cx.app());
  if (manual) {
    // The card shows the running state at once.
    update_message.reset();
    cx.notify();
  }
  cx.spawn_background([routing = services.routing]() { return update::check_for_update(kAppVersion, routing); },
                      [check, manual](StudioApp& me, update::CheckResult result, Cx& inner) {
                        me.on_update_check_done(check, std::move(result), manual, inner);
                      });
}

void StudioApp::on_update_check_done(JobTicket check, update::CheckResult result, bool manual, Cx& cx) {
  if (!end_job(check, cx.app()).applies()) return;
  if (!result) {
    // The reason is not shown: a failed check only matters when asked for.
    if (manual) update_message = "检查失败，请稍后重试";
  } else if (*result) {
    available_update = std::move(**result);
    update_message.reset();
  } else {
    available_update.reset();
    if (manual) update_message = "已是最新版本";
  }
  cx.notify();
}

void StudioApp::on_click_check_update(const ui::ClickEvent&, ui::Window&, Cx& cx) { check_updates(true, cx); }

void StudioApp::on_click_download_update(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  if (available_update) open_link(available_update->url, cx);
}

}  // namespace tovani::app
