// The gallery library: every gallery of the workspace, narrowed by a title
// search, to open, create or delete (in two steps) galleries.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/studio_app.hpp"
#include "ui/scrollbar.hpp"
#include "views/palette.hpp"
#include "views/view_text.hpp"
#include "views/widgets.hpp"

namespace tovani::app {

namespace {

using namespace tovani::ui;
namespace pal = views::palette;
namespace looks = views::looks;

// The subtitle of one library row: the text shown after the photo count, and the colour it is
// drawn in.
struct RowStatus {
  std::string text;
  Color color;
};

// The checks run in a fixed order and the first match wins. An expired link beats everything else.
// Next comes a published gallery with unpublished changes, then a recorded publish time, and last
// the plain published or draft label. For example, a published, dirty gallery that is not expired
// shows "有未发布更新" even when `published_at` holds a time. A gallery whose link has expired is the
// only case drawn in the warning colour.
RowStatus row_status(const model::Gallery& g, std::uint64_t now) {
  if (link_expired(g, now)) return {"已过期", pal::kWarning};
  if (g.published && g.dirty) return {"有未发布更新", pal::kTextMuted};
  if (g.published_at) return {*g.published_at, pal::kTextMuted};
  return {g.published ? "已发布" : "草稿", pal::kTextMuted};
}

// Returns the short marker put in front of the title. Public galleries get an empty prefix, so
// their title stands alone.
const char* visibility_prefix(model::Visibility v) {
  switch (v) {
    case model::Visibility::Unlisted: return "链 · ";
    case model::Visibility::Private: return "私 · ";
    case model::Visibility::Public: break;
  }
  // Reached for Public, and for any value outside the three named cases. In both cases no prefix
  // is added.
  return "";
}

// Declared here so that the popover renderer below can build rows before the row function is
// defined.
AnyElement render_library_row(std::size_t n, const model::Gallery& g, const std::optional<std::string>& active_id,
                              const std::vector<std::string>& open_ids, const std::optional<std::string>& pending,
                              bool can_delete, std::uint64_t now, Context<StudioApp>& cx);

}  // namespace

// Lists the galleries that `library_galleries` returns for the search field's current text, one
// row each. This is followed by the button that creates a new gallery.
AnyElement StudioApp::render_library_popover(Window&, Context<StudioApp>& cx) {
  // The query is trimmed and lower-cased by the query itself.
  const std::vector<const model::Gallery*> listed = library_galleries(search_input.read(cx.app()).content());
  // These are references into the app's state. They are read while the rows are built and are not
  // kept past this render.
  const std::optional<std::string>& active_id = workspace.active_gallery_id;
  const std::vector<std::string>& open_ids = workspace.open_tab_ids;
  const std::optional<std::string>& pending = pending_delete_id;
  // The time is read once, so that every row judges expiry against the same moment.
  const std::uint64_t now = unix_seconds(cx.app().clock());

  // On a short window the list gives way (and scrolls) before the card
  // leaves the window.
  // "确认删除" stays clear of the list's bar.
  Div list = div()
                 .id("library-list")
                 .flex_col()
                 .gap(rem(0.25f))
                 .max_h(px(280))
                 .min_h(px(0))
                 .flex_shrink(1)
                 .overflow_y_scroll()
                 .pr(px(kScrollbarGutter));
  // The empty message tells apart a workspace with no galleries at all from a search that matched
  // none of them.
  if (listed.empty()) {
    list.child(div()
                   .id("library-empty")
                   .py(rem(1.25f))
                   .flex_row()
                   .justify_center()
                   .text_size(rem(0.75f))
                   .text_color(pal::kTextMuted)
                   .child(workspace.galleries.empty() ? "还没有画廊" : "没有匹配的画廊"));
  } else {
    // `n` is the position in the filtered list, not in `workspace.galleries`. Row element ids
    // therefore follow the current search results, and the same gallery can get a different id
    // when the query changes.
    for (std::size_t n = 0; n < listed.size(); ++n) {
      // The delete controls follow the delete action's own verdict. When it is not enabled, the
      // row gets no delete control at all, rather than a dimmed one.
      const bool can_delete = button_enabled(delete_verdict(listed[n]));
      list.child(render_library_row(n, *listed[n], active_id, open_ids, pending, can_delete, now, cx));
    }
  }

  // The card stacks the search field, the scrolling list and the full-width "new gallery" button,
  // in that order, inside a 320 px frame placed 10 px from the left.
  return views::popover_frame(320).left(px(10)).child(
      views::popover_card("library-popover")
          .child(view(search_input))
          .child(std::move(list))
          .child(views::dark_button("btn-lib-new", "+ 新建画廊", px(6), rem(0.5f), true,
                                    views::click_to<&StudioApp::on_click_new_gallery>(cx))
                     .w_full()
                     .flex_row()
                     .center()));
}

namespace {

// One row of the list, for the listed gallery at position n.
AnyElement render_library_row(std::size_t n, const model::Gallery& g, const std::optional<std::string>& active_id,
                              const std::vector<std::string>& open_ids, const std::optional<std::string>& pending,
                              bool can_delete, std::uint64_t now, Context<StudioApp>& cx) {
  // The ElementId takes a signed index, so the list position is converted once and reused for
  // every id in the row.
  const auto index = static_cast<std::int64_t>(n);
  // A group name unique to this row. The hidden delete prompt watches it, so that hovering
  // anywhere on the row reveals the prompt.
  const std::string group = "lib-item-" + std::to_string(n);
  // True only when an active gallery id exists and equals this gallery's id. With no active
  // gallery, no row is highlighted.
  const bool is_active = active_id && *active_id == g.id;
  // A linear search of the open tab ids. The row gets the "已打开" mark when the id is found.
  const bool is_open = std::find(open_ids.begin(), open_ids.end(), g.id) != open_ids.end();
  // Only the row whose id equals the pending delete id shows the confirm button. At most one row
  // is in that state at a time.
  const bool delete_pending = pending && *pending == g.id;
  const RowStatus status_text = row_status(g, now);

  // The click handler captures the gallery id by value, not the row position. A click therefore
  // reaches `on_click_library_item` with the id of the gallery that was drawn, even if the list
  // changes before the handler runs.
  Div row = div()
                .id(ElementId("lib-item", index))
                .group(group)
                .py(px(7))
                .px(px(9))
                .rounded(7)
                .border(1)
                .flex_row()
                .items_center()
                .justify_between()
                .gap(rem(0.5f))
                .cursor_pointer()
                .on_click(cx.listener([id = g.id](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
                  me.on_click_library_item(id, e, w, c);
                }));
  // Both branches keep the 1 px border and change only its colour, so active and inactive rows
  // have the same size. Only inactive rows get the hover look.
  if (is_active) {
    row.bg(pal::kAccentTint).border_color(pal::kAccent);
  } else {
    row.bg(pal::kLibraryRow).border_color(pal::kTransparent).hover(looks::row_hover);
  }

  // `flex_1` together with `min_w(0)` lets this text column shrink below the width of its content.
  // This is what allows `truncate` to cut off a long title or subtitle instead of pushing the
  // right-hand controls out of the row.
  row.child(div()
                .flex_1()
                .min_w(px(0))
                .flex_col()
                .gap(px(2))
                .child(div()
                           .id(ElementId("lib-title", index))
                           .truncate()
                           .text_size(rem(0.75f))
                           .text_color(pal::kText)
                           .child(visibility_prefix(g.visibility) + g.title))
                .child(div()
                           .id(ElementId("lib-subtitle", index))
                           .truncate()
                           .text_size(rem(0.75f))
                           .text_color(status_text.color)
                           .child(std::to_string(g.items.size()) + " 张 · " + status_text.text)));

  // The right-hand group never shrinks, so the "已打开" mark and the delete controls stay whole while
  // the title column gives way.
  Div right = div().flex_row().items_center().gap(rem(0.25f)).flex_shrink_0();
  // The open mark is hidden while this row waits for delete confirmation. In that state the
  // confirm button stands alone at the right.
  if (is_open && !delete_pending) {
    right.child(div().id(ElementId("lib-open", index)).text_size(rem(0.75f)).text_color(pal::kTextMuted).child("已打开"));
  }
  // Without permission to delete, the row ends here, with at most the open mark on its right.
  if (!can_delete) return std::move(row).child(std::move(right));
  // The first of the two delete steps. "删" is drawn fully transparent and only shown through the
  // row group's hover. Its handler receives the gallery id; the next render shows "确认删除" only when
  // the pending delete id equals this row's id.
  if (!delete_pending) {
    right.child(div()
                    .id(ElementId("lib-del-ask", index))
                    .py(px(2))
                    .px(px(6))
                    .rounded(5)
                    .text_size(rem(0.75f))
                    .text_color(pal::kTextMuted)
                    .opacity(0)
                    .group_hover(group, looks::reveal_on_group_hover)
                    .cursor_pointer()
                    .hover(looks::danger_tint_hover)
                    .on_click(cx.listener([id = g.id](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
                      // Without this, the same click would also reach the row's own handler and
                      // open the gallery.
                      w.stop_propagation();
                      me.on_click_library_delete_ask(id, e, w, c);
                    }))
                    .child("删"));
  } else {
    right.child(div()
                    .id(ElementId("lib-del-confirm", index))
                    .py(px(2))
                    .px(px(7))
                    .rounded(5)
                    .bg(pal::kDangerTint)
                    .text_size(rem(0.75f))
                    .text_color(pal::kDangerText)
                    .cursor_pointer()
                    .on_click(cx.listener([id = g.id](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
                      // This keeps the confirming click from also opening the gallery through the
                      // row's handler.
                      w.stop_propagation();
                      me.on_click_library_delete_confirm(id, e, w, c);
                    }))
                    .child("确认删除"));
  }
  return std::move(row).child(std::move(right));
}

}  // namespace

}  // namespace tovani::app
