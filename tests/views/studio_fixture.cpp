/*
 * Out-of-line helpers of the studio test fixture. `open` points the data and cache folders at the
 * scratch directory, builds the window with an in-memory token store, renders it, then creates the
 * pointer simulator. Every other helper goes through `studio_`, `window_` or `sim_`, so `open`
 * must run first. `change` is how the state is set up: it edits the app inside an update, notifies
 * and runs to park, so the next query sees a fresh frame. The photo and gallery builders and
 * `show_galleries` all rely on it.
 */
#include "studio_fixture.hpp"

#include <cstdio>
#include <cstdlib>

#include "fixtures/pictures.hpp"
#include "ui/interactivity.hpp"

namespace tovani::app::testing {

void StudioFixture::open(std::optional<std::string> token) {
  // The workspace file and the preview cache live in the scratch folder;
  // the window never reaches the keyring or the network.
  ::setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (scratch_ / "cache").c_str(), 1);
  StudioServices services;
  services.token_store = std::make_shared<MemoryTokenStore>(std::move(token));
  services.routing.routes.push_back({"tovani.app", "127.0.0.1:1"});
  window_ = &cx_.open_window({1280, 820}, [&](ui::Window& w, ui::App& app) {
    studio_ = StudioApp::create(w, app, services);
    w.focus(studio_.read(app).focus_handle);
    return ui::any_view(studio_);
  });
  // Lets the first frame finish before the simulator starts asking for element centres.
  cx_.run_until_parked();
  sim_ = std::make_unique<ui_test::Simulator>(cx_, *window_);
}

void StudioFixture::change(const std::function<void(StudioApp&, StudioApp::Cx&)>& f) {
  studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& cx) {
    f(me, cx);
    // Notifying makes the view render again even when `f` only assigned fields directly.
    cx.notify();
  });
  cx_.run_until_parked();
}

std::vector<scanner::PhotoRecord> StudioFixture::make_photos(int count, bool previews_ready) {
  std::filesystem::create_directories(scratch_ / "photos");
  std::vector<scanner::PhotoRecord> photos;
  for (int i = 0; i < count; ++i) {
    scanner::PhotoRecord p;
    // The id is padded to 16 characters only for i below 100. For example, i=3 gives fifteen zeros
    // then "3", i=42 gives fourteen zeros then "42", and i=100 gives 17 characters.
    p.id = "00000000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    p.name = "photo-" + std::to_string(i);
    // The day cycles from 1 to 9, so i=9 gives day 01 again.
    p.taken_at = "2025-07-0" + std::to_string(1 + i % 9) + " 10:00:00";
    p.folder = "photos";
    p.camera = i % 2 == 0 ? "X100V" : "";
    p.exif = i % 3 == 0 ? "23mm · f/2 · 1/250s · ISO 160" : "";
    // Portrait cases are i = 1, 4, 7 and so on, at 400 x 600. All the others are 600 x 400.
    const bool portrait = i % 3 == 1;
    p.width = portrait ? 400 : 600;
    p.height = portrait ? 600 : 400;
    const std::filesystem::path file = scratch_ / "photos" / (p.name + ".jpg");
    // A file left by an earlier call with the same name is reused, not rewritten.
    if (!std::filesystem::exists(file)) fixtures::write_jpeg(file, static_cast<int>(p.width), static_cast<int>(p.height));
    p.rendered_path = file;
    photos.push_back(p);
  }
  change([&](StudioApp& me, StudioApp::Cx&) {
    for (const auto& p : photos) {
      if (previews_ready) {
        // Both preview sizes point at the full-size JPEG itself.
        me.small_previews[p.id] = *p.rendered_path;
        me.large_previews[p.id] = *p.rendered_path;
      } else {
        // Held pending: a render that asks for the preview would otherwise
        // start a real generation, which the test dispatcher runs to the end.
        me.small_pending.insert(p.id);
        me.large_pending.insert(p.id);
      }
    }
  });
  return photos;
}

std::vector<scanner::PhotoRecord> StudioFixture::library_records(int count, bool with_files) {
  if (with_files) std::filesystem::create_directories(scratch_ / "library");
  std::vector<scanner::PhotoRecord> list;
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    scanner::PhotoRecord p;
    char id[17];
    // This gives 16 hex digits plus the NUL, so the buffer holds exactly 17 bytes; for example,
    // i=255 gives "00000000000000ff".
    std::snprintf(id, sizeof id, "%016x", i);
    p.id = id;
    p.name = "photo-" + std::to_string(i);
    const bool upright = i % 3 == 1;
    p.width = upright ? 400 : 600;
    p.height = upright ? 600 : 400;
    if (with_files) {
      p.rendered_path = scratch_ / "library" / (p.name + ".jpg");
      // Each file is a tenth of the record's size: 60 x 40, or 40 x 60 when upright.
      fixtures::write_jpeg(*p.rendered_path, static_cast<int>(p.width / 10), static_cast<int>(p.height / 10));
    }
    list.push_back(std::move(p));
  }
  return list;
}

model::Gallery StudioFixture::make_gallery(std::string id, std::string title, std::vector<std::string> items) {
  model::Gallery g;
  g.id = std::move(id);
  g.slug = "slug-" + g.id;
  g.title = std::move(title);
  g.items = std::move(items);
  return g;
}

void StudioFixture::show_galleries(std::vector<model::Gallery> galleries, std::vector<std::string> tabs,
                                   std::optional<std::string> active) {
  change([&](StudioApp& me, StudioApp::Cx& cx) {
    me.workspace.galleries = std::move(galleries);
    me.workspace.open_tab_ids = std::move(tabs);
    // Clearing the active id first means only `open_gallery` can set it. With no `active`, no
    // gallery is open.
    me.workspace.active_gallery_id.reset();
    if (active) me.open_gallery(*active, cx);
  });
}

std::string StudioFixture::shown_text(const StudioApp::Input& input) {
  const auto& line = input.read(cx_.app()).last_layout();
  // Before the input has laid out a line, this gives an empty string.
  return line ? line->text() : std::string();
}

ui::Node& StudioFixture::node(const ui::ElementId& id) {
  ui::Node* n = window_->find(id);
  // A missing element records a non-fatal failure and returns one shared static node, so chained
  // reads still compile and run. Writes to that node persist across calls.
  if (!n) {
    ADD_FAILURE() << "no element " << id.key();
    static ui::Node empty;
    return empty;
  }
  return *n;
}

std::string StudioFixture::text_of(const ui::ElementId& id) { return ui_test::element_text(node(id)); }

ui::Color StudioFixture::background(const ui::ElementId& id) {
  return node(id).style.background.value_or(ui::transparent_black());
}

ui::Color StudioFixture::text_color(const ui::ElementId& id) { return node(id).text_style.color; }

bool StudioFixture::disabled_look(const ui::ElementId& id) {
  ui::Node& n = node(id);
  const bool clickable = n.interactivity && !n.interactivity->click.empty();
  const bool hover = n.interactivity && static_cast<bool>(n.interactivity->hover_look);
  // The disabled look means an opacity of about 0.42, together with no click handler, no hover
  // look and no pointing-hand cursor.
  return n.style.opacity > 0.41f && n.style.opacity < 0.43f && !clickable && !hover &&
         n.cursor != ui::Cursor::PointingHand;
}

void StudioFixture::save_png(const std::string& name) {
  const std::filesystem::path dir = TOVANI_VIEWS_ARTIFACTS;
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(ui_test::save_frame_png(*window_, (dir / (name + ".png")).string()));
}

}  // namespace tovani::app::testing
