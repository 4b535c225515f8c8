// The studio's process entry: the toolkit's application runs until its event
// loop ends; there is no quit handling of our own. The launch step opens the
// window with the state drawn by the views.
#include <iostream>
#include <memory>
#include <utility>

#include "app/startup.hpp"
#include "ui/application.hpp"
#include "util/allocator.hpp"
#include "views/root_view.hpp"

int main(int argc, char** argv) {
  // Before any thread starts: the allocator's arena limit is fixed once the
  // first threads have made their arenas.
  tovani::configure_allocator();
  // Held until the process ends. A second studio on the same workspace stops
  // here, before its own window opens, and brings the first one forward.
  const auto workspace = tovani::app::claim_workspace(std::cerr);
  if (!workspace) return tovani::app::hand_over_to_running_studio(argc, argv, std::cerr);
  // Deploys that outlive the window are recorded before the process ends.
  auto deploys = std::make_shared<tovani::app::DeployLedger>();
  std::unique_ptr<tovani::ui::InstanceListener> later_starts;
  // The studio speaks Chinese; so does Qt's own folder picker.
  return tovani::ui::run_application(
      argc, argv,
      [deploys, &later_starts](tovani::ui::App& app) {
        tovani::app::StudioServices services;
        services.deploys = deploys;
        (void)tovani::app::launch_studio(app, std::move(services), tovani::views::studio_root_view);
        later_starts = tovani::app::listen_for_later_starts(app);
      },
      "zh_CN",
      [deploys, &later_starts](int code) {
        later_starts.reset();
        tovani::app::end_studio_process(*deploys, code);
      });
}
