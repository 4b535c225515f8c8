// The contact sheet: the scanned photos of all folders (or of the chosen
// folder) as a three-column grid of cells from which photos are picked for
// the active gallery, selected, opened in the lightbox and dragged.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

constexpr int kSheetColumns = 3;

// A small round tool laid over a cell, shown while the pointer is over it.
Div cell_tool(ElementId id, const std::string& group) {
  return div()
      .id(std::move(id))
      .absolute()
      .w(px(22))
      .h(px(22))
      .rounded_full()
      .bg(pal::kOverPhoto)
      .border(1)
      .border_color(pal::kButtonBorder)
      .flex_row()
      .center()
      .text_color(pal::kText)
      .text_size(rem(0.75f))
      .cursor_pointer()
      .opacity(0)
      .group_hover(group, looks::reveal_on_group_hover);
}

Div empty_sheet_button(ElementId id, std::string label) {
  return div()
      .id(std::move(id))
      .py(rem(0.25f))
      .px(rem(0.75f))
      .rounded(6)
      .bg(pal::kButton)
      .border(1)
      .border_color(pal::kButtonBorder)
      .text_color(pal::kText)
      .cursor_pointer()
      .hover(looks::dark_button_hover)
      .child(std::move(label));
}

// What every cell of one render reads besides its own photo: the active
// gallery's membership, the selection, the failed thumbnails and the
// visible photos, one of each for the whole sheet.
struct SheetContext {
  const ActiveGalleryPhotos& gallery;  // the active gallery's marks
  const std::optional<std::string>& selected;
  const std::unordered_set<std::string>& failed;
  const PhotoList& photos;
  const std::shared_ptr<const std::vector<std::size_t>>& visible;  // positions in `photos`
};

AnyElement render_contact_cell(const ContactItem& item, const SheetContext& sheet, Context<StudioApp>& cx);

}  // namespace

AnyElement StudioApp::render_contact_pane(Window&, Context<StudioApp>& cx) {
  const ContactSheetList& list = contact_sheet_list();

  Div pane = div()
                 .id("contact-pane")
                 .w(px(360))
                 .h_full()
                 .flex_shrink_0()
                 .bg(pal::kContactPane)
                 .border_r(1)
                 .border_color(pal::kDivider)
                 .overflow_y_scroll()
                 .p(px(12));

  if (list.positions->empty()) {
    const bool no_folders = workspace.folders.empty();
    const bool all_picked = hide_picked && list.base_count > 0;
    Div message = div()
                      .id("contact-empty")
                      .w_full()
                      .py(px(56))
                      .px(rem(0.75f))
                      .flex_col()
                      .items_center()
                      .gap(rem(0.75f))
                      .text_size(rem(0.75f))
                      .text_color(pal::kTextMuted)
                      .child(no_folders                     ? "尚未添加本地照片目录"
                             : all_picked                   ? "当前目录的照片均已选入右侧画廊"
                             : awaiting_scan(folder_filter) ? "正在扫描目录…"
                                                            : "该目录暂无照片");
    if (no_folders) {
      message.child(empty_sheet_button("btn-contact-add-folder", "+ 添加目录")
                        .on_click(views::click_to<&StudioApp::on_click_add_folder>(cx)));
    }
    if (all_picked) {
      message.child(empty_sheet_button("btn-contact-show-picked", "显示已选")
                        .on_click(views::click_to<&StudioApp::on_click_show_picked>(cx)));
    }
    return std::move(pane).child(std::move(message));
  }

  // Only the rows in view are built; the toolkit keeps the rest's height.
  const SheetContext sheet{active_gallery_photos(), selected_photo, small_failed, photos, list.positions};
  const std::vector<std::size_t>& positions = *list.positions;
  Div grid = virtual_grid("contact-grid", positions.size(), kSheetColumns, 104, 10, 10, [&](std::size_t i) {
    return render_contact_cell(contact_item(photos[positions[i]], i, cx), sheet, cx);
  });
  // Each arrow-key move shows the selected cell, wherever the sheet was
  // scrolled; a click leaves the sheet where it is.
  if (selected_by_keys && selected_photo) {
    if (const std::optional<std::size_t> index = contact_sheet_index(*selected_photo)) {
      grid = bring_row_into_view(std::move(grid), *index / kSheetColumns,
                                 "key-move-" + std::to_string(selection_key_moves));
    }
  }
  return std::move(pane).child(std::move(grid));
}

namespace {

// One cell, for photo P at index n of the visible list.
AnyElement render_contact_cell(const ContactItem& item, const SheetContext& sheet, Context<StudioApp>& cx) {
  const scanner::PhotoRecord& photo = item.photo;
  const auto n = static_cast<std::int64_t>(item.index);
  const std::string group = "contact-" + std::to_string(item.index);

  const std::optional<std::size_t> position = sheet.gallery.first_item_of(sheet.photos, photo.id);
  const bool in_gallery = position.has_value();
  const bool is_selected = sheet.selected && *sheet.selected == photo.id;

  Div cell =
      div()
          .id(ElementId("contact-item", n))
          .group(group)
          .relative()
          .w_full()
          .h(px(104))
          .rounded(5)
          .bg(pal::kWindow)
          .border(1)
          .border_color(in_gallery    ? pal::kCellPickedOutline
                        : is_selected ? pal::kTextSecondary
                                      : pal::kTransparent)
          .p(px(4))
          .flex_row()
          .center()
          .cursor_grab()
          .hover(looks::cell_hover)
          .on_drag<DraggedPhoto>(DraggedPhoto{photo.id},
                                 [name = photo.name](const DraggedPhoto&, Point offset, Window&, App& app) {
                                   return photo_drag_ghost(name, offset, app);
                                 })
          .on_click(cx.listener([id = photo.id](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
            me.on_click_contact_cell(id, e, w, c);
          }));

  if (item.preview) {
    cell.child(img(item.preview->string()).id(ElementId("contact-image", n)).size_full().contain());
  } else {
    std::string status_line = "加载中";
    if (sheet.failed.contains(photo.id))
      status_line = (photo.raw_path && !photo.rendered_path) ? "RAW · 无预览" : "无预览";
    cell.child(div()
                   .id(ElementId("contact-placeholder", n))
                   .flex_col()
                   .items_center()
                   .gap(rem(0.25f))
                   .text_size(rem(0.75f))
                   .text_color(pal::kTextMuted)
                   .child(std::move(status_line))
                   .child(div().max_w(px(88)).truncate().child(photo.name)));
  }

  // A picked cell keeps its light outline; the keyboard's selection on it
  // is a ring 2 px outside it (insets count from inside the cell's 1 px
  // border), so the cursor never disappears.
  if (in_gallery && is_selected) {
    cell.child(div()
                   .id(ElementId("contact-ring", n))
                   .absolute()
                   .inset(px(-4))
                   .rounded(8)
                   .border(1)
                   .border_color(pal::kTextSecondary));
  }

  if (position) {
    cell.child(div()
                   .id(ElementId("contact-badge", n))
                   .absolute()
                   .top(px(6))
                   .left(px(6))
                   .py(px(1))
                   .px(px(6))
                   .rounded_full()
                   .bg(pal::kText)
                   .text_color(pal::kWindow)
                   .text_size(rem(0.75f))
                   .child(views::two_digit_number(*position + 1)));
  }

  cell.child(cell_tool(ElementId("contact-preview", n), group)
                 .bottom(px(6))
                 .left(px(6))
                 // Every cell shares the one list of visible photos, and so
                 // does the lightbox it opens: a click copies no id.
                 .on_click(cx.listener([photos = sheet.photos, visible = sheet.visible, index = item.index](
                                           StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
                   w.stop_propagation();
                   me.on_click_open_lightbox(LightboxPhotos(photos, visible), index, e, w, c);
                 }))
                 .child("⤢"));
  if (!in_gallery) {
    cell.child(cell_tool(ElementId("contact-add", n), group)
                   .right(px(6))
                   .bottom(px(6))
                   .hover(looks::invert_hover)
                   .on_click(cx.listener(
                       [id = photo.id](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
                         w.stop_propagation();
                         me.on_click_contact_add(id, e, w, c);
                       }))
                   .child("+"));
  } else {
    cell.child(cell_tool(ElementId("contact-remove", n), group)
                   .right(px(6))
                   .bottom(px(6))
                   .hover(looks::danger_outline_hover)
                   .on_click(cx.listener(
                       [p = *position](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
                         w.stop_propagation();
                         me.on_click_remove_from_gallery(p, e, w, c);
                       }))
                   .child("×"));
  }
  return cell;
}

}  // namespace

}  // namespace tovani::app
