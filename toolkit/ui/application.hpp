#pragma once
// The process entry of a toolkit program: creates the Qt application object
// with the real dispatcher and platform, calls `launch` once on the main
// thread, then runs the event loop until it ends. `after_run` (optional)
// runs once the loop has ended and the application with its windows and
// entities is gone, before the background pool finishes its running jobs:
// a program that must not wait for those ends the process there.
#include <functional>

namespace tovani::ui {

class App;

int run_application(int argc, char** argv, std::function<void(App&)> launch,
                    std::function<void(int)> after_run = {});

}  // namespace tovani::ui
