// The launch step: key bindings, the one main window, focus, activation.
#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "studio_fixture.hpp"
#include "text_input/text_input_actions.hpp"
#include "views/root_view.hpp"

namespace tovani::app::testing {
namespace {

class StartupTest : public StudioTest {
 protected:
  // Builds services with the in-memory token store and a route for tovani.app to a closed local
  // port, launches with the studio root view and runs everything queued until parked; the result
  // is empty when the window cannot open.
  std::optional<ui::Entity<StudioApp>> launch() {
    StudioServices services;
    services.token_store = tokens;
    services.routing.routes.push_back({"tovani.app", "127.0.0.1:9"});
    auto studio = launch_studio(app(), std::move(services), views::studio_root_view);
    dispatcher().run_until_parked();
    return studio;
  }
  // Counts the keymap bindings whose context is the text input's key context; both tests expect 17
  // whether or not a window opened.
  std::size_t text_input_bindings() {
    std::size_t n = 0;
    for (const auto& b : app().keymap().bindings()) {
      if (b.context == kv_text_input::kKeyContext) ++n;
    }
    return n;
  }
};

TEST_F(StartupTest, OpensOneCentredWindowWithTheStudioFocused) {
  platform().display = ui::Rect{0, 0, 1920, 1080};
  auto studio = launch();
  ASSERT_TRUE(studio);

  EXPECT_EQ(text_input_bindings(), 17u);
  ASSERT_EQ(platform().opened_windows.size(), 1u);
  const ui::WindowOptions& options = platform().opened_windows[0];
  EXPECT_EQ(options.title, "tovani");
  // Centred on the 1920 x 1080 display: x = (1920 - 1280) / 2 = 320 and y = (1080 - 820) / 2 =
  // 130.
  EXPECT_EQ(options.bounds, (ui::Rect{320, 130, 1280, 820}));
  EXPECT_TRUE(options.focus);
  EXPECT_TRUE(options.show);
  EXPECT_TRUE(options.resizable);
  EXPECT_EQ(platform().activations, 1);

  ASSERT_EQ(app().windows().size(), 1u);
  ui::Window& window = *app().windows()[0];
  EXPECT_EQ(window.root_view().entity_id(), studio->id());
  EXPECT_TRUE(window.is_focused(studio->read(app()).focus_handle))
      << "root keys work before any click";
}

// The platform refuses the window with the given reason; launch still registers the bindings and
// activates the app once, writes the reason to stderr and returns nothing.
TEST_F(StartupTest, AWindowThatFailsToOpenIsReportedAndTheAppStaysActive) {
  platform().fail_window_open = "no display";
  ::testing::internal::CaptureStderr();
  auto studio = launch();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(studio);
  EXPECT_EQ(err, "failed to open tovani window: no display\n");
  EXPECT_EQ(text_input_bindings(), 17u) << "the bindings stay registered";
  EXPECT_EQ(platform().activations, 1);
  EXPECT_TRUE(app().windows().empty());
}

}  // namespace
}  // namespace tovani::app::testing
