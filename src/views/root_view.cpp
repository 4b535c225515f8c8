// The studio window's root: the title bar, the contact sheet beside the
// stage, and over them the folder menu, the settings, the lightbox and the
// status toast, each drawn above the ones before it.
#include "views/root_view.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "views/palette.hpp"

namespace tovani::app {

using namespace tovani::ui;
namespace pal = views::palette;

namespace {

// The smallest window that still holds the title bar's fixed buttons and one
// whole tab beside the contact sheet's 360-pixel column, and the stage's
// least canvas (320) with its padding below them.
constexpr float kMinWindowWidth = 820;
constexpr float kMinWindowHeight = 520;

// The toast never reaches across the window: longer texts wrap within this.
constexpr float kToastMaxWidth = 480;
// A gallery title quoted in a message is cut as a tab cuts it.
constexpr float kQuotedTitleWidth = 128;

// The toast's text. A message that names a gallery (「title」) shows the
// title cut with "…" at the width a tab gives it, so that a long title
// neither wraps the toast over the panes nor pushes out what follows it
// ("第 N 位").
AnyElement toast_text(const std::string& text) {
  const std::size_t open = text.find("「");
  const std::size_t close = text.rfind("」");
  if (open == std::string::npos || close == std::string::npos || close < open) return AnyElement(text);
  const std::size_t title_start = open + std::string_view("「").size();
  return div()
      .id("status-toast-line")
      .flex_row()
      .items_center()
      .whitespace_nowrap()
      .child(text.substr(0, title_start))
      .child(div()
                 .id("status-toast-title")
                 .max_w(px(kQuotedTitleWidth))
                 .truncate()
                 .child(text.substr(title_start, close - title_start)))
      .child(text.substr(close));
}

}  // namespace

AnyElement StudioApp::render(Window& window, Context<StudioApp>& cx) {
  Div main_row = div().id("main-row").relative().flex_row().flex_1().min_h(px(0));
  if (!contact_hidden) main_row.child(render_contact_pane(window, cx));
  main_row.child(render_stage_pane(window, cx));

  Div root = div()
                 .id("studio-root")
                 .relative()
                 .flex_col()
                 .size_full()
                 .min_w(px(kMinWindowWidth))
                 .min_h(px(kMinWindowHeight))
                 .bg(pal::kWindow)
                 .scrollbar_colors(pal::kFloatingBorder, pal::kTextMuted)
                 .text_color(pal::kText)
                 .text_size(px(13))
                 .track_focus(focus_handle)
                 .on_key_down(cx.listener([](StudioApp& me, const KeyDownEvent& e, Window& w, Context<StudioApp>& c) {
                   me.on_root_key_down(e, w, c);
                 }))
                 .child(render_title_bar(window, cx))
                 .child(std::move(main_row));
  if (folder_menu_open) root.child(render_folder_menu(window, cx));
  if (settings_open) root.child(render_settings(window, cx));
  if (lightbox) root.child(render_lightbox(window, cx));
  if (status) {
    root.child(div()
                   .id("status-toast")
                   .absolute()
                   .right(px(20))
                   .bottom(px(20))
                   .py(rem(0.5f))
                   .px(rem(0.75f))
                   .rounded(8)
                   .bg(pal::kToast)
                   .border(1)
                   .border_color(pal::kFloatingBorder)
                   .text_color(pal::kText)
                   .text_size(rem(0.75f))
                   .shadow(views::large_shadow())
                   .max_w(px(kToastMaxWidth))
                   .child(toast_text(status->text)));
  }
  return root;
}

}  // namespace tovani::app

namespace tovani::views {

ui::AnyView studio_root_view(const ui::Entity<app::StudioApp>& state) { return ui::any_view(state); }

}  // namespace tovani::views
