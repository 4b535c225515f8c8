// Overlays, the lightbox, photo drops and the root key handling.
//
// None of this is saved: popovers, menus, the settings card, the armed
// confirmations and the lightbox start closed at every launch. Popovers and
// the folder menu open only through the overlay reset, so opening one closes
// the others.
#include <algorithm>
#include <string>
#include <utility>

#include "app/message_text.hpp"
#include "app/studio_app.hpp"

namespace tovani::app {

namespace {

bool any_menu_open(const StudioApp& me) {
  return me.open_popover != OpenPopover::None || me.folder_menu_open || me.expiry_menu_open;
}

}  // namespace

// -------------------------------------------------------------- lightbox

void StudioApp::open_lightbox(LightboxPhotos photo_ids, std::size_t start, ui::Window& window, Cx& cx) {
  if (photo_ids.empty()) return;
  // The lightbox takes the keys: no text input keeps them.
  window.blur();
  const std::size_t index = std::min(start, photo_ids.size() - 1);
  lightbox = LightboxState{std::move(photo_ids), index, false};
  cx.notify();
}

void StudioApp::step_lightbox(std::int64_t step, Cx& cx) {
  if (!lightbox || lightbox->photo_ids.empty()) return;
  const auto count = static_cast<std::int64_t>(lightbox->photo_ids.size());
  const auto current = static_cast<std::int64_t>(std::min(lightbox->index, lightbox->photo_ids.size() - 1));
  // One step back from the first photo gives the last.
  const std::int64_t next = ((current + step % count) % count + count) % count;
  lightbox->index = static_cast<std::size_t>(next);
  lightbox->zoomed = false;
  cx.notify();
}

void StudioApp::toggle_lightbox_photo(Cx& cx) {
  if (!lightbox || lightbox->index >= lightbox->photo_ids.size()) return;
  const std::string photo_id = lightbox->photo_ids[lightbox->index];
  model::Gallery* gallery = active_gallery();
  // Unlike the contact sheet's add, the lightbox stays quiet without a gallery.
  if (gallery == nullptr) return;
  if (const std::optional<std::size_t> position = active_item_of(photo_id)) {
    edit_gallery(*gallery, [&](model::Gallery& edited) {
      edited.items.erase(edited.items.begin() + static_cast<std::ptrdiff_t>(*position));
    });
    const std::string title = gallery->title;
    save_and_report(fill_text("已从「{}」移出", {title}), cx);
    return;
  }
  edit_gallery(*gallery, [&](model::Gallery& edited) { edited.items.push_back(photo_id); });
  const std::string title = gallery->title;
  const std::string count = std::to_string(gallery->items.size());
  save_and_report(fill_text("已加入「{}」第 {} 位", {title, count}), cx);
}

// ------------------------------------------------------------------ keys

void StudioApp::on_root_key_down(const ui::KeyDownEvent& event, ui::Window& window, Cx& cx) {
  on_key_down(event.keystroke.key, window, cx);
}

void StudioApp::on_key_down(const std::string& key, ui::Window& window, Cx& cx) {
  // Escape closes one layer per press, even from inside a text input.
  if (key == "escape") {
    if (lightbox) {
      lightbox.reset();
    } else if (settings_open) {
      settings_open = false;
    } else if (any_menu_open(*this)) {
      reset_overlays();
    } else {
      return;
    }
    cx.notify();
    return;
  }
  // Every other key belongs to a focused text input ("a" is a letter there).
  if (any_input_focused(window, cx.app())) return;

  if (lightbox) {
    if (key == "a") {
      toggle_lightbox_photo(cx);
    } else if (key == "left") {
      step_lightbox(-1, cx);
    } else if (key == "right") {
      step_lightbox(1, cx);
    } else if (key == "space") {
      lightbox.reset();
      cx.notify();
    }
    return;
  }

  if (settings_open || any_menu_open(*this)) return;
  if (key == "tab") {
    contact_hidden = !contact_hidden;
    cx.notify();
    return;
  }
  if (contact_hidden) return;
  // The sheet's kept list, not a copy of its photos: a key press costs the
  // same whatever the library holds.
  const std::vector<std::size_t>& visible = *contact_sheet_list().positions;
  if (visible.empty()) return;
  std::size_t current = 0;
  if (selected_photo) current = contact_sheet_index(*selected_photo).value_or(0);
  const std::size_t last = visible.size() - 1;

  // Steps of 3 follow the contact sheet's three columns.
  std::optional<std::size_t> target;
  if (key == "up") {
    target = current < 3 ? 0 : current - 3;
  } else if (key == "down") {
    target = std::min(current + 3, last);
  } else if (key == "left") {
    target = current == 0 ? 0 : current - 1;
  } else if (key == "right") {
    target = std::min(current + 1, last);
  } else if (key == "space") {
    open_lightbox(LightboxPhotos(photos, contact_sheet_list().positions), current, window, cx);
    return;
  } else if (key == "a" || key == "enter") {
    const std::string photo_id = photos[visible[current]].id;
    add_to_gallery(photo_id, cx);
    return;
  }
  if (!target) return;
  selected_photo = photos[visible[*target]].id;
  ++selection_key_moves;
  selected_by_keys = true;
  cx.notify();
}

// ---------------------------------------------------------------- clicks

void StudioApp::on_click_toggle_publish(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  const bool was_open = open_popover == OpenPopover::Publish;
  reset_overlays();
  open_popover = was_open ? OpenPopover::None : OpenPopover::Publish;
  cx.notify();
}

void StudioApp::on_click_toggle_library(const ui::ClickEvent&, ui::Window& window, Cx& cx) {
  const bool was_open = open_popover == OpenPopover::Library;
  reset_overlays();
  if (was_open) {
    open_popover = OpenPopover::None;
  } else {
    // From the title bar the library always starts with an empty search.
    open_popover = OpenPopover::Library;
    clear_input(search_input, cx);
    search_input.read(cx.app()).focus_handle().focus(window);
  }
  cx.notify();
}

void StudioApp::on_click_open_library_from_stage(const ui::ClickEvent&, ui::Window& window, Cx& cx) {
  window.stop_propagation();
  reset_overlays();
  open_popover = OpenPopover::Library;
  search_input.read(cx.app()).focus_handle().focus(window);
  cx.notify();
}

void StudioApp::on_click_dismiss_popovers(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  reset_overlays();
  cx.notify();
}

void StudioApp::on_click_folder_select(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  const bool was_open = folder_menu_open;
  reset_overlays();
  folder_menu_open = !was_open;
  cx.notify();
}

void StudioApp::on_click_open_settings(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  reset_overlays();
  settings_open = true;
  // The card shows the cache's size: measure it afresh, with what may have
  // changed behind the studio's back.
  refresh_cache_usage(cx, CacheMeasure::Listing);
  cx.notify();
}

void StudioApp::on_click_goto_settings(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  reset_overlays();
  settings_open = true;
  cx.notify();
}

void StudioApp::on_click_close_settings(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  settings_open = false;
  cx.notify();
}

void StudioApp::on_click_folder_menu_backdrop(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  folder_menu_open = false;
  cx.notify();
}

void StudioApp::on_click_folder_option(const std::filesystem::path& folder, const ui::ClickEvent&, ui::Window&,
                                       Cx& cx) {
  folder_filter = folder;
  folder_menu_open = false;
  cx.notify();
}

void StudioApp::on_click_all_folders(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  folder_filter.reset();
  folder_menu_open = false;
  cx.notify();
}

void StudioApp::on_click_toggle_contact(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  contact_hidden = !contact_hidden;
  folder_menu_open = false;
  cx.notify();
}

void StudioApp::on_click_expand_contact(const ui::ClickEvent&, ui::Window& window, Cx& cx) {
  window.stop_propagation();
  contact_hidden = false;
  cx.notify();
}

void StudioApp::on_click_hide_picked(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  hide_picked = !hide_picked;
  cx.notify();
}

void StudioApp::on_click_show_picked(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  hide_picked = false;
  cx.notify();
}

void StudioApp::on_click_toggle_expiry_menu(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  expiry_menu_open = !expiry_menu_open;
  cx.notify();
}

void StudioApp::on_click_library_delete_ask(const std::string& gallery_id, const ui::ClickEvent&, ui::Window& window,
                                            Cx& cx) {
  window.stop_propagation();
  pending_delete_id = gallery_id;
  cx.notify();
}

void StudioApp::on_click_contact_cell(const std::string& photo_id, const ui::ClickEvent& event, ui::Window&, Cx& cx) {
  selected_photo = photo_id;
  selected_by_keys = false;
  if (event.click_count >= 2) toggle_in_gallery(photo_id, cx);
  cx.notify();
}

void StudioApp::on_click_open_lightbox(LightboxPhotos photo_ids, std::size_t index, const ui::ClickEvent&,
                                       ui::Window& window, Cx& cx) {
  window.stop_propagation();
  open_lightbox(std::move(photo_ids), index, window, cx);
}

void StudioApp::on_click_close_lightbox(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  lightbox.reset();
  cx.notify();
}

void StudioApp::on_click_lightbox_pick(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  toggle_lightbox_photo(cx);
  cx.notify();
}

void StudioApp::on_click_lightbox_zoom(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  if (lightbox) lightbox->zoomed = !lightbox->zoomed;
  cx.notify();
}

void StudioApp::on_click_lightbox_fit(const ui::ClickEvent&, ui::Window& window, Cx& cx) {
  window.stop_propagation();
  if (lightbox) lightbox->zoomed = true;
  cx.notify();
}

void StudioApp::on_click_lightbox_unzoom(const ui::ClickEvent&, ui::Window& window, Cx& cx) {
  window.stop_propagation();
  if (lightbox) lightbox->zoomed = false;
  cx.notify();
}

void StudioApp::on_click_lightbox_next(const ui::ClickEvent&, ui::Window& window, Cx& cx) {
  window.stop_propagation();
  step_lightbox(1, cx);
}

void StudioApp::on_click_lightbox_prev(const ui::ClickEvent&, ui::Window& window, Cx& cx) {
  window.stop_propagation();
  step_lightbox(-1, cx);
}

void StudioApp::on_click_inside_card(const ui::ClickEvent&, ui::Window& window, Cx&) {
  // A press inside a card must not reach the backdrop that closes it.
  window.stop_propagation();
}

// ----------------------------------------------------------------- drops

void StudioApp::on_drop_photo_on_tab(const std::string& gallery_id, const DraggedPhoto& photo, ui::Window&, Cx& cx) {
  if (workspace.active_gallery_id && *workspace.active_gallery_id == gallery_id) return;
  drop_on_gallery_tab(photo.photo_id, gallery_id, cx);
}

void StudioApp::on_drop_photo_on_stage_photo(std::size_t item_position, const DraggedPhoto& photo, ui::Window&,
                                             Cx& cx) {
  move_in_gallery(photo.photo_id, item_position, cx);
}

void StudioApp::on_drop_photo_on_canvas(const DraggedPhoto& photo, ui::Window&, Cx& cx) {
  // "To the end" counts the gallery's items, so items whose photo is no
  // longer scanned do not end up after the dropped one.
  const model::Gallery* gallery = active_gallery();
  const std::size_t end = gallery != nullptr ? gallery->items.size() : 0;
  move_in_gallery(photo.photo_id, end, cx);
}

void StudioApp::on_drop_photo_on_empty_zone(const DraggedPhoto& photo, ui::Window&, Cx& cx) {
  move_in_gallery(photo.photo_id, 0, cx);
}

}  // namespace tovani::app
