// Creating, opening, closing and filling galleries, their publishing
// settings, the link actions and the subscriptions that store what the user
// types into the gallery and site-profile inputs.
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/message_text.hpp"
#include "app/studio_app.hpp"
#include "cloudflare/domain_rules.hpp"
#include "model/slug.hpp"
#include "util/text.hpp"

namespace tovani::app {

namespace {

using text_input::TextInputEvent;

// Thirty-one characters: the digits 2 to 9 and the lowercase letters without i, l and o.
constexpr std::string_view kTokenAlphabet = "23456789abcdefghjkmnpqrstuvwxyz";

// Fills `out` with bytes of the operating system's secure generator.
void secure_random_bytes(std::span<unsigned char> out) {
  // getrandom may fill less than asked, so it is called again for the rest; an interrupted call is
  // retried.
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // getrandom cannot fail on the kernels we run on once it is seeded; if it
      // ever does, stopping is safer than handing out guessable passcodes.
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

// Title and description store only on these two kinds; slug and passcode store on every event.
bool is_commit(const TextInputEvent& event) {
  return event.kind == TextInputEvent::Submitted || event.kind == TextInputEvent::Blurred;
}

// A clock before the epoch gives 0 instead of wrapping to a huge unsigned value.
std::uint64_t unix_millis(const ui::Clock& clock) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.utc_now().time_since_epoch()).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

// Bytes come 64 at a time and each below 248 picks kTokenAlphabet[byte % 31]: byte 40 gives index
// 9, 'b'; byte 250 is skipped. About 31 in 32 bytes are used, so short tokens mostly take one
// draw, and what is left of a draw once the token is full is dropped.
std::string StudioApp::random_token(std::size_t n) {
  // Rejection sampling keeps every character equally likely: 248 = 8 x 31.
  constexpr unsigned kLimit = 8 * kTokenAlphabet.size();
  std::string token;
  token.reserve(n);
  std::array<unsigned char, 64> pool{};
  while (token.size() < n) {
    secure_random_bytes(pool);
    for (unsigned char byte : pool) {
      if (token.size() == n) break;
      if (byte < kLimit) token.push_back(kTokenAlphabet[byte % kTokenAlphabet.size()]);
    }
  }
  return token;
}

// Null when no gallery is active or the active id names none.
model::Gallery* StudioApp::active_gallery() {
  return workspace.active_gallery_id ? find_gallery(workspace, *workspace.active_gallery_id) : nullptr;
}

const model::Gallery* StudioApp::active_gallery() const {
  return workspace.active_gallery_id ? find_gallery(workspace, *workspace.active_gallery_id) : nullptr;
}

void StudioApp::edit_gallery(model::Gallery& gallery, const std::function<void(model::Gallery&)>& change) {
  // A gallery already marked stays marked whatever the change: nothing to
  // compare, so no copy of it either (a gallery of a whole shoot holds tens
  // of thousands of items, and every "a" in the lightbox edits it).
  if (gallery.dirty) {
    change(gallery);
    return;
  }
  // The copy must precede the change so the comparison sees the old content.
  const model::Gallery before = gallery;
  change(gallery);
  // Never cleared here: only a deploy that put this content online does.
  if (!same_published_content(before, gallery)) gallery.dirty = true;
}

void StudioApp::edit_site_profile(const std::function<void(model::SiteProfile&)>& change) {
  // Every profile edit marks it, without comparing: the name, bio and link
  // are typed a key at a time, and the button that publishes them should
  // not come and go as the text passes through what is online.
  change(workspace.site_profile);
  workspace.site_profile_dirty = true;
}

// The custom domain when switched on and not blank, else the worker domain, else the placeholder;
// both domains are trimmed.
std::string StudioApp::published_host() const {
  std::string_view custom = text::trim(workspace.custom_domain);
  if (workspace.use_custom_domain && !custom.empty()) return std::string(custom);
  std::string_view worker = text::trim(workspace.worker_domain);
  if (!worker.empty()) return std::string(worker);
  return placeholder_host();
}

// The default script name, placeholder subdomain and workers domain joined by dots.
std::string placeholder_host() {
  return fill_text("{}.{}.{}", {cloudflare::kDefaultScriptName, cloudflare::kPlaceholderSubdomain,
                                cloudflare::kWorkersDefaultDomain});
}

void StudioApp::new_gallery(ui::Window& window, Cx& cx) {
  model::Gallery gallery;
  // Ids look like gal-<millis>-<four token characters>; the slug is album- with five more.
  gallery.id = "gal-" + std::to_string(unix_millis(cx.app().clock())) + "-" + random_token(4);
  gallery.slug = "album-" + random_token(5);
  // Numbered by count: with three galleries the new one is #4.
  gallery.title = "未命名影集 #" + std::to_string(workspace.galleries.size() + 1);
  // It starts private with a fresh six-character passcode and thirty days, and stays marked dirty
  // until a deploy puts it online.
  gallery.visibility = model::Visibility::Private;
  gallery.passcode = random_token(6);
  gallery.expires = model::Expiry::ThirtyDays;
  gallery.dirty = true;
  // Copied before the gallery is moved into the list.
  const std::string id = gallery.id;
  workspace.galleries.push_back(std::move(gallery));
  workspace.open_tab_ids.push_back(id);
  workspace.active_gallery_id = id;
  // The gallery must be active before sync_gallery_inputs reads it, and the inputs filled before
  // the title input takes focus.
  reset_overlays();
  sync_gallery_inputs(cx);
  title_input.read(cx.app()).focus_handle().focus(window);
  save_and_report("已新建画廊，从左侧拖入照片即可开始组图", cx);
}

void StudioApp::open_gallery(const std::string& gallery_id, Cx& cx) {
  // Unknown ids are ignored; a tab already open is not added twice, only made active.
  if (find_gallery(workspace, gallery_id) == nullptr) return;
  if (std::ranges::find(workspace.open_tab_ids, gallery_id) == workspace.open_tab_ids.end()) {
    workspace.open_tab_ids.push_back(gallery_id);
  }
  workspace.active_gallery_id = gallery_id;
  reset_overlays();
  sync_gallery_inputs(cx);
  // Opening saves the workspace, the active id and open tabs included.
  save(cx);
  cx.notify();
}

void StudioApp::close_tab(std::string gallery_id, Cx& cx) {
  auto& tabs = workspace.open_tab_ids;
  auto it = std::ranges::find(tabs, gallery_id);
  if (it == tabs.end()) return;
  // gallery_id is a copy and the position is taken before the erase, so neither reads the erased
  // element; neighbour_tab picks the new active tab from that position.
  const auto position = static_cast<std::size_t>(it - tabs.begin());
  std::string title;
  // Only the tab closes; the gallery stays in the workspace.
  if (const model::Gallery* g = find_gallery(workspace, gallery_id)) title = g->title;
  tabs.erase(it);
  if (workspace.active_gallery_id == gallery_id) workspace.active_gallery_id = neighbour_tab(tabs, position);
  // Without an active gallery there is nothing to publish.
  if (!workspace.active_gallery_id && open_popover == OpenPopover::Publish) open_popover = OpenPopover::None;
  sync_gallery_inputs(cx);
  save_and_report(fill_text("已关闭标签「{}」（可在画廊库随时重新打开）", {title}), cx);
}

void StudioApp::set_expiry(model::Expiry expiry, Cx& cx) {
  if (model::Gallery* g = active_gallery()) {
    edit_gallery(*g, [&](model::Gallery& edited) { edited.expires = expiry; });
    // The same choice again marks it too: a publish counts the chosen span
    // from its press, so choosing 7 days again and publishing is how a
    // running link is given a new end.
    g->dirty = true;
  }
  // The menu closes and the workspace saves even with no active gallery.
  expiry_menu_open = false;
  save(cx);
  cx.notify();
}

void StudioApp::set_visibility(model::Visibility visibility, Cx& cx) {
  if (model::Gallery* g = active_gallery()) {
    // A passcode is made only when switching to private with a blank one; the input is updated
    // after the edit, from the stored text.
    bool made_passcode = false;
    edit_gallery(*g, [&](model::Gallery& edited) {
      edited.visibility = visibility;
      // A private gallery always has a passcode to hand out.
      made_passcode = visibility == model::Visibility::Private && text::trim(edited.passcode).empty();
      if (made_passcode) edited.passcode = random_token(6);
    });
    if (made_passcode) set_input_text(passcode_input, g->passcode, cx);
  }
  save(cx);
  cx.notify();
}

void StudioApp::regenerate_slug(Cx& cx) {
  // One string feeds both gallery and input: the lambda copies it before it is moved into the
  // input, and the input is set even with no active gallery.
  std::string slug = "g-" + random_token(7);
  if (model::Gallery* g = active_gallery()) edit_gallery(*g, [&](model::Gallery& edited) { edited.slug = slug; });
  set_input_text(slug_input, std::move(slug), cx);
  save(cx);
  cx.notify();
}

std::optional<std::string> StudioApp::slug_error(const model::Gallery& gallery) const {
  // Checked against every gallery, with this gallery's id passed along; a failure becomes its
  // display text.
  auto valid = model::validate_slug(gallery.slug, gallery.id, workspace.galleries);
  if (valid) return std::nullopt;
  return valid.error().display();
}

void StudioApp::add_to_gallery(const std::string& photo_id, Cx& cx) {
  model::Gallery* g = active_gallery();
  if (!g) {
    // Without an active gallery only a hint is shown and nothing is saved.
    set_status("请先从「画廊库」打开或新建一个画廊", cx);
    return;
  }
  // The kept list answers without reading the items.
  if (active_item_of(photo_id)) {
    set_status("已在画廊中，可直接拖拽调序", cx);
    return;
  }
  edit_gallery(*g, [&](model::Gallery& edited) { edited.items.push_back(photo_id); });
  // The position shown is the new item count: the third photo reads 第 3 位.
  save_and_report(fill_text("已加入「{}」第 {} 位", {g->title, std::to_string(g->items.size())}), cx);
}

void StudioApp::toggle_in_gallery(const std::string& photo_id, Cx& cx) {
  // A photo already in the gallery is removed at its position; any other is added.
  if (const std::optional<std::size_t> position = active_item_of(photo_id)) {
    remove_from_gallery(*position, cx);
    return;
  }
  add_to_gallery(photo_id, cx);
}

// target is an insertion index counted while the photo is still in the list. With items a b c d,
// moving a to 3 erases it (target becomes 2) and gives b c a d; a target of 0 or 1 leaves a in
// place. A photo not in the list is inserted, at most at the end.
void StudioApp::move_in_gallery(std::string photo_id, std::size_t target, Cx& cx) {
  model::Gallery* g = active_gallery();
  if (!g) return;
  if (auto it = std::ranges::find(g->items, photo_id); it != g->items.end()) {
    const auto from = static_cast<std::size_t>(it - g->items.begin());
    // Dropping a photo before itself or before its right neighbour leaves it
    // where it is.
    if (target == from || target == from + 1) return;
  }
  edit_gallery(*g, [&](model::Gallery& edited) {
    auto& items = edited.items;
    if (auto it = std::ranges::find(items, photo_id); it != items.end()) {
      if (static_cast<std::size_t>(it - items.begin()) < target) --target;
      items.erase(it);
    }
    const std::size_t at = std::min(target, items.size());
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), photo_id);
  });
  save(cx);
  cx.notify();
}

void StudioApp::remove_from_gallery(std::size_t position, Cx& cx) {
  model::Gallery* g = active_gallery();
  // An out-of-range position does nothing, with no status and no save.
  if (!g || position >= g->items.size()) return;
  edit_gallery(*g, [&](model::Gallery& edited) {
    edited.items.erase(edited.items.begin() + static_cast<std::ptrdiff_t>(position));
  });
  save_and_report("已从画廊移出", cx);
}

void StudioApp::drop_on_gallery_tab(const std::string& photo_id, const std::string& gallery_id, Cx& cx) {
  // Any gallery, not only the active one, so its items are searched directly instead of through
  // the kept list.
  model::Gallery* g = find_gallery(workspace, gallery_id);
  if (g == nullptr) return;
  if (std::ranges::find(g->items, photo_id) != g->items.end()) {
    set_status_owned(fill_text("已在「{}」中", {g->title}), cx);
    return;
  }
  edit_gallery(*g, [&](model::Gallery& edited) { edited.items.push_back(photo_id); });
  save_and_report(fill_text("已投递到「{}」第 {} 位", {g->title, std::to_string(g->items.size())}), cx);
}

void StudioApp::sync_gallery_inputs(Cx& cx) {
  // With no active gallery every input is cleared.
  const model::Gallery* g = active_gallery();
  // Copies first: setting an input must not read a gallery that moved.
  std::string title = g ? g->title : std::string();
  std::string description = g ? g->description : std::string();
  std::string slug = g ? g->slug : std::string();
  std::string passcode = g ? g->passcode : std::string();
  set_input_text(title_input, std::move(title), cx);
  set_input_text(description_input, std::move(description), cx);
  set_input_text(slug_input, std::move(slug), cx);
  set_input_text(passcode_input, std::move(passcode), cx);
}

void StudioApp::copy_share_link(Cx& cx) {
  // Silent when refused: the popover's hint says why.
  if (share_link_verdict(unix_seconds(cx.app().clock()))) return;
  const model::Gallery* g = active_gallery();
  std::string_view passcode = text::trim(g->passcode);
  std::string passcode_part;
  if (g->visibility == model::Visibility::Private && !passcode.empty())
    passcode_part = fill_text(" 口令：{}", {passcode});
  std::string share = fill_text("https://{}/g/{}/{}", {published_host(), text::trim(g->slug), passcode_part});
  cx.app().write_to_clipboard(share);
  set_status_owned(fill_text("已复制：{}", {share}), cx);
}

void StudioApp::copy_passcode(Cx& cx) {
  const model::Gallery* g = active_gallery();
  if (!g) return;
  std::string_view passcode = text::trim(g->passcode);
  // A blank passcode copies nothing and says nothing.
  if (passcode.empty()) return;
  cx.app().write_to_clipboard(std::string(passcode));
  set_status("已复制访问口令", cx);
}

void StudioApp::open_in_browser(Cx& cx) {
  const model::Gallery* g = active_gallery();
  // Each refusal is silent: no gallery, unpublished, expired link or blank slug.
  if (!g || !g->published || link_expired(*g, unix_seconds(cx.app().clock()))) return;
  std::string_view slug = text::trim(g->slug);
  if (slug.empty()) return;
  open_link(fill_text("https://{}/g/{}/", {published_host(), slug}), cx);
}

// ------------------------------------------------------- input subscriptions

void StudioApp::on_title_input(const Input&, const TextInputEvent& event, Cx& cx) {
  if (!is_commit(event)) return;
  std::string_view trimmed = text::trim(event.text);
  model::Gallery* g = active_gallery();
  if (trimmed.empty()) {
    // A gallery always keeps a title: blanks put the stored one back.
    set_input_text(title_input, g ? g->title : std::string(), cx);
    return;
  }
  // Stored trimmed; an unchanged title neither saves nor redraws.
  if (g && g->title != trimmed) {
    edit_gallery(*g, [&](model::Gallery& edited) { edited.title = std::string(trimmed); });
    save(cx);
    cx.notify();
  }
}

void StudioApp::on_description_input(const Input&, const TextInputEvent& event, Cx& cx) {
  if (!is_commit(event)) return;
  std::string_view trimmed = text::trim(event.text);
  // A blank description clears the input and stores an empty description.
  if (trimmed.empty()) clear_input(description_input, cx);
  model::Gallery* g = active_gallery();
  // The trimmed text is compared, so a trailing space alone changes nothing.
  if (g && g->description != trimmed) {
    edit_gallery(*g, [&](model::Gallery& edited) { edited.description = std::string(trimmed); });
    save(cx);
    cx.notify();
  }
}

void StudioApp::on_search_input(const Input&, const TextInputEvent& event, Cx& cx) {
  // Only text changes redraw; nothing is stored here.
  if (event.kind == TextInputEvent::Changed) cx.notify();
}

void StudioApp::on_slug_input(const Input&, const TextInputEvent& event, Cx& cx) {
  // Unlike the title, every event kind stores, so each keystroke can save.
  std::string_view trimmed = text::trim(event.text);
  model::Gallery* g = active_gallery();
  // Stored as typed (trimmed); the publish popover shows what is wrong with it.
  if (g && g->slug != trimmed) {
    edit_gallery(*g, [&](model::Gallery& edited) { edited.slug = std::string(trimmed); });
    save(cx);
    cx.notify();
  }
}

void StudioApp::on_passcode_input(const Input&, const TextInputEvent& event, Cx& cx) {
  model::Gallery* g = active_gallery();
  // Stored untrimmed, unlike the slug, on every event kind.
  if (g && g->passcode != event.text) {
    edit_gallery(*g, [&](model::Gallery& edited) { edited.passcode = event.text; });
    save(cx);
    cx.notify();
  }
}

namespace {
// field picks which profile string is set; only Changed events store, trimmed, and each marks the
// profile dirty through edit_site_profile.
void store_profile_text(StudioApp& me, std::string model::SiteProfile::*field, const TextInputEvent& event,
                        StudioApp::Cx& cx) {
  if (event.kind != TextInputEvent::Changed) return;
  me.edit_site_profile([&](model::SiteProfile& profile) { profile.*field = std::string(text::trim(event.text)); });
  me.save(cx);
  cx.notify();
}
}  // namespace

void StudioApp::on_site_name_input(const Input&, const TextInputEvent& event, Cx& cx) {
  store_profile_text(*this, &model::SiteProfile::name, event, cx);
}

void StudioApp::on_site_bio_input(const Input&, const TextInputEvent& event, Cx& cx) {
  store_profile_text(*this, &model::SiteProfile::bio, event, cx);
}

void StudioApp::on_site_link_input(const Input&, const TextInputEvent& event, Cx& cx) {
  store_profile_text(*this, &model::SiteProfile::link, event, cx);
}

// ------------------------------------------------------------ click handlers

void StudioApp::on_click_new_gallery(const ui::ClickEvent&, ui::Window& window, Cx& cx) { new_gallery(window, cx); }

void StudioApp::on_click_gallery_tab(const std::string& gallery_id, const ui::ClickEvent&, ui::Window&, Cx& cx) {
  // Clicking the tab already active does nothing, so it does not save.
  if (workspace.active_gallery_id == gallery_id) return;
  open_gallery(gallery_id, cx);
}

void StudioApp::on_click_library_item(const std::string& gallery_id, const ui::ClickEvent&, ui::Window&, Cx& cx) {
  open_gallery(gallery_id, cx);
}

void StudioApp::on_click_close_tab(const std::string& gallery_id, const ui::ClickEvent&, ui::Window& window, Cx& cx) {
  // Keeps the click from also reaching handlers of the elements around the button.
  window.stop_propagation();
  close_tab(gallery_id, cx);
}

void StudioApp::on_click_expiry_option(model::Expiry expiry, const ui::ClickEvent&, ui::Window&, Cx& cx) {
  set_expiry(expiry, cx);
}

void StudioApp::on_click_visibility_option(model::Visibility visibility, const ui::ClickEvent&, ui::Window&, Cx& cx) {
  set_visibility(visibility, cx);
}

void StudioApp::on_click_regenerate_slug(const ui::ClickEvent&, ui::Window&, Cx& cx) { regenerate_slug(cx); }

void StudioApp::on_click_contact_add(const std::string& photo_id, const ui::ClickEvent&, ui::Window& window, Cx& cx) {
  // Stops the click here, as the close button does.
  window.stop_propagation();
  add_to_gallery(photo_id, cx);
}

void StudioApp::on_click_remove_from_gallery(std::size_t position, const ui::ClickEvent&, ui::Window& window, Cx& cx) {
  window.stop_propagation();
  remove_from_gallery(position, cx);
}

void StudioApp::on_click_copy_share(const ui::ClickEvent&, ui::Window&, Cx& cx) { copy_share_link(cx); }

void StudioApp::on_click_copy_passcode(const ui::ClickEvent&, ui::Window&, Cx& cx) { copy_passcode(cx); }

void StudioApp::on_click_open_in_browser(const ui::ClickEvent&, ui::Window&, Cx& cx) { open_in_browser(cx); }

}  // namespace tovani::app
