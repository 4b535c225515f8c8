// The studio's process entry: the toolkit's application runs until its event
// loop ends; there is no quit handling of our own.
#include "app/startup.hpp"
#include "ui/application.hpp"

int main(int argc, char** argv) { return tovani::ui::run_application(argc, argv, tovani::app::app_main); }
