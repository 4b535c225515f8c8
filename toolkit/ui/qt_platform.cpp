#include "ui/qt_platform.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListView>
#include <QMimeData>
#include <QScreen>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include "ui/qt_window.hpp"

namespace tovani::ui {

bool is_openable_url(const std::string& url) {
  QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme == "mailto") return true;
  return (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
}

std::expected<std::unique_ptr<PlatformWindow>, std::string> QtPlatform::open_window(const WindowOptions& options) {
  if (!QGuiApplication::instance()) return std::unexpected(std::string("no application object"));
  if (QGuiApplication::platformName().isEmpty()) return std::unexpected(std::string("no windowing platform"));
  auto window = std::make_unique<QtWindow>(options);
  if (options.show) window->show();
  if (options.focus) window->requestActivate();
  return window;
}

Rect QtPlatform::primary_display_bounds() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {0, 0, 1920, 1080};
  QRect g = screen->availableGeometry();
  return {static_cast<float>(g.x()), static_cast<float>(g.y()), static_cast<float>(g.width()),
          static_cast<float>(g.height())};
}

void QtPlatform::activate(bool ignoring_other_apps) {
  (void)ignoring_other_apps;  // Linux window managers decide; ask for each window
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (w->isVisible()) w->requestActivate();
  }
}

void QtPlatform::write_clipboard_text(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::optional<std::string> QtPlatform::read_clipboard_text() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

bool QtPlatform::open_url(const std::string& url) {
  if (!is_openable_url(url)) return false;
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void QtPlatform::prompt_for_paths(const PathPrompt& prompt,
                                  std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    done(std::nullopt);
    return;
  }
  const QString start = QString::fromStdString(prompt.start.string());
  const QString folder = !start.isEmpty() && QFileInfo(start).isDir() ? start : QDir::homePath();
  auto* dialog = new QFileDialog(nullptr, QString::fromStdString(prompt.prompt), folder);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  if (prompt.directories && !prompt.files) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    dialog->setFileMode(prompt.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (prompt.multiple) {
    // Qt's own dialog picks one directory; its views allow several once
    // their selection mode says so.
    for (auto* view : dialog->findChildren<QListView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dialog->findChildren<QTreeView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    if (result != QDialog::Accepted) {
      done(std::nullopt);
      return;
    }
    std::vector<std::filesystem::path> paths;
    for (const QString& f : dialog->selectedFiles()) paths.emplace_back(f.toStdString());
    done(std::move(paths));
  });
  // The program waits for the answer: its windows take no input meanwhile
  // (QDialog::open would make it modal to its parent widget alone, and it
  // has none). It belongs to the window it was asked from, so the window
  // manager keeps it above that window and raises the two together.
  dialog->setWindowModality(Qt::ApplicationModal);
  if (auto* owner = dynamic_cast<QtWindow*>(prompt.parent)) {
    dialog->winId();  // makes its platform window, which names the owner
    dialog->windowHandle()->setTransientParent(owner);
  }
  dialog->show();
}

}  // namespace tovani::ui
