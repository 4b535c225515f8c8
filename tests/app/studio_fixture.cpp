/*
 * Implements the studio test fixture: an in-memory token store, helpers that read and write the
 * workspace file, and start and close steps that build and drop the StudioApp in a headless
 * window. The workspace file can be written either as raw bytes or through WorkspaceStore. Tests
 * set up files and tokens before start(), because the studio reads them while it is being built.
 * After that, act and emit_input drive the studio and run its queued work.
 */
#include "studio_fixture.hpp"

#include <fstream>
#include <sstream>

#include "store/workspace_store.hpp"

namespace tovani::app::testing {


Result<std::optional<std::string>> MemoryTokenStore::load() {
  // With broken set, each of load, save and remove fails with the same keychain error before it
  // touches token.
  if (broken) return fail(CoreError::Keychain{"no keyring"});
  return token;
}

Result<void> MemoryTokenStore::save(std::string_view value) {
  if (broken) return fail(CoreError::Keychain{"no keyring"});
  token = std::string(value);
  return {};
}

Result<void> MemoryTokenStore::remove() {
  if (broken) return fail(CoreError::Keychain{"no keyring"});
  token.reset();
  return {};
}

// The variables are set before any start(), so the studio places its data and cache folders inside
// this test's temp folder; the third argument 1 overwrites any existing value.
StudioTest::StudioTest() {
  ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
  ::setenv("XDG_CACHE_HOME", cache_home().c_str(), 1);
}

void StudioTest::write_workspace(std::string_view json) {
  std::filesystem::create_directories(workspace_file().parent_path());
  // trunc replaces whatever an earlier case wrote, and the text goes in byte for byte, so a file
  // that does not parse can be planted.
  std::ofstream out(workspace_file(), std::ios::binary | std::ios::trunc);
  out << json;
}

void StudioTest::write_workspace(const model::WorkspaceState& state) {
  std::filesystem::create_directories(workspace_file().parent_path());
  store::WorkspaceStore writer(workspace_file());
  ASSERT_TRUE(writer.save(state).has_value());
}

std::optional<model::WorkspaceState> StudioTest::saved_workspace() const {
  if (!std::filesystem::exists(workspace_file())) return std::nullopt;
  store::WorkspaceStore reader(workspace_file());
  auto loaded = reader.load_or_default();
  if (!loaded) return std::nullopt;
  return *loaded;
}

std::optional<std::string> StudioTest::workspace_bytes() const {
  std::ifstream in(workspace_file(), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void StudioTest::start() {
  StudioServices services;
  services.token_store = tokens;
  // Nothing leaves the machine: every host the studio may call goes to a
  // local port where nobody listens.
  for (const char* host : {"tovani.app", "api.cloudflare.com"}) {
    services.routing.routes.push_back({host, "127.0.0.1:9"});
  }
  window_ = &cx_.open_window({1280, 820}, [&](ui::Window& w, ui::App& a) {
    studio_ = StudioApp::create(w, a, services);
    return ui::any_view(studio_);
  });
  cx_.run_until_parked();
}

void StudioTest::close_studio() {
  // The strong handle is dropped before the window closes, so nothing in the fixture keeps the
  // studio alive and weak handles fail to upgrade afterwards.
  studio_ = {};
  app().close_window(window_);
  window_ = nullptr;
}

void StudioTest::emit_input(const StudioApp::Input& input, text_input::TextInputEvent::Kind kind, std::string text) {
  input.update(app(), [&](text_input::TextInput&, text_input::TextInput::Cx& c) {
    c.emit(text_input::TextInputEvent{kind, std::move(text)});
  });
  cx_.run_until_parked();
}

void StudioTest::set_photos(std::vector<scanner::PhotoRecord> list) {
  act([&](StudioApp& me, StudioApp::Cx&) { me.photos = std::move(list); });
}

scanner::PhotoRecord photo(std::string id, std::optional<std::filesystem::path> rendered,
                           std::optional<std::filesystem::path> raw) {
  scanner::PhotoRecord p;
  // name is copied from id before id is moved out; the other order would read a moved-from string.
  p.name = id;
  p.id = std::move(id);
  p.rendered_path = std::move(rendered);
  p.raw_path = std::move(raw);
  p.width = 300;
  p.height = 200;
  return p;
}

model::Gallery gallery(std::string id, std::string title, std::vector<std::string> items) {
  model::Gallery g;
  g.id = std::move(id);
  g.title = std::move(title);
  // The slug is built after g.id is set: id g1 gives s-g1.
  g.slug = "s-" + g.id;
  g.items = std::move(items);
  return g;
}

}  // namespace tovani::app::testing
