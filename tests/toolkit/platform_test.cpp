// Platform services: the fake one the tests use and the Qt one.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ui/application.hpp"
#include "ui/qt_platform.hpp"
#include "ui_test/harness.hpp"

namespace tovani::ui {
namespace {

using ui_test::TestAppContext;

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
  cx.run_until_parked();
  EXPECT_EQ((*window)->viewport_size(), (Size{1280, 820}));
}

TEST(Platform, AWindowThatCannotOpenReportsWhy) {
  TestAppContext cx;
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
  app.write_to_clipboard("kva-passcode");
  EXPECT_EQ(app.read_from_clipboard(), std::optional<std::string>("kva-passcode"));
  EXPECT_TRUE(app.open_url("https://example.com/a"));
  EXPECT_FALSE(app.open_url("file:///tmp/x"));
  EXPECT_EQ(cx.platform().opened_urls, (std::vector<std::string>{"https://example.com/a"}));
  app.activate(true);
  EXPECT_EQ(cx.platform().activations, 1);

  std::optional<std::vector<std::filesystem::path>> chosen;
  bool answered = false;
  app.prompt_for_paths({false, true, true, "选择本地照片目录"}, [&](auto paths, App&) {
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

TEST(Platform, OnePickerAtATime) {
  TestAppContext cx;
  App& app = cx.app();
  int answers = 0;
  auto ask = [&] {
    app.prompt_for_paths({false, true, true, "选择本地照片目录"}, [&](auto, App&) { ++answers; });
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

TEST(Platform, QtDrawsItsOwnTextsInTheGivenLanguage) {
  ui_test::ensure_qt_application();
  ASSERT_TRUE(install_qt_translations("zh_CN")) << "Qt's translations (qt6-translations-l10n) are installed";
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "查找范围：");
  EXPECT_FALSE(install_qt_translations("xx_YY"));
}

TEST(Platform, QtClipboardHoldsPlainText) {
  ui_test::ensure_qt_application();
  QtPlatform platform;
  platform.write_clipboard_text("链接 https://example.com");
  EXPECT_EQ(platform.read_clipboard_text(), std::optional<std::string>("链接 https://example.com"));
}

}  // namespace
}  // namespace tovani::ui
