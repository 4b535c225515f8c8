#include "ui/application.hpp"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "ui/app.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_platform.hpp"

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
    code = QApplication::exec();
  }
  if (after_run) after_run(code);
  return code;
}

}  // namespace tovani::ui
