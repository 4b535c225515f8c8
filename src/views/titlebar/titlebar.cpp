// The title bar: folder filter and contact-sheet controls on the left, the
// gallery library button, the strip of open gallery tabs, the new-gallery,
// share and settings buttons on the right.
#include <string>
#include <utility>

#include "app/studio_app.hpp"
#include "views/drag_ghost.hpp"
#include "views/palette.hpp"
#include "views/view_text.hpp"
#include "views/widgets.hpp"

namespace tovani::app {

namespace {

using namespace tovani::ui;
namespace pal = views::palette;
namespace looks = views::looks;
using views::kTitleBarPadding;

// Whether the share button carries the amber dot: the active gallery (or,
// when it is published and current, the site profile) has something that
// is not online yet.
bool publish_attention(const model::Gallery* active, bool site_profile_dirty, std::uint64_t now) {
  // With no active gallery there is nothing to share, so there is no dot, even when the site
  // profile has unsaved changes.
  if (!active) return false;
  // An unpublished, changed or expired gallery lights the dot whatever the profile's state is.
  if (!active->published || active->dirty || link_expired(*active, now)) return true;
  // Only a published, unchanged, unexpired gallery lets the profile decide. For example, published
  // with `dirty` false, an unexpired link and `site_profile_dirty` true gives true.
  return site_profile_dirty;
}

// A 5 px circle with flex_shrink_0, so a crowded row cannot squeeze it flat. The caller gives it
// its id (publish-dot, update-dot).
Div round_dot(Color color) { return div().w(px(5)).h(px(5)).rounded_full().bg(color).flex_shrink_0(); }

// Declared here so render_title_bar can call it; its definition sits in the second anonymous block
// after the bar.
AnyElement render_gallery_tab(const StudioApp& state, const model::Gallery& gallery, std::size_t n,
                              Context<StudioApp>& cx);

}  // namespace

// The bar is two flex sections. The left one is fixed at 360 px with a divider while the contact
// sheet shows, and otherwise shrinks to its toggle button. The right one takes the remaining
// width.
AnyElement StudioApp::render_title_bar(Window&, Context<StudioApp>& cx) {
  const model::Gallery* active = active_gallery();
  const bool contact_shown = !contact_hidden;

  // flex_shrink_0 keeps the left controls whole when the window narrows; the tab strip on the
  // right gives way instead.
  Div left = div().h_full().px(px(kTitleBarPadding)).flex_row().items_center().gap(rem(0.5f)).flex_shrink_0();
  // Both the width and the divider are set only here. With the sheet hidden, the section is only
  // as wide as its padding and the toggle.
  if (contact_shown) left.w(px(360)).border_r(1).border_color(pal::kDivider);
  // The toggle is added in both states, so a hidden contact sheet can always be shown again.
  left.child(views::title_bar_glyph_button("btn-toggle-contact", 26, 6, rem(0.75f), "◧",
                                           views::click_to<&StudioApp::on_click_toggle_contact>(cx)));
  if (contact_shown) {
    // min_w(0) on this flex_1 row and on its label lets a long folder name truncate with an
    // ellipsis instead of pushing the add and hide buttons out of the section.
    Div folder_select = div()
                            .id("btn-folder-select")
                            .flex_1()
                            .h(px(26))
                            .min_w(px(0))
                            .px(rem(0.5f))
                            .rounded(6)
                            .flex_row()
                            .items_center()
                            .justify_between()
                            .text_size(rem(0.75f))
                            .text_color(pal::kText)
                            .cursor_pointer()
                            .hover(looks::title_bar_plain_hover)
                            .on_click(views::click_to<&StudioApp::on_click_folder_select>(cx))
                            .child(div().id("folder-label").min_w(px(0)).truncate().child(
                                folder_filter ? views::folder_label(*folder_filter) : std::string("全部目录")))
                            .child(div().flex_shrink_0().text_color(pal::kTextMuted).child("▾"));
    // While the folder menu is open the select keeps the card background, so it reads as pressed.
    // A missing folder_filter shows the fixed all-folders label.
    if (folder_menu_open) folder_select.bg(pal::kCard);

    Div add_folder = views::title_bar_glyph_button("btn-add-folder", 26, 6, rem(0.875f), "+",
                                                   views::click_to<&StudioApp::on_click_add_folder>(cx));

    // The "on" state shows twice: in the text colour chosen here and in the kOn background set
    // below.
    Div hide_picked_btn = views::title_bar_text_button(
        "btn-hide-picked", 26, hide_picked ? pal::kText : pal::kTextMuted, looks::title_bar_muted_hover, "隐藏已选",
        views::click_to<&StudioApp::on_click_hide_picked>(cx));
    if (hide_picked) hide_picked_btn.bg(pal::kOn);

    // The folder select and the add button share an inner flex_1 row. justify_between then pushes
    // the hide-picked button to the section's right edge.
    left.child(div()
                   .flex_1()
                   .min_w(px(0))
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .gap(rem(0.25f))
                   .child(div()
                              .flex_1()
                              .min_w(px(0))
                              .flex_row()
                              .items_center()
                              .child(std::move(folder_select))
                              .child(std::move(add_folder)))
                   .child(std::move(hide_picked_btn)));
  }

  // The library button marks its popover as open the same way hide-picked does, with a brighter
  // text colour and the kOn background.
  const bool library_open = open_popover == OpenPopover::Library;
  Div library_btn = views::title_bar_text_button(
      "btn-toggle-library", 28, library_open ? pal::kText : pal::kTextSecondary, looks::title_bar_hover, "画廊库",
      views::click_to<&StudioApp::on_click_toggle_library>(cx));
  if (library_open) library_btn.bg(pal::kOn);

  // flex_1 together with min_w(0) lets the strip shrink below the width of its tabs and scroll
  // sideways. Without it, many tabs would push the new, share and settings buttons off the bar.
  Div tabs = div()
                 .id("gallery-tabs-scroll")
                 .flex_1()
                 .min_w(px(0))
                 .overflow_x_scroll()
                 .flex_row()
                 .items_center()
                 .gap(rem(0.25f));
  const std::vector<const model::Gallery*> open_tabs = open_tab_items();
  // Each tab gets its position n in the open-tab order, which becomes the index of its element
  // ids.
  for (std::size_t n = 0; n < open_tabs.size(); ++n) tabs.child(render_gallery_tab(*this, *open_tabs[n], n, cx));

  // The share button stays drawn without an active gallery, but as_dark_button below dims it and
  // drops its click.
  const bool share_disabled = active == nullptr;
  // Read once per frame from the app's clock; publish_attention compares a link's expiry against
  // it.
  const std::uint64_t now = unix_seconds(cx.app().clock());
  // Only the look is built first, so the label, the optional dot and the caret go inside before
  // as_dark_button adds the cursor, hover and click.
  Div share = views::dark_button_look("btn-toggle-publish", px(0), rem(0.5f))
                  .h(px(28))
                  .flex_row()
                  .items_center()
                  .gap(rem(0.25f))
                  .child("分享");
  if (share_disabled) share.text_color(pal::kTextMuted);
  // The dot sits between the label and the caret because children are added in this order.
  if (publish_attention(active, workspace.site_profile_dirty, now)) share.child(round_dot(pal::kWarning).id("publish-dot"));
  share.child("▾");
  // as_dark_button takes the Div by value, so the result is assigned back to `share`.
  share = views::as_dark_button(std::move(share), !share_disabled, views::click_to<&StudioApp::on_click_toggle_publish>(cx));

  Div settings = views::title_bar_text_button("btn-open-settings", 28, pal::kTextSecondary, looks::title_bar_hover,
                                              "设置", views::click_to<&StudioApp::on_click_open_settings>(cx));
  // The gap keeps the update dot apart from the label when the dot is present.
  settings.gap(rem(0.25f));
  if (available_update) settings.child(round_dot(pal::kAccent).id("update-dot"));

  // Left to right: library button, a 1 px separator, the scrolling tabs, the new-gallery button,
  // then share and settings grouped in a row that does not shrink.
  Div right = div()
                  .flex_1()
                  .h_full()
                  .min_w(px(0))
                  .px(px(kTitleBarPadding))
                  .flex_row()
                  .items_center()
                  .gap(rem(0.5f))
                  .child(std::move(library_btn))
                  .child(div().w(px(1)).h(px(16)).flex_shrink_0().bg(pal::kButtonBorder))
                  .child(std::move(tabs))
                  .child(views::title_bar_glyph_button("btn-new-gallery", 28, 7, rem(0.875f), "+",
                                                       views::click_to<&StudioApp::on_click_new_gallery>(cx)))
                  .child(div().flex_shrink_0().flex_row().items_center().gap(rem(0.25f)).child(std::move(share)).child(
                      std::move(settings)));

  // The outer bar is a fixed 44 px high, with flex_shrink_0 so the content below cannot squeeze
  // it.
  return div()
      .id("title-bar")
      .w_full()
      .h(px(44))
      .flex_shrink_0()
      .flex_row()
      .items_center()
      .bg(pal::kTitleBar)
      .border_b(1)
      .border_color(pal::kDivider)
      .child(std::move(left))
      .child(std::move(right));
}

namespace {

// One tab of the strip, for gallery `gallery` at index n (0 for the first open tab).
AnyElement render_gallery_tab(const StudioApp& state, const model::Gallery& gallery, std::size_t n,
                              Context<StudioApp>& cx) {
  // With no active id no tab is active. Otherwise only the tab whose gallery id equals it is.
  const bool is_active = state.workspace.active_gallery_id && *state.workspace.active_gallery_id == gallery.id;
  // ElementId takes a signed index, so the position is cast once and reused for the tab, dot and
  // close-button ids.
  const auto index = static_cast<std::int64_t>(n);
  // A group named per gallery means hovering this tab reveals only its own close button and hides
  // only its own dot.
  const std::string group = "tab-" + gallery.id;

  Div tab = div()
                .id(ElementId("gallery-tab", index))
                .group(group)
                .h(px(30))
                .flex_shrink_0()
                .pl(px(10))
                .pr(px(6))
                .rounded(7)
                .border(1)
                .flex_row()
                .items_center()
                .gap(rem(0.25f))
                .text_size(rem(0.75f))
                .cursor_pointer();
  // Only inactive tabs get a hover look. The active one keeps its kOn background and border at all
  // times.
  if (is_active) {
    // A gallery made or opened elsewhere (the library, "+") may sit past
    // the strip's end: it scrolls into view when it becomes the active one.
    tab.bg(pal::kOn).border_color(pal::kActiveTabBorder).text_color(pal::kText).bring_into_view(gallery.id);
  } else {
    tab.border_color(pal::kTransparent).text_color(pal::kTextSecondary).hover(looks::title_bar_hover);
  }
  // The handlers capture the gallery id by value, so a later drop or click still names this
  // gallery even after the galleries vector has been changed or reallocated.
  tab.drag_over<DraggedPhoto>(looks::drop_fill_highlight)
      .on_drop<DraggedPhoto>(cx.listener([id = gallery.id](StudioApp& me, const DraggedPhoto& photo, Window& w,
                                                             Context<StudioApp>& c) {
        me.on_drop_photo_on_tab(id, photo, w, c);
      }))
      .on_click(cx.listener([id = gallery.id](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
        me.on_click_gallery_tab(id, e, w, c);
      }));

  // Unlisted and private galleries get a short text mark before the title. Public ones get none:
  // nullptr skips the child below.
  const char* visibility_mark = gallery.visibility == model::Visibility::Unlisted  ? "链 "
                                : gallery.visibility == model::Visibility::Private ? "私 "
                                                                                   : nullptr;
  if (visibility_mark) {
    tab.child(div().flex_shrink_0().whitespace_nowrap().text_color(pal::kTextMuted).child(visibility_mark));
  }
  // The title is capped at 128 px and truncated, so one long title cannot crowd the strip.
  tab.child(div().max_w(px(128)).truncate().child(gallery.title));

  // A 16 px square holds the change dot and the close button stacked: it is relative here and the
  // close button is absolute with inset 0.
  Div slot = div().relative().w(px(16)).h(px(16)).flex_shrink_0().flex_row().center();
  // The dot appears only on inactive tabs of unpublished or changed galleries. For the active
  // gallery, the share button's dot carries that state.
  if (!is_active && (!gallery.published || gallery.dirty)) {
    slot.child(div()
                   .id(ElementId("tab-dot", index))
                   .w(px(5))
                   .h(px(5))
                   .rounded_full()
                   .bg(pal::kWarning)
                   .group_hover(group, looks::hide_on_group_hover));
  }
  // The close button starts at opacity 0 and is revealed on group hover while the dot hides, so
  // the two swap places in the same slot.
  slot.child(div()
                 .id(ElementId("close-tab", index))
                 .absolute()
                 .inset(px(0))
                 .rounded(4)
                 .flex_row()
                 .center()
                 .text_color(pal::kTextMuted)
                 .opacity(0)
                 .group_hover(group, looks::reveal_on_group_hover)
                 .cursor_pointer()
                 .hover(looks::menu_entry_hover)
                 .on_click(cx.listener([id = gallery.id](StudioApp& me, const ClickEvent& e, Window& w,
                                                         Context<StudioApp>& c) {
                   // Stopping the click keeps it from reaching the tab, whose own click would
                   // otherwise activate the gallery that is being closed.
                   w.stop_propagation();
                   me.on_click_close_tab(id, e, w, c);
                 }))
                 .child("×"));
  // The slot is added last, so the close button and dot sit after the title.
  return std::move(tab).child(std::move(slot));
}

}  // namespace

}  // namespace tovani::app
