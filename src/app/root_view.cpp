// The root view of the studio window.
// implemented separately (the views replace this minimal root)
#include "app/studio_app.hpp"

namespace tovani::app {

ui::AnyElement StudioApp::render(ui::Window&, Cx& cx) {
  return ui::div()
      .id("studio-root")
      .relative()
      .flex_col()
      .size_full()
      .bg(ui::rgb(0x0d0d0f))
      .track_focus(focus_handle)
      .on_key_down(cx.listener([](StudioApp& me, const ui::KeyDownEvent& event, ui::Window& window, Cx& inner) {
        me.on_root_key_down(event, window, inner);
      }));
}

}  // namespace tovani::app
