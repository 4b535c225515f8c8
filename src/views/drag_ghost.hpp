#pragma once
// What follows the pointer while a photo is dragged (the payload itself,
// DraggedPhoto, is in app/studio_app.hpp).
#include <string>

#include "ui/ui.hpp"

namespace tovani::app {

// The chip with the dragged photo's name, drawn so that its top-left corner
// lies 12 pixels right of and below the pointer.
struct DragPhotoGhost {
  std::string label;
  ui::Point offset;  // where inside the dragged element the pointer grabbed it

  static ui::Entity<DragPhotoGhost> create(std::string label, ui::Point offset, ui::App& app);
  ui::AnyElement render(ui::Window& window, ui::Context<DragPhotoGhost>& cx);
};

// The ghost view a drag source hands to the toolkit when a photo drag starts.
ui::AnyView photo_drag_ghost(std::string label, ui::Point offset, ui::App& app);

}  // namespace tovani::app
