#pragma once
// The process entry of a toolkit program: creates the Qt application object
// with the real dispatcher and platform, calls `launch` once on the main
// thread, then runs the event loop until it ends.
#include <functional>

namespace tovani::ui {

class App;

int run_application(int argc, char** argv, std::function<void(App&)> launch);

}  // namespace tovani::ui
