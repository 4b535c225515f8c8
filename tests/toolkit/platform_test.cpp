// Platform services: the fake one the tests use and the Qt one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include "ui/application.hpp"
#include "ui/qt_platform.hpp"
#include "ui/qt_window.hpp"
#include "ui_test/harness.hpp"

namespace tovani::ui {
namespace {

using ui_test::TestAppContext;

// http, https and mailto with a target are accepted. Other schemes, a scheme with nothing after
// it, the empty string and text without a scheme are refused.
TEST(Platform, OnlyWebAndMailLinksAreOpened) {
  struct Case {
    const char* url;
    bool openable;
  };
  for (const Case& c : std::initializer_list<Case>{{"https://dash.cloudflare.com/profile/api-tokens", true},
                                                    {"http://gallery.example.com/trip", true},
                                                    {"mailto:someone@example.com", true},
                                                    {"file:///etc/passwd", false},
                                                    {"javascript:alert(1)", false},
                                                    {"ssh://host", false},
                                                    {"https://", false},
                                                    {"", false},
                                                    {"not a url", false}}) {
    EXPECT_EQ(is_openable_url(c.url), c.openable) << c.url;
  }
}

TEST(Platform, WindowsOpenCentredWithTheirTitle) {
  TestAppContext cx;
  App& app = cx.app();
  // Centring 1280x820 on the fake screen leaves margins of 320 and 130. The title must reach both
  // the fake platform's record and the platform window.
  Rect bounds = app.centered_bounds({1280, 820});
  EXPECT_EQ(bounds, (Rect{320, 130, 1280, 820}));
  WindowOptions options;
  options.bounds = bounds;
  options.title = "tovani";
  auto window = app.open_window(options, [](Window&, App& a) {
    return ui_test::function_view(a, [](Window&, App&) { return div(); });
  });
  ASSERT_TRUE(window.has_value());
  ASSERT_EQ(cx.platform().opened_windows.size(), 1u);
  EXPECT_EQ(cx.platform().opened_windows[0].title, "tovani");
  EXPECT_EQ((*window)->platform_window().title(), "tovani");
  // The viewport size is checked only after the queued work has run.
  cx.run_until_parked();
  EXPECT_EQ((*window)->viewport_size(), (Size{1280, 820}));
}

TEST(Platform, AWindowThatCannotOpenReportsWhy) {
  TestAppContext cx;
  // fail_window_open makes the fake platform refuse the open with this message. open_window
  // returns it as the error and registers no window.
  cx.platform().fail_window_open = "no display";
  auto window = cx.app().open_window({}, [](Window&, App& a) {
    return ui_test::function_view(a, [](Window&, App&) { return div(); });
  });
  ASSERT_FALSE(window.has_value());
  EXPECT_EQ(window.error(), "no display");
  EXPECT_TRUE(cx.app().windows().empty());
}

TEST(Platform, ServicesGoThroughTheApp) {
  TestAppContext cx;
  App& app = cx.app();
  // Clipboard, link opening, activation and path prompts all go through App to the fake platform,
  // which records them. open_url applies the scheme rule, so the file URL is refused and never
  // reaches opened_urls.
  app.write_to_clipboard("kva-passcode");
  EXPECT_EQ(app.read_from_clipboard(), std::optional<std::string>("kva-passcode"));
  EXPECT_TRUE(app.open_url("https://example.com/a"));
  EXPECT_FALSE(app.open_url("file:///tmp/x"));
  EXPECT_EQ(cx.platform().opened_urls, (std::vector<std::string>{"https://example.com/a"}));
  app.activate(true);
  EXPECT_EQ(cx.platform().activations, 1);

  std::optional<std::vector<std::filesystem::path>> chosen;
  bool answered = false;
  // Per the asserts below, the fields set files false, directories true and multiple true. The
  // callback runs only when the fake platform answers, not during this call.
  app.prompt_for_paths({false, true, true, "选择本地照片目录", nullptr, {}}, [&](auto paths, App&) {
    answered = true;
    chosen = std::move(paths);
  });
  ASSERT_EQ(cx.platform().prompts.size(), 1u);
  EXPECT_EQ(cx.platform().prompts[0].prompt, "选择本地照片目录");
  EXPECT_TRUE(cx.platform().prompts[0].directories);
  EXPECT_FALSE(cx.platform().prompts[0].files);
  EXPECT_TRUE(cx.platform().prompts[0].multiple);
  EXPECT_FALSE(answered);
  cx.platform().answer_prompt(std::vector<std::filesystem::path>{"/photos/a", "/photos/b"});
  EXPECT_TRUE(answered);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->size(), 2u);
}

// While a picker is open, a second ask is dropped without a callback. answer_prompt reports
// whether a prompt was waiting. Cancelling with nullopt still calls the first callback once and
// frees the slot for a new picker.
TEST(Platform, OnePickerAtATime) {
  TestAppContext cx;
  App& app = cx.app();
  int answers = 0;
  auto ask = [&] {
    app.prompt_for_paths({false, true, true, "选择本地照片目录", nullptr, {}}, [&](auto, App&) { ++answers; });
  };
  ask();
  EXPECT_TRUE(app.prompt_open());
  ask();
  EXPECT_EQ(cx.platform().prompts.size(), 1u) << "a second picker over the first";
  // Cancelled: the next ask opens one again, and only the first was answered.
  EXPECT_TRUE(cx.platform().answer_prompt(std::nullopt));
  EXPECT_FALSE(app.prompt_open());
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(cx.platform().answer_prompt(std::nullopt)) << "nothing else was waiting";
  ask();
  EXPECT_EQ(cx.platform().prompts.size(), 2u);
}

// Counts the presses and keys that reach a window.
struct InputCount final : PlatformWindowEvents {
  int presses = 0;
  int keys = 0;
  void on_resize(Size) override {}
  // Returning false lets each counted event go on to the window's normal handling.
  bool on_event(QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) ++presses;
    if (event->type() == QEvent::KeyPress) ++keys;
    return false;
  }
  QVariant on_input_method_query(Qt::InputMethodQuery) override { return {}; }
  void on_close() override {}
};

// Returns the first visible file dialog among the top-level widgets, or null. prompt_for_paths
// returns while its dialog is still showing, which is why the test can find it here.
QFileDialog* open_picker() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// The picker stays with the window it was asked from (the window manager
// keeps it above that window) and holds every window of the program until
// it is answered; it opens at the folder it is given, else at home.
TEST(Platform, TheQtFolderPickerBelongsToItsWindowAndHoldsItsInput) {
  ui_test::ensure_qt_application();
  QtPlatform platform;
  WindowOptions options;
  options.bounds = {40, 40, 400, 300};
  auto opened = platform.open_window(options);
  ASSERT_TRUE(opened.has_value());
  auto* window = dynamic_cast<QtWindow*>(opened->get());
  ASSERT_NE(window, nullptr);
  InputCount input;
  window->set_events(&input);
  QTemporaryDir start;
  ASSERT_TRUE(start.isValid());

  struct Case {
    QString start;
    QString opens_at;
  };
  // An existing folder opens as given. An empty start and a folder that does not exist both fall
  // back to home.
  for (const Case& c :
       {Case{start.path(), start.path()}, Case{"", QDir::homePath()}, Case{start.path() + "/gone", QDir::homePath()}}) {
    SCOPED_TRACE(c.start.toStdString());
    PathPrompt prompt{false, true, true, "选择本地照片目录", nullptr, {}};
    prompt.parent = window;
    prompt.start = c.start.toStdString();
    int answers = 0;
    // Starts engaged with an empty vector, so has_value() being false afterwards proves the
    // callback stored a cancel.
    std::optional<std::vector<std::filesystem::path>> answer{std::vector<std::filesystem::path>{}};
    platform.prompt_for_paths(prompt, [&](auto paths) {
      ++answers;
      answer = std::move(paths);
    });
    QFileDialog* dialog = open_picker();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), window) << "it names the window it was asked from";
    EXPECT_EQ(dialog->windowHandle()->modality(), Qt::ApplicationModal);
    // Canonical paths compare the real folders, since temp and home may be reached through
    // symlinks.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(c.opens_at).canonicalPath());

    // A click or a key on the window while it is open reaches nothing.
    const int presses = input.presses, keys = input.keys;
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(input.presses, presses) << "a click reached the window behind the picker";
    EXPECT_EQ(input.keys, keys) << "a key reached the window behind the picker";

    // reject() answers at once: the callback has already run before the next check.
    dialog->reject();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(answer.has_value()) << "cancelled";
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(input.presses, presses + 1) << "once answered, the window takes clicks again";
  }
  // input is a local, and clearing the pointer keeps the window from holding it past the test.
  window->set_events(nullptr);
}

TEST(Platform, QtDrawsItsOwnTextsInTheGivenLanguage) {
  ui_test::ensure_qt_application();
  // Returns whether Qt's own catalogue for the locale was installed. Afterwards Qt's file-dialog
  // strings come out translated, and an unknown locale gives false.
  ASSERT_TRUE(install_qt_translations("zh_CN")) << "Qt's translations (qt6-translations-l10n) are installed";
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "查找范围：");
  EXPECT_FALSE(install_qt_translations("xx_YY"));
}

TEST(Platform, QtClipboardHoldsPlainText) {
  ui_test::ensure_qt_application();
  QtPlatform platform;
  // Non-ASCII text must come back unchanged through the clipboard.
  platform.write_clipboard_text("链接 https://example.com");
  EXPECT_EQ(platform.read_clipboard_text(), std::optional<std::string>("链接 https://example.com"));
}

}  // namespace
}  // namespace tovani::ui
