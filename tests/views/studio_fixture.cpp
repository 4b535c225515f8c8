#include "studio_fixture.hpp"

#include <cstdlib>

#include "image_fixtures/image_fixtures.hpp"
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
  cx_.run_until_parked();
  sim_ = std::make_unique<ui_test::Simulator>(cx_, *window_);
}

void StudioFixture::change(const std::function<void(StudioApp&, StudioApp::Cx&)>& f) {
  studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& cx) {
    f(me, cx);
    cx.notify();
  });
  cx_.run_until_parked();
}

std::vector<scanner::PhotoRecord> StudioFixture::make_photos(int count, bool previews_ready) {
  std::filesystem::create_directories(scratch_ / "photos");
  std::vector<scanner::PhotoRecord> photos;
  for (int i = 0; i < count; ++i) {
    scanner::PhotoRecord p;
    p.id = "00000000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    p.name = "photo-" + std::to_string(i);
    p.taken_at = "2025-07-0" + std::to_string(1 + i % 9) + " 10:00:00";
    p.folder = "photos";
    p.camera = i % 2 == 0 ? "X100V" : "";
    p.exif = i % 3 == 0 ? "23mm · f/2 · 1/250s · ISO 160" : "";
    const bool portrait = i % 3 == 1;
    p.width = portrait ? 400 : 600;
    p.height = portrait ? 600 : 400;
    const std::filesystem::path file = scratch_ / "photos" / (p.name + ".jpg");
    if (!std::filesystem::exists(file)) fixtures::write_jpeg(file, static_cast<int>(p.width), static_cast<int>(p.height));
    p.rendered_path = file;
    photos.push_back(p);
  }
  if (previews_ready) {
    change([&](StudioApp& me, StudioApp::Cx&) {
      for (const auto& p : photos) {
        me.small_previews[p.id] = *p.rendered_path;
        me.large_previews[p.id] = *p.rendered_path;
      }
    });
  }
  return photos;
}

model::Gallery StudioFixture::make_gallery(std::string id, std::string title, std::vector<std::string> items) {
  model::Gallery g;
  g.id = std::move(id);
  g.slug = "slug-" + g.id;
  g.title = std::move(title);
  g.items = std::move(items);
  return g;
}

bool StudioFixture::overlay_actions_built() {
  bool built = false;
  studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& cx) {
    const bool before = me.hide_picked;
    me.on_click_hide_picked(ui::ClickEvent{}, *window_, cx);
    built = me.hide_picked != before;
    me.hide_picked = before;
  });
  cx_.run_until_parked();
  return built;
}

bool StudioFixture::preview_lookup_built() {
  bool built = false;
  studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& cx) {
    me.small_previews["probe"] = scratch_ / "probe.jpg";
    built = me.preview_path("probe", false, cx).has_value();
    me.small_previews.erase("probe");
  });
  return built;
}

ui::Node& StudioFixture::node(const ui::ElementId& id) {
  ui::Node* n = window_->find(id);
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
  return n.style.opacity > 0.41f && n.style.opacity < 0.43f && !clickable && !hover &&
         n.cursor != ui::Cursor::PointingHand;
}

void StudioFixture::save_png(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::current_path() / "artifacts";
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(ui_test::save_frame_png(*window_, (dir / (name + ".png")).string()));
}

}  // namespace tovani::app::testing
