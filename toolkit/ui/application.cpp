#include "ui/application.hpp"

#include <QApplication>

#include "ui/app.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_platform.hpp"

namespace tovani::ui {

int run_application(int argc, char** argv, std::function<void(App&)> launch, std::function<void(int)> after_run) {
  QApplication qt(argc, argv);
  QtDispatcher dispatcher;
  QtPlatform platform;
  int code = 0;
  {
    App app(platform, dispatcher);
    app.update([&](App& a) { launch(a); });
    code = QApplication::exec();
  }
  if (after_run) after_run(code);
  return code;
}

}  // namespace tovani::ui
