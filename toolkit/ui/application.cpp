#include "ui/application.hpp"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <cstdlib>

#include "ui/app.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_platform.hpp"
#include "ui/window.hpp"

namespace tovani::ui {

bool install_qt_translations(const std::string& language) {
  // Owned by the application object, and gone with it.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QLocale(QString::fromStdString(language)), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

bool show_notice(int argc, char** argv, const std::string& title, const std::string& text,
                 const std::string& language) {
  // Qt stops the process when it cannot reach the display it is told of;
  // without one named there is nobody to show a window to.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string named = platform != nullptr ? platform : "";
  if (named.empty() && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return false;
  if (named.starts_with("offscreen") || named.starts_with("minimal")) return false;
  QApplication qt(argc, argv);
  if (!language.empty()) (void)install_qt_translations(language);
  QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
  return true;
}

int run_application(int argc, char** argv, std::function<void(App&)> launch, const std::string& language,
                    std::function<void(int)> after_run) {
  QApplication qt(argc, argv);
  if (!language.empty()) (void)install_qt_translations(language);
  QtDispatcher dispatcher;
  QtPlatform platform;
  int code = 0;
  {
    App app(platform, dispatcher);
    app.update([&](App& a) { launch(a); });
    // A quit that is not a window's close (the session ending, a program's
    // own quit) closes the windows all the same.
    const QMetaObject::Connection quitting = QObject::connect(&qt, &QCoreApplication::aboutToQuit, [&app] {
      for (const auto& window : app.windows()) window->on_close();
    });
    code = QApplication::exec();
    QObject::disconnect(quitting);
  }
  if (after_run) after_run(code);
  return code;
}

}  // namespace tovani::ui
