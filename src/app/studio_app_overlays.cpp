// Overlays, the lightbox, photo drops and the root key handling.
// implemented separately
#include "app/studio_app.hpp"

namespace tovani::app {

void StudioApp::open_lightbox(std::vector<std::string>, std::size_t, ui::Window&, Cx&) {}
void StudioApp::step_lightbox(std::int64_t, Cx&) {}
void StudioApp::toggle_lightbox_photo(Cx&) {}
void StudioApp::on_key_down(const std::string&, ui::Window&, Cx&) {}
void StudioApp::on_root_key_down(const ui::KeyDownEvent&, ui::Window&, Cx&) {}

void StudioApp::on_click_toggle_publish(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_toggle_library(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_open_library_from_stage(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_dismiss_popovers(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_folder_select(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_open_settings(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_goto_settings(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_close_settings(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_folder_menu_backdrop(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_folder_option(const std::filesystem::path&, const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_all_folders(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_toggle_contact(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_expand_contact(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_hide_picked(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_show_picked(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_toggle_expiry_menu(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_library_delete_ask(const std::string&, const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_contact_cell(const std::string&, const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_open_lightbox(const std::vector<std::string>&, std::size_t, const ui::ClickEvent&,
                                       ui::Window&, Cx&) {}
void StudioApp::on_click_close_lightbox(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_lightbox_pick(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_lightbox_zoom(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_lightbox_fit(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_lightbox_unzoom(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_lightbox_next(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_lightbox_prev(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_inside_card(const ui::ClickEvent&, ui::Window&, Cx&) {}

void StudioApp::on_drop_photo_on_tab(const std::string&, const DraggedPhoto&, ui::Window&, Cx&) {}
void StudioApp::on_drop_photo_on_stage_photo(std::size_t, const DraggedPhoto&, ui::Window&, Cx&) {}
void StudioApp::on_drop_photo_on_canvas(const DraggedPhoto&, ui::Window&, Cx&) {}
void StudioApp::on_drop_photo_on_empty_zone(const DraggedPhoto&, ui::Window&, Cx&) {}

}  // namespace tovani::app
