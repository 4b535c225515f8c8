#include "views/drag_ghost.hpp"

#include <utility>

#include "views/palette.hpp"

namespace tovani::app {

using namespace tovani::ui;
namespace pal = views::palette;

Entity<DragPhotoGhost> DragPhotoGhost::create(std::string label, Point offset, App& app) {
  return app.new_entity<DragPhotoGhost>([&](Context<DragPhotoGhost>&) {
    return DragPhotoGhost{std::move(label), offset};
  });
}

AnyElement DragPhotoGhost::render(Window&, Context<DragPhotoGhost>&) {
  // The toolkit places the ghost's origin at the pointer minus the grab
  // offset; padding by the offset plus 12 puts the chip beside the pointer.
  return div()
      .id("drag-ghost")
      .pl(px(offset.x + 12))
      .pt(px(offset.y + 12))
      .flex_row()
      .items_start()
      .child(div()
                 .id("drag-ghost-chip")
                 .py(rem(0.25f))
                 .px(rem(0.75f))
                 .rounded(rem(0.375f).value)
                 .bg(pal::kButton)
                 .border(1)
                 .border_color(pal::kAccent)
                 .text_color(pal::kText)
                 .text_size(rem(0.75f))
                 .whitespace_nowrap()
                 .shadow({{{0, 4}, 6, -1, with_alpha(black(), 0.1f)}, {{0, 2}, 4, -2, with_alpha(black(), 0.1f)}})
                 .child(label));
}

AnyView photo_drag_ghost(std::string label, Point offset, App& app) {
  return any_view(DragPhotoGhost::create(std::move(label), offset, app));
}

}  // namespace tovani::app
