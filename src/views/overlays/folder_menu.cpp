// The folder menu: chooses the contact sheet's folder filter. A backdrop
// over the whole window closes it; presses inside the card stay there.
#include <string>
#include <utility>

#include "app/studio_app.hpp"
#include "views/palette.hpp"
#include "views/view_text.hpp"
#include "views/widgets.hpp"

namespace tovani::app {

namespace {

using namespace tovani::ui;
namespace pal = views::palette;
namespace looks = views::looks;

// The label truncates instead of widening the 230 px card; min_w 0 lets that flex child shrink
// below the width of its text.
Div folder_row(ElementId id, std::string label, bool current) {
  Div row = div()
                .id(std::move(id))
                .py(rem(0.25f))
                .px(rem(0.5f))
                .rounded(6)
                .text_size(rem(0.75f))
                .cursor_pointer()
                .child(div().min_w(px(0)).truncate().child(std::move(label)));
  // The current choice is tinted and has no hover style; every other row is muted and highlights
  // on hover.
  if (current) return std::move(row).bg(pal::kAccentTint).text_color(pal::kText);
  return std::move(row).text_color(pal::kTextSecondary).hover(looks::menu_entry_hover);
}

AnyElement render_folder_option(const StudioApp& state, std::size_t i, const std::filesystem::path& folder,
                                Context<StudioApp>& cx);

}  // namespace

AnyElement StudioApp::render_folder_menu(Window&, Context<StudioApp>& cx) {
  Div card = div()
                 .id("folder-menu")
                 .absolute()
                 // Just under the title bar's folder button, which follows
                 // the bar's padding, the 26 px sidebar toggle and 8 px of gap.
                 .top(px(46))
                 .left(px(views::kTitleBarPadding + 26 + 8 + 2))
                 .w(px(230))
                 .p(rem(0.5f))
                 .rounded(9)
                 .bg(pal::kMenu)
                 .border(1)
                 .border_color(pal::kFloatingBorder)
                 .shadow(views::large_shadow())
                 .flex_col()
                 .gap(rem(0.25f))
                 .on_click([](const ClickEvent&, Window& w, App&) { w.stop_propagation(); });
  card = views::press_guard(std::move(card));
  // The all-folders row comes first and is current exactly when no folder filter is set.
  card.child(folder_row("folder-opt-all", "全部目录", !folder_filter)
                 .on_click(views::click_to<&StudioApp::on_click_all_folders>(cx)));
  // Rows follow the order of workspace.folders, and i makes each row's element id unique (the
  // third folder gets folder-opt with index 2).
  for (std::size_t i = 0; i < workspace.folders.size(); ++i) card.child(render_folder_option(*this, i, workspace.folders[i], cx));

  // The backdrop covers the whole window and is occluding, so pointer events stop at the menu
  // layer. A click that lands outside the card goes to on_click_folder_menu_backdrop.
  return div()
      .id("folder-menu-backdrop")
      .absolute()
      .inset(px(0))
      .occlude()
      .on_click(views::click_to<&StudioApp::on_click_folder_menu_backdrop>(cx))
      .child(std::move(card));
}

namespace {

// One folder row: the i-th folder of the workspace.
AnyElement render_folder_option(const StudioApp& state, std::size_t i, const std::filesystem::path& folder,
                                Context<StudioApp>& cx) {
  // A row is current only when a filter is set and same_path matches it to this folder; a plain ==
  // on the paths is not used.
  const bool current = state.folder_filter && same_path(*state.folder_filter, folder);
  const auto index = static_cast<std::int64_t>(i);
  Div row = folder_row(ElementId("folder-opt", index), views::folder_label(folder), current);
  // Only an unreachable folder turns its row into a spaced flex row, which puts the label at the
  // left and the mark at the right end.
  if (state.folder_unreachable(folder)) {
    row.flex_row().items_center().justify_between().child(
        views::unreadable_folder_mark(ElementId("folder-opt-unreadable", index)));
  }
  // The listener captures the folder path by value, so a click hands on_click_folder_option the
  // path itself, not the index i.
  return std::move(row).on_click(
      cx.listener([folder](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
        me.on_click_folder_option(folder, e, w, c);
      }));
}

}  // namespace

}  // namespace tovani::app
