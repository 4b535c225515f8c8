// The window closes while a field the user typed into still has the focus,
// on the real application path: Qt's event loop, real clicks and keys on the
// window, the end of the process as the program has it. Then the studio
// starts again on the same workspace. Each start runs in a child process
// (this program again, running the child test below).
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "fixtures/child_process.hpp"
#include "fixtures/temp_dir.hpp"
#include "store/workspace_store.hpp"
#include "text_input/text_input.hpp"
#include "ui/application.hpp"
#include "ui/window.hpp"
#include "views/root_view.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCaseVariable = "TOVANI_TYPING_CASE";
constexpr const char* kTypeAndClose = "type-and-close";
constexpr const char* kTypeAndQuit = "type-and-quit";
constexpr const char* kRestart = "restart";
constexpr const char* kTyped = "Dusk over the harbour";

class Tokens final : public TokenStore {
 public:
  Result<std::optional<std::string>> load() override { return std::optional<std::string>(); }
  Result<void> save(std::string_view) override { return {}; }
  Result<void> remove() override { return {}; }
};

std::expected<std::string, std::string> run_child(const std::string& which, const fs::path& scratch) {
  return fixtures::run_test_again("CloseWhileTyping.ChildProcess",
                                  {std::string(kCaseVariable) + "=" + which,
                                   "XDG_DATA_HOME=" + (scratch / "data").string(),
                                   "XDG_CACHE_HOME=" + (scratch / "cache").string(),
                                   "XDG_RUNTIME_DIR=" + (scratch / "run").string(), "QT_QPA_PLATFORM=offscreen",
                                   "HOME=" + scratch.string()});
}

// The description is clicked, typed into and left focused; the window is
// closed by the window manager (a close event) or the program quits. The
// file then holds the text, and the studio started again shows it.
TEST(CloseWhileTyping, WhatWasTypedIsSavedAndShownAfterARestart) {
  for (const char* how : {kTypeAndClose, kTypeAndQuit}) {
    SCOPED_TRACE(how);
    fixtures::TempDir scratch("close-while-typing");
    fs::create_directories(scratch / "run");
    fs::permissions(scratch / "run", fs::perms::owner_all);
    model::WorkspaceState ws;
    model::Gallery trip;
    trip.id = "g1";
    trip.slug = "trip";
    trip.title = "Trip";
    trip.description = "old words";
    ws.galleries = {trip};
    ws.open_tab_ids = {"g1"};
    ws.active_gallery_id = "g1";
    const fs::path file = scratch / "data" / "kestrova" / "workspace.json";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(store::WorkspaceStore(file).save(ws));

    const auto typed = run_child(how, scratch.path());
    ASSERT_TRUE(typed) << typed.error();
    ASSERT_EQ(*typed, "");
    const auto saved = store::WorkspaceStore(file).load_or_default();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->galleries.size(), 1u);
    EXPECT_EQ(saved->galleries[0].description, kTyped) << "what was typed is in the file";

    const auto restarted = run_child(kRestart, scratch.path());
    ASSERT_TRUE(restarted) << restarted.error() << " (exit code 20: the restarted studio shows other words)";
    ASSERT_EQ(*restarted, "");
  }
}

// The child of the test above: runs only when that test starts it. Exit
// codes say what went wrong; gtest reports nothing from here.
TEST(CloseWhileTyping, ChildProcess) {
  const char* which = std::getenv(kCaseVariable);
  if (which == nullptr) GTEST_SKIP() << "started by CloseWhileTyping.WhatWasTypedIsSavedAndShownAfterARestart";
  const std::string name = which;
  std::ostringstream err;
  auto lock = claim_workspace(err);
  if (!lock) std::_Exit(10);
  auto deploys = std::make_shared<DeployLedger>();
  StudioServices services;
  services.deploys = deploys;
  services.token_store = std::make_shared<Tokens>();
  for (const char* host : {"tovani.app", "api.cloudflare.com"})
    services.routing.routes.push_back({host, "127.0.0.1:9"});

  int argc = 1;
  std::string program = "tovani";
  char* argv[] = {program.data(), nullptr};
  ui::WeakEntity<StudioApp> studio;
  ui::run_application(
      argc, argv,
      [&](ui::App& app) {
        const std::optional<ui::Entity<StudioApp>> launched = launch_studio(app, services, views::studio_root_view);
        if (!launched) std::_Exit(11);
        studio = launched->downgrade();
        // From inside the event loop, once the first frame is drawn.
        app.timer(std::chrono::milliseconds(100), [&, name](ui::App& a) {
          const std::optional<ui::Entity<StudioApp>> state = studio.upgrade();
          if (!state || a.windows().empty()) std::_Exit(12);
          ui::Window& window = *a.windows().front();
          const text_input::TextInput& description = state->read(a).description_input.read(a);
          if (name == kRestart) {
            std::_Exit(description.content() == kTyped ? 0 : 20);
          }
          ui::Node* header = window.find("stage-header");
          if (!header || header->children.size() < 2) std::_Exit(13);
          const ui::Rect field = header->children[1]->bounds;
          auto* qt_window = dynamic_cast<QWindow*>(&window.platform_window());
          if (!qt_window) std::_Exit(14);
          QTest::mouseClick(
              qt_window, Qt::LeftButton, {},
              QPoint(static_cast<int>(field.x + field.width / 2), static_cast<int>(field.y + field.height / 2)));
          QTest::keyClick(qt_window, Qt::Key_A, Qt::ControlModifier);
          for (const char* c = kTyped; *c != '\0'; ++c) QTest::keyClick(qt_window, *c);
          if (state->read(a).description_input.read(a).content() != kTyped) std::_Exit(15);
          if (name == kTypeAndClose) {
            for (QWindow* top : QGuiApplication::topLevelWindows()) top->close();
          } else {
            QCoreApplication::quit();
          }
        });
      },
      "", [deploys](int code) { end_studio_process(*deploys, code); });
  std::_Exit(16);
}

}  // namespace
}  // namespace tovani::app::testing
