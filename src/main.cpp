// The studio's process entry: the toolkit's application runs until its event
// loop ends; there is no quit handling of our own. The launch step opens the
// window with the state drawn by the views.
#include <iostream>

#include "app/startup.hpp"
#include "ui/application.hpp"
#include "views/root_view.hpp"

int main(int argc, char** argv) {
  // Held until the process ends. A second studio on the same workspace stops
  // here, before the toolkit starts: no window, no activation.
  const auto workspace = tovani::app::claim_workspace(std::cerr);
  if (!workspace) return 1;
  // The studio speaks Chinese; so does Qt's own folder picker.
  return tovani::ui::run_application(
      argc, argv,
      [](tovani::ui::App& app) {
        (void)tovani::app::launch_studio(app, tovani::app::StudioServices{}, tovani::views::studio_root_view);
      },
      "zh_CN");
}
