#pragma once
// The process entry of a toolkit program: creates the Qt application object
// with the real dispatcher and platform, calls `launch` once on the main
// thread, then runs the event loop until it ends. `after_run` (optional)
// runs once the loop has ended and the application with its windows and
// entities is gone, before the background pool finishes its running jobs:
// a program that must not wait for those ends the process there.
#include <functional>
#include <string>

namespace tovani::ui {

class App;

// `language` (a locale name such as "zh_CN", or empty for none) is the
// language of what Qt draws itself, the folder picker's labels and buttons:
// Qt's own translations into it are loaded when they are installed.
int run_application(int argc, char** argv, std::function<void(App&)> launch, const std::string& language = {},
                    std::function<void(int)> after_run = {});

// For a program that stops before its window opens: shows `text` in a
// small message window titled `title` until the user dismisses it. Nothing
// (false) without a desktop to show it on (no display, or Qt's offscreen
// platform). Creates the process's Qt application for that time.
bool show_notice(int argc, char** argv, const std::string& title, const std::string& text,
                 const std::string& language = {});

// Loads Qt's own translations into `language` for the running Qt
// application; false when they are not installed.
bool install_qt_translations(const std::string& language);

}  // namespace tovani::ui
