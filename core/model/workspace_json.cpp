/*
 * Turns a WorkspaceState into pretty-printed JSON text and reads such text back into one. Reading
 * is declarative: small reader functions handle the enumerations, folder paths and photo id lists,
 * and records built from them list each struct's keys, with the workspace record nesting the
 * gallery and site-profile records. Writing is done by hand with json::Writer, key by key, in the
 * same order the records declare, so the two sides must be changed together. json_text supplies
 * the enumeration strings used when writing.
 */
#include "model/workspace_json.hpp"

#include <ranges>

#include "util/json_reader.hpp"
#include "util/json_writer.hpp"
#include "util/text.hpp"

namespace tovani::model {
namespace {

// The strings here must match the ones json_text returns, or a written file would not read back.
json::Reader<Visibility> visibility_reader() {
  return json::enumeration<Visibility>(
      "enum Visibility",
      {{"public", Visibility::Public}, {"unlisted", Visibility::Unlisted}, {"private", Visibility::Private}});
}

json::Reader<Expiry> expiry_reader() {
  return json::enumeration<Expiry>(
      "enum Expiry", {{"never", Expiry::Never}, {"7d", Expiry::SevenDays}, {"30d", Expiry::ThirtyDays}});
}

// The path is built from the text only when the string read succeeds, so a failed read leaves
// `out` as it was.
json::Reader<std::filesystem::path> folder_reader() {
  return [](json::Cursor& cursor, std::filesystem::path& out) -> json::Status {
    std::string text;
    auto status = cursor.read_string(text);
    if (status) out = std::filesystem::path(std::move(text));
    return status;
  };
}

// Ids are collected into a plain vector first and handed to the list in one assignment, and only
// on success, so a failed read never leaves a partly filled list.
json::Reader<PhotoIds> photo_ids_reader() {
  return [list = json::list(json::text())](json::Cursor& cursor, PhotoIds& out) -> json::Status {
    std::vector<std::string> ids;
    auto status = list(cursor, ids);
    if (status) out = std::move(ids);
    return status;
  };
}

const json::Record<SiteProfile>& site_profile_record() {
  // A function-local static, built once on the first call and shared after that; the workspace
  // record holds a reference to it.
  static const json::Record<SiteProfile> record{"struct SiteProfile",
                                                {
                                                    json::required("name", &SiteProfile::name),
                                                    json::required("bio", &SiteProfile::bio),
                                                    json::required("link", &SiteProfile::link),
                                                }};
  return record;
}

const json::Record<Gallery>& gallery_record() {
  // Only `expires` and `dirty` use json::defaulted; the other keys that are not optional use
  // json::required.
  static const json::Record<Gallery> record{"struct Gallery",
                                            {
                                                json::required("id", &Gallery::id),
                                                json::required("slug", &Gallery::slug),
                                                json::required("title", &Gallery::title),
                                                json::required("description", &Gallery::description),
                                                json::required("visibility", &Gallery::visibility, visibility_reader()),
                                                json::required("passcode", &Gallery::passcode),
                                                json::defaulted("expires", &Gallery::expires, expiry_reader()),
                                                json::required("published", &Gallery::published),
                                                json::optional("published_at", &Gallery::published_at),
                                                json::optional("expires_at_epoch", &Gallery::expires_at_epoch),
                                                json::defaulted("dirty", &Gallery::dirty),
                                                json::required("items", &Gallery::items, photo_ids_reader()),
                                            }};
  return record;
}

const json::Record<WorkspaceState>& workspace_record() {
  using W = WorkspaceState;
  // Every key except the optional `active_gallery_id` uses json::defaulted.
  static const json::Record<WorkspaceState> record{
      "struct WorkspaceState",
      {
          json::defaulted("schema_version", &W::schema_version),
          json::defaulted("folders", &W::folders, json::list(folder_reader())),
          json::defaulted("galleries", &W::galleries, json::list<Gallery>(gallery_record())),
          json::defaulted("open_tab_ids", &W::open_tab_ids),
          json::optional("active_gallery_id", &W::active_gallery_id),
          json::defaulted("site_profile", &W::site_profile, site_profile_record()),
          json::defaulted("site_profile_dirty", &W::site_profile_dirty),
          json::defaulted("worker_domain", &W::worker_domain),
          json::defaulted("custom_domain", &W::custom_domain),
          json::defaulted("use_custom_domain", &W::use_custom_domain),
          json::defaulted("cf_account_id", &W::cf_account_id),
          json::defaulted("signing_secret", &W::signing_secret),
          json::defaulted("cache_cap_gb", &W::cache_cap_gb),
      }};
  return record;
}

void write_optional(json::Writer& w, const std::optional<std::string>& value) {
  // Both branches write exactly one value, because the key has already been written by the caller.
  value ? w.string(*value) : w.null();
}

// Any range: a gallery's items are written from their chunks, not from a
// copy of them.
template <std::ranges::input_range Strings>
void write_strings(json::Writer& w, const Strings& values) {
  // Walking a PhotoIds through its const_iterator moves from one chunk to the next, so no flat
  // copy of the ids is ever built.
  w.begin_array();
  for (const auto& value : values) w.string(value);
  w.end_array();
}

void write_gallery(json::Writer& w, const Gallery& g) {
  w.begin_object();
  w.key("id").string(g.id);
  w.key("slug").string(g.slug);
  w.key("title").string(g.title);
  w.key("description").string(g.description);
  // json_text gives the same strings that visibility_reader and expiry_reader accept.
  w.key("visibility").string(json_text(g.visibility));
  w.key("passcode").string(g.passcode);
  w.key("expires").string(json_text(g.expires));
  w.key("published").boolean(g.published);
  w.key("published_at");
  write_optional(w, g.published_at);
  w.key("expires_at_epoch");
  // Unlike the other fields, the epoch is written as an unsigned integer rather than a string,
  // with null when it is absent.
  g.expires_at_epoch ? w.unsigned_integer(*g.expires_at_epoch) : w.null();
  w.key("dirty").boolean(g.dirty);
  w.key("items");
  write_strings(w, g.items);
  w.end_object();
}

}  // namespace

std::string_view json_text(Visibility visibility) {
  switch (visibility) {
    case Visibility::Public: return "public";
    case Visibility::Unlisted: return "unlisted";
    case Visibility::Private: return "private";
  }
  // Reached only for a value that is none of the listed enumerators; it then gets the text of
  // Public.
  return "public";
}

std::string_view json_text(Expiry expiry) {
  switch (expiry) {
    case Expiry::Never: return "never";
    case Expiry::SevenDays: return "7d";
    case Expiry::ThirtyDays: return "30d";
  }
  // Reached only for a value outside the enumerators; it then gets the text of Never.
  return "never";
}

Result<std::string> write_workspace_state(const WorkspaceState& state) {
  // Checked before anything is written so that a failure produces nothing.
  for (const auto& folder : state.folders) {
    // Every folder is checked in this loop before the writer exists, so the error comes back
    // without any text having been written.
    if (!text::is_valid_utf8(folder.native())) return fail(CoreError::Json{"path contains invalid UTF-8 characters"});
  }
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_object();
  w.key("schema_version").unsigned_integer(state.schema_version);
  w.key("folders").begin_array();
  // native() is written as the string, which is why the UTF-8 check above has to pass first.
  for (const auto& folder : state.folders) w.string(folder.native());
  w.end_array();
  w.key("galleries").begin_array();
  for (const auto& gallery : state.galleries) write_gallery(w, gallery);
  w.end_array();
  w.key("open_tab_ids");
  write_strings(w, state.open_tab_ids);
  w.key("active_gallery_id");
  write_optional(w, state.active_gallery_id);
  // The profile is written in place, using the same three keys that site_profile_record reads.
  w.key("site_profile").begin_object();
  w.key("name").string(state.site_profile.name);
  w.key("bio").string(state.site_profile.bio);
  w.key("link").string(state.site_profile.link);
  w.end_object();
  w.key("site_profile_dirty").boolean(state.site_profile_dirty);
  w.key("worker_domain").string(state.worker_domain);
  w.key("custom_domain").string(state.custom_domain);
  w.key("use_custom_domain").boolean(state.use_custom_domain);
  w.key("cf_account_id").string(state.cf_account_id);
  w.key("signing_secret").string(state.signing_secret);
  w.key("cache_cap_gb").unsigned_integer(state.cache_cap_gb);
  w.end_object();
  // The writer is moved from to take its buffer, so it is never used again after this call.
  return std::move(w).take();
}

Result<WorkspaceState> read_workspace_state(std::string_view bytes) {
  // All the parsing and its rules are driven by the workspace record; the error is passed on
  // wrapped as CoreError::Json.
  auto state = json::read(bytes, workspace_record());
  if (!state) return fail(CoreError::Json{std::move(state.error())});
  return std::move(*state);
}

}  // namespace tovani::model
