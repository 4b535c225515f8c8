/*
 * Supports the studio action tests. A FakeCloudflare is built once per program with the proxy
 * variables cleared, and a MemoryTokenStore counts its saves and removals. StudioTest::SetUp
 * resets the shared fake, points the XDG data and cache variables into the test's scratch folder,
 * and aligns the studio clock with the system clock. start then opens a window whose view renders
 * only the ten inputs. The workspace helpers read and write the JSON file under the scratch data
 * folder. fake_calls and served read back the fake's request log and stored script state.
 */
#include "studio_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "fixtures/pictures.hpp"
#include "store/workspace_store.hpp"

namespace tovani::app::testing {

namespace fs = std::filesystem;

tovani::testing::FakeCloudflare& fake_cloudflare() {
  // The function-local static is built on the first call only, so the unsetenv calls and the host
  // list take effect once for the whole test program. Later tests share this one instance and
  // depend on SetUp's reset.
  static std::unique_ptr<tovani::testing::FakeCloudflare> fake = [] {
    // The machine's proxy settings must not reroute the requests.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    // Every host a test reaches is listed here; the two bound domains, the zoneless domain and the
    // update host are all answered by this same instance.
    return std::make_unique<tovani::testing::FakeCloudflare>(std::vector<std::string>{
        "api.cloudflare.com", kUpdateHost, kBoundDomain, kOtherDomain, kZonelessDomain});
  }();
  return *fake;
}

Result<void> MemoryTokenStore::save(std::string_view value) {
  // A set save_error fails the call before anything changes, so saves is not incremented and token
  // keeps its previous value.
  if (save_error) return fail(*save_error);
  ++saves;
  token = std::string(value);
  return {};
}

Result<void> MemoryTokenStore::remove() {
  ++removes;
  token.reset();
  return {};
}

void StudioTest::SetUp() {
  // Cleared before each test because every test in the program shares this one instance.
  fake_cloudflare().reset();
  // The studio's workspace file and preview cache live in this test's folder.
  setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (scratch_ / "cache").c_str(), 1);
  // The bundle builder judges expiry by the system clock: the studio's clock
  // starts at the same instant so that both agree.
  cx_.dispatcher().test_clock().set_utc_start(std::chrono::system_clock::now());
}

// Lies under the XDG_DATA_HOME that SetUp sets, so write_workspace writes the file the studio
// reads at start.
fs::path StudioTest::workspace_file() const { return scratch_ / "data" / "kestrova" / "workspace.json"; }

void StudioTest::write_workspace(const model::WorkspaceState& ws) {
  store::WorkspaceStore file(workspace_file());
  // A fresh scratch folder has no data subfolder yet, so the parents are made before the save.
  fs::create_directories(workspace_file().parent_path());
  ASSERT_TRUE(file.save(ws));
}

std::optional<model::WorkspaceState> StudioTest::saved_workspace() const {
  // Returning nullopt for a missing file lets a test tell a never-written workspace apart from one
  // that loads.
  if (!fs::exists(workspace_file())) return std::nullopt;
  store::WorkspaceStore file(workspace_file());
  auto loaded = file.load_or_default();
  if (!loaded) return std::nullopt;
  return *loaded;
}

fs::path StudioTest::photo_folder(const std::string& name, int count) {
  const fs::path folder = scratch_ / name;
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    // The third argument grows as 64 + 8 * i while the fourth stays 48, so i = 2 passes 80 and 48;
    // the arguments differ for each photo.
    fixtures::write_jpeg(folder / (name + "-" + std::to_string(i) + ".jpg"), 64 + 8 * i, 48);
  }
  return folder;
}

void StudioTest::start(bool settle_now) {
  ui::WindowOptions options;
  options.bounds = {0, 0, 1280, 820};
  options.title = "tovani";
  StudioServices services;
  services.token_store = tokens_;
  services.routing = fake_cloudflare().routing();
  auto opened = cx_.app().open_window(options, [&](ui::Window& window, ui::App& app) {
    // studio_ is assigned only when open_window runs this callback; the view lambda below reads it
    // through the App handed to each render.
    studio_ = StudioApp::create(window, app, services);
    // The window shows only the ten inputs, so that they can take the focus,
    // and not the studio's views, whose renders ask for previews and would
    // start generations of their own in the middle of a test.
    return ui_test::function_view(app, [this](ui::Window&, ui::App& a) -> ui::AnyElement {
      const StudioApp& me = studio_.read(a);
      std::vector<ui::AnyElement> inputs;
      for (const StudioApp::Input* input :
           {&me.title_input, &me.description_input, &me.search_input, &me.slug_input, &me.passcode_input,
            &me.site_name_input, &me.site_bio_input, &me.site_link_input, &me.token_input, &me.domain_input}) {
        inputs.push_back(ui::view(*input));
      }
      return ui::div().id("inputs").flex_col().size_full().children(std::move(inputs));
    });
  });
  // On failure ASSERT_TRUE returns from start, so window_ stays null and settle is skipped.
  ASSERT_TRUE(opened) << opened.error();
  window_ = *opened;
  // Without settle the start-up tasks stay queued, which lets a test see state such as an update
  // check still running.
  if (settle_now) settle();
}

std::optional<std::string> StudioTest::status_text() {
  const auto& status = state().status;
  if (!status) return std::nullopt;
  return status->text;
}

std::uint64_t StudioTest::now_seconds() { return unix_seconds(cx_.app().clock()); }

std::vector<std::string> StudioTest::fake_calls() {
  std::vector<std::string> out;
  for (const auto& r : fake_cloudflare().requests()) {
    std::string call = r["method"].get<std::string>() + " ";
    const std::string host = r["host"].get<std::string>();
    // API requests are listed as method and url only; any other host is put before the url, which
    // is the form manifest_requests compares against.
    if (host != "api.cloudflare.com") call += host;
    out.push_back(call + r["url"].get<std::string>());
  }
  return out;
}

Served served() {
  constexpr const char* kScript = "kestrova-gallery";
  Served out;
  const nlohmann::json site = fake_cloudflare().state();
  // When no script of that name was uploaded, the result has no pages, zero assets and empty
  // module and account strings.
  if (!site.at("scripts").contains(kScript)) return out;
  const nlohmann::json& script = site.at("scripts").at(kScript);
  for (const auto& [path, entry] : script.at("manifest").items()) {
    // Drops the 8-character prefix and the last 5 characters: "/_pages/paris.html" has size 18, so
    // substr(8, 5) gives "paris".
    if (path.starts_with("/_pages/")) out.pages.push_back(path.substr(8, path.size() - 8 - 5));
    if (path.starts_with("/assets/")) ++out.assets;
  }
  // Sorting makes the page list independent of the manifest's item order.
  std::ranges::sort(out.pages);
  out.module = script.at("module").get<std::string>();
  out.account = script.at("account").get<std::string>();
  return out;
}

model::Gallery gallery(std::string id, std::string title, std::vector<std::string> items) {
  model::Gallery g;
  // slug is copied from id before id is moved from, so both hold the same text.
  g.slug = id;
  g.id = std::move(id);
  g.title = std::move(title);
  g.items = std::move(items);
  return g;
}

}  // namespace tovani::app::testing
