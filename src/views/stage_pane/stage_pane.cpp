// The stage: the active gallery on a paper canvas, its title and
// description as two centred inputs above its photos in justified rows.
// Photos are opened in the lightbox, reordered by dropping another photo on
// them, and removed; an empty gallery shows a drop zone, no gallery an
// invitation to open or create one. The stage also hosts the two popovers.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/studio_app.hpp"
#include "layout/justified_rows.hpp"
#include "views/drag_ghost.hpp"
#include "views/palette.hpp"
#include "views/view_text.hpp"
#include "views/widgets.hpp"

namespace tovani::app {

namespace {

using namespace tovani::ui;
namespace pal = views::palette;
namespace looks = views::looks;

constexpr float kRowGap = 16;

// The width of the gallery column: what the window leaves beside the
// contact sheet and inside the canvas padding, kept between 320 and 960.
float canvas_width(float window_width, bool contact_hidden) {
  const float width = window_width - (contact_hidden ? 0.0f : 360.0f) - 80.0f;
  return std::clamp(width, 320.0f, 960.0f);
}

AnyElement render_stage_tile(const StageItem& item, Size size, const StageLayout& stage, const PhotoList& photos,
                             Context<StudioApp>& cx);

}  // namespace

AnyElement StudioApp::render_stage_pane(Window& window, Context<StudioApp>& cx) {
  // Every frame draws the stage: it marks the frame for the preview queue
  // even when nothing in view asks for a preview, so what was asked before
  // and is no longer shown is dropped.
  current_view_pass();
  const float cw = canvas_width(window.viewport_size().width, contact_hidden);
  const model::Gallery* active = active_gallery();

  Div canvas = div()
                   .id("studio-canvas")
                   .size_full()
                   .overflow_y_scroll()
                   .scrollbar_colors(pal::kPaperBorder, pal::kStagePlaceholder)
                   .pt(px(44))
                   .pr(px(40))
                   .pb(px(64))
                   .pl(px(40))
                   .drag_over<DraggedPhoto>(looks::no_drop_highlight)
                   .on_click(views::click_to<&StudioApp::on_click_dismiss_popovers>(cx));

  if (!active) {
    canvas.child(div()
                     .id("stage-no-gallery")
                     .max_w(px(960))
                     .mx_auto()
                     .py(px(96))
                     .flex_col()
                     .items_center()
                     .gap(rem(0.75f))
                     .child(div().text_size(rem(0.875f)).text_color(pal::kStageText).child("当前没有打开的画廊"))
                     .child(div()
                                .flex_row()
                                .gap(rem(0.5f))
                                .mt(rem(0.5f))
                                .child(views::paper_outline_button(
                                           "btn-empty-open-lib", rem(0.5f), "从画廊库打开",
                                           views::stopping_click_to<&StudioApp::on_click_open_library_from_stage>(cx))
                                           .text_size(rem(0.75f)))
                                .child(div()
                                           .id("btn-empty-new-gal")
                                           .py(rem(0.5f))
                                           .px(rem(0.75f))
                                           .rounded(6)
                                           .bg(pal::kStageText)
                                           .text_size(rem(0.75f))
                                           .text_color(pal::kPaper)
                                           .cursor_pointer()
                                           .hover(looks::fade_hover)
                                           .on_click(views::click_to<&StudioApp::on_click_new_gallery>(cx))
                                           .child("+ 新建画廊"))));
  } else {
    // The rows are laid out once per change of width or items; only the
    // rows in view build their tiles.
    const StageLayout& stage = stage_layout(cw);
    const std::size_t count = stage.stage->size();

    canvas.on_drop<DraggedPhoto>(cx.listener([](StudioApp& me, const DraggedPhoto& d, Window& w,
                                                Context<StudioApp>& c) { me.on_drop_photo_on_canvas(d, w, c); }));

    Div column = div().id("stage-column").max_w(px(960)).w(px(cw)).mx_auto().flex_col();
    column.child(div()
                     .id("stage-header")
                     .max_w(px(560))
                     .w_full()
                     .mx_auto()
                     .mb(px(36))
                     .flex_col()
                     .items_center()
                     .gap(rem(0.25f))
                     .child(view(title_input))
                     .child(view(description_input)));

    if (count == 0) {
      Div zone = div()
                     .id("empty-dropzone")
                     .w_full()
                     .py(px(72))
                     .px(rem(1.5f))
                     .rounded(12)
                     .border(1)
                     .border_dashed()
                     .border_color(pal::kPaperBorder)
                     .flex_col()
                     .center()
                     .gap(rem(0.75f))
                     .text_size(rem(0.75f))
                     .text_color(pal::kStageTextMuted)
                     .drag_over<DraggedPhoto>(looks::drop_fill_highlight)
                     .on_drop<DraggedPhoto>(
                         cx.listener([](StudioApp& me, const DraggedPhoto& d, Window& w, Context<StudioApp>& c) {
                           me.on_drop_photo_on_empty_zone(d, w, c);
                         }));
      if (!contact_hidden) {
        zone.child("从左侧选片台拖入照片，或双击照片开始编排画廊");
      } else {
        zone.child("左侧选片台已收起")
            .child(views::paper_outline_button("btn-empty-expand-contact", rem(0.25f), "展开选片台",
                                               views::stopping_click_to<&StudioApp::on_click_expand_contact>(cx)));
      }
      column.child(std::move(zone));
    } else {
      column.child(virtual_list("stage-rows", stage.extents, [&](std::size_t r) {
        Div line = div().flex_row().gap(px(kRowGap));
        const layout::RowRange& row = stage.rows.rows[r];
        for (std::size_t i = row.begin; i < std::min(row.end, count); ++i) {
          line.child(
              render_stage_tile(stage_item(stage, i, cx), {stage.rows.widths[i], row.height}, stage, photos, cx));
        }
        return AnyElement(std::move(line));
      }));
    }
    canvas.child(std::move(column));
  }

  Div pane = div()
                 .id("stage-pane")
                 .relative()
                 .flex_1()
                 .h_full()
                 .min_w(px(0))
                 .bg(pal::kPaper)
                 .text_color(pal::kStageText)
                 .child(std::move(canvas));
  if (open_popover == OpenPopover::Library) pane.child(render_library_popover(window, cx));
  if (open_popover == OpenPopover::Publish) pane.child(render_publish_popover(window, cx));
  return pane;
}

namespace {

// The tile of the stage item at position n among the stage items, at its
// place's size.
AnyElement render_stage_tile(const StageItem& item, Size size, const StageLayout& stage, const PhotoList& photos,
                             Context<StudioApp>& cx) {
  const std::size_t position = item.index;
  // Drops and removes address the gallery's items, which differ from the
  // stage positions when some items name photos that are no longer scanned.
  const std::size_t item_position = item.item_position;
  const auto n = static_cast<std::int64_t>(position);
  const std::string group = "stage-" + std::to_string(position);

  Div tile = div()
                 .id(ElementId("stage-photo", n))
                 .group(group)
                 .relative()
                 .w(px(size.width))
                 .h(px(size.height))
                 .flex_shrink_0()
                 .rounded(2)
                 .drag_over<DraggedPhoto>(looks::drop_edge_highlight)
                 .on_drop<DraggedPhoto>(cx.listener(
                     [item_position](StudioApp& me, const DraggedPhoto& d, Window& w, Context<StudioApp>& c) {
                       me.on_drop_photo_on_stage_photo(item_position, d, w, c);
                     }));

  if (item.missing) {
    // A photo whose file is not on the disk (or not readable now): nothing
    // to open or drag, only to remove.
    tile.child(div()
                   .id(ElementId("stage-missing", n))
                   .size_full()
                   .rounded(2)
                   .bg(pal::kStageCanvas)
                   .border(1)
                   .border_dashed()
                   .border_color(pal::kStagePlaceholder)
                   .flex_col()
                   .center()
                   .gap(rem(0.25f))
                   .px(rem(0.5f))
                   .text_size(rem(0.75f))
                   .text_color(pal::kStageTextMuted)
                   .child(div().max_w(percent(100)).truncate().child("照片不在磁盘上")));
  } else {
    tile.cursor_grab()
        .on_drag<DraggedPhoto>(DraggedPhoto{item.photo.id},
                               [name = item.photo.name](const DraggedPhoto&, Point offset, Window&, App& app) {
                                 return photo_drag_ghost(name, offset, app);
                               })
        // Every tile shares the one list of stage tiles, and so does the
        // lightbox it opens: a click copies no id (unless placeholders
        // must be left out of what the lightbox steps through).
        .on_click(cx.listener([photos, stage = stage.stage, position](StudioApp& me, const ClickEvent& e, Window& w,
                                                                      Context<StudioApp>& c) {
          w.stop_propagation();
          me.on_click_open_lightbox(stage_lightbox_photos(photos, stage), photos_before(*stage, position), e, w, c);
        }));
    if (item.preview) {
      tile.child(img(item.preview->string()).id(ElementId("stage-image", n)).size_full().rounded(2).cover());
    } else {
      tile.child(div()
                     .id(ElementId("stage-name-box", n))
                     .size_full()
                     .bg(pal::kStageCanvas)
                     .flex_row()
                     .center()
                     .text_size(rem(0.75f))
                     .text_color(pal::kTextMuted)
                     .child(div().max_w(percent(100)).truncate().child(item.photo.name)));
    }
  }

  tile.child(div()
                 .id(ElementId("stage-overlay", n))
                 .absolute()
                 .top(px(8))
                 .left(px(8))
                 .right(px(8))
                 .flex_row()
                 .justify_between()
                 .opacity(0)
                 .group_hover(group, looks::reveal_on_group_hover)
                 .child(div()
                            .id(ElementId("stage-label", n))
                            .py(px(2))
                            .px(px(7))
                            .rounded(999)
                            .bg(pal::kOverPhoto)
                            .text_size(rem(0.75f))
                            .text_color(pal::kText)
                            .child(views::two_digit_number(position + 1)))
                 .child(div()
                            .id(ElementId("stage-remove", n))
                            .w(px(22))
                            .h(px(22))
                            .rounded_full()
                            .bg(pal::kOverPhoto)
                            .flex_row()
                            .center()
                            .text_size(rem(0.75f))
                            .text_color(pal::kText)
                            .cursor_pointer()
                            .hover(looks::danger_fill_hover)
                            .on_click(cx.listener(
                                [item_position](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
                                  w.stop_propagation();
                                  me.on_click_remove_from_gallery(item_position, e, w, c);
                                }))
                            .child("×")));
  return tile;
}

}  // namespace

}  // namespace tovani::app
