#include "ui/application.hpp"

#include <QApplication>

#include "ui/app.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_platform.hpp"

namespace tovani::ui {

int run_application(int argc, char** argv, std::function<void(App&)> launch) {
  QApplication qt(argc, argv);
  QtDispatcher dispatcher;
  QtPlatform platform;
  int code = 0;
  {
    App app(platform, dispatcher);
    app.update([&](App& a) { launch(a); });
    code = QApplication::exec();
  }
  return code;
}

}  // namespace tovani::ui
