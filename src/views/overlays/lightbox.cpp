// The lightbox: one photo large over the whole window, fitted or at 1:1 in
// a scroll view, with the pick, zoom and close buttons above it, previous
// and next beside it, and the camera, exposure and position below.
#include <algorithm>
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

// Joins camera and exposure with " · " when both are present. When only one is present it is used
// alone, and when both are empty the result is an empty string.
std::string meta_line(const scanner::PhotoRecord& photo) {
  if (!photo.camera.empty() && !photo.exif.empty()) return photo.camera + " · " + photo.exif;
  return photo.camera.empty() ? photo.exif : photo.camera;
}

// The shared look of the top-bar buttons. Callers add colours, border, label and click handler.
Div top_button(ElementId id) {
  return div()
      .id(std::move(id))
      .py(rem(0.25f))
      .px(rem(0.5f))
      .rounded(6)
      .text_size(rem(0.75f))
      .cursor_pointer()
      .whitespace_nowrap();
}

// A 38 px round button positioned absolutely. Callers place it, and subtract half its height (19
// px) from the top margin to centre it at 50% height.
Div step_button(ElementId id, std::string label) {
  return div()
      .id(std::move(id))
      .absolute()
      .w(px(38))
      .h(px(38))
      .rounded_full()
      .bg(pal::kCard)
      .border(1)
      .border_color(pal::kButtonBorder)
      .flex_row()
      .center()
      .text_color(pal::kText)
      .cursor_pointer()
      .child(std::move(label));
}

// Stops a click inside the bars, so that it does not close the lightbox.
void stop_click(const ClickEvent&, Window& window, App&) { window.stop_propagation(); }

}  // namespace

// Draws nothing when there is no lightbox, when its index is past the end of the id list, or when
// the photo at that index is no longer found in the photo store.
AnyElement StudioApp::render_lightbox(Window&, Context<StudioApp>& cx) {
  if (!lightbox || lightbox->index >= lightbox->photo_ids.size()) return div();
  const std::string& shown_id = lightbox->photo_ids[lightbox->index];
  const scanner::PhotoRecord* found = photos.find(shown_id);
  if (!found) return div();
  // The rest of the render reads this copy of the record rather than the pointer returned by
  // `find`.
  const scanner::PhotoRecord photo = *found;
  const bool zoomed = lightbox->zoomed;
  const std::size_t count = lightbox->photo_ids.size();
  const std::size_t index = lightbox->index;

  const model::Gallery* active = active_gallery();
  // "Picked" means the photo is an item of the active gallery. With no active gallery it is always
  // false, and the pick button is not drawn.
  const bool picked = active && active_item_of(photo.id).has_value();

  // The large preview, else the thumbnail scaled up until the large one is ready.
  std::optional<std::filesystem::path> source = preview_path(photo.id, true, cx);
  // If no large preview path is available, the thumbnail is stretched instead. Only when both are
  // missing does the area show a message.
  if (!source) source = preview_path(photo.id, false, cx);

  Div buttons = div().flex_row().items_center().gap(rem(0.5f));
  // The pick button only makes sense when there is a gallery to add to or remove from. Its label
  // shows which of the two a click would do.
  if (active) {
    Div pick = top_button("btn-lb-pick")
                   .text_color(pal::kText)
                   .on_click(views::click_to<&StudioApp::on_click_lightbox_pick>(cx));
    if (picked) {
      pick.bg(pal::kButton).border(1).border_color(pal::kButtonBorder).child("移出画廊");
    } else {
      pick.bg(pal::kAccent).child("加入画廊");
    }
    buttons.child(std::move(pick));
  }
  Div zoom = top_button("btn-lb-zoom").border(1).on_click(views::click_to<&StudioApp::on_click_lightbox_zoom>(cx));
  // The zoom button names the state a click leads to: "适应" while at 1:1, "1:1" while fitted.
  if (zoomed) {
    zoom.bg(pal::kAccentTint).border_color(pal::kAccent).text_color(pal::kLink).child("适应");
  } else {
    zoom.bg(pal::kButton).border_color(pal::kButtonBorder).text_color(pal::kText).child("1:1");
  }
  buttons.child(std::move(zoom));
  buttons.child(top_button("btn-lb-close")
                    .bg(pal::kButton)
                    .border(1)
                    .border_color(pal::kButtonBorder)
                    .text_color(pal::kText)
                    .on_click(views::click_to<&StudioApp::on_click_close_lightbox>(cx))
                    .child("关闭"));

  Div area = div().id("lb-image-area").relative().flex_1().min_h(px(0)).py(px(16)).px(px(64)).flex_row().center();
  // With no image, the default text says a preview is being made. Once the large preview is
  // recorded as failed, the message becomes specific. A RAW file with no rendered copy gets the
  // embedded-preview message; anything else gets the cannot-decode message.
  if (!source) {
    std::string line = "正在生成预览…";
    if (large_failed.contains(photo.id)) {
      line = (photo.raw_path && !photo.rendered_path) ? "未能从此 RAW 文件提取内嵌预览" : "无法解码此照片";
    }
    area.child(div().id("lb-message").text_size(rem(0.75f)).text_color(pal::kTextMuted).child(std::move(line)));
  } else if (zoomed) {
    // The 1:1 box is the photo's recorded size, clamped per side. For example, 6000×4000 becomes
    // 2048×2048, 800×600 becomes 960×640, and an unknown size of 0×0 also becomes 960×640.
    // `contain` then keeps the aspect ratio inside that box, and the scroll view pans over it.
    const float box_w = std::clamp(static_cast<float>(photo.width), 960.0f, 2048.0f);
    const float box_h = std::clamp(static_cast<float>(photo.height), 640.0f, 2048.0f);
    area.child(div()
                   .id("lb-zoom-scroll")
                   .size_full()
                   .overflow_scroll()
                   .flex_row()
                   .center()
                   .on_click(views::stopping_click_to<&StudioApp::on_click_lightbox_unzoom>(cx))
                   .child(img(source->string()).id("lb-image").w(px(box_w)).h(px(box_h)).flex_shrink_0().contain()));
  } else {
    // The picture, not the wrap around it, goes to 1:1. Contained, it takes
    // clicks only where it is drawn, as the decoded image measures, so the
    // band beside a portrait photo reaches the backdrop, which closes; the
    // photo's recorded size plays no part and may be unknown.
    area.child(div()
                   .id("lb-fit-wrap")
                   .size_full()
                   .flex_row()
                   .center()
                   .child(img(source->string())
                              .id("lb-image")
                              .size_full()
                              .contain()
                              .on_click(views::stopping_click_to<&StudioApp::on_click_lightbox_fit>(cx))));
  }
  // The previous and next buttons appear only when there is more than one photo to step through.
  // They sit over the image area's 64 px side padding, centred vertically by the −19 px margin.
  if (count > 1) {
    area.child(step_button("btn-lb-prev", "‹")
                   .left(px(16))
                   .top(percent(50))
                   .mt(px(-19))
                   .on_click(views::stopping_click_to<&StudioApp::on_click_lightbox_prev>(cx)));
    area.child(step_button("btn-lb-next", "›")
                   .right(px(16))
                   .top(percent(50))
                   .mt(px(-19))
                   .on_click(views::stopping_click_to<&StudioApp::on_click_lightbox_next>(cx)));
  }

  // Clicks that reach the full-window overlay close the lightbox, and `occlude` keeps pointer
  // events from the window underneath. The top bar and footer stop their clicks, and the image and
  // step buttons stop theirs, so only the empty backdrop closes. The counter is one-based, so
  // index 0 of 12 reads "1 / 12".
  return div()
      .id("lightbox-overlay")
      .absolute()
      .inset(px(0))
      .bg(pal::kLightboxBackdrop)
      .occlude()
      .flex_col()
      .on_click(views::click_to<&StudioApp::on_click_close_lightbox>(cx))
      .child(div()
                 .id("lb-topbar")
                 .h(px(46))
                 .flex_shrink_0()
                 .px(px(18))
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .on_click(stop_click)
                 .child(div()
                            .id("lb-name")
                            .min_w(px(0))
                            .truncate()
                            .text_size(rem(0.75f))
                            .text_color(pal::kTextSecondary)
                            .child(photo.name))
                 .child(std::move(buttons)))
      .child(std::move(area))
      .child(div()
                 .id("lb-footer")
                 .h(px(42))
                 .flex_shrink_0()
                 .px(px(20))
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .text_size(rem(0.75f))
                 .text_color(pal::kTextMuted)
                 .on_click(stop_click)
                 .child(div().id("lb-meta").child(meta_line(photo)))
                 .child(div().id("lb-counter").child(std::to_string(index + 1) + " / " + std::to_string(count))));
}

}  // namespace tovani::app
