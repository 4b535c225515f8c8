// The studio's process entry: the toolkit's application runs until its event
// loop ends; there is no quit handling of our own. The launch step opens the
// window with the state drawn by the views.
#include "app/startup.hpp"
#include "ui/application.hpp"
#include "views/root_view.hpp"

int main(int argc, char** argv) {
  return tovani::ui::run_application(argc, argv, [](tovani::ui::App& app) {
    (void)tovani::app::launch_studio(app, tovani::app::StudioServices{}, tovani::views::studio_root_view);
  });
}
