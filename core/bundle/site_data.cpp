/*
 * Turns the workspace's profile, galleries, asset map and photos into the compact JSON texts the
 * published site reads, and derives the passcode hashes and cookie signing secret written
 * alongside them. Each JSON builder starts a fresh script-safe writer from script_json, emits one
 * object or array and returns the finished text, so the functions share no state and may be called
 * in any order.
 */
#include "bundle/site_data.hpp"

#include <limits>
#include <utility>

#include "util/json_writer.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"

namespace tovani::bundle {
namespace {

// Fixed prefix of the derived signing secret; changing it would sign every
// issued cookie out of sites that have no secret of their own.
constexpr std::string_view kFallbackSecretPrefix = "tovani-site-secret";
static_assert(kFallbackSecretPrefix.size() == 18);

bool is_usable_link(std::string_view link) {
  return link.starts_with("https://") || link.starts_with("http://") || link.starts_with("mailto:");
}

// Every JSON text of the site ends up inside its HTML or JavaScript.
json::Writer script_json() { return json::Writer(json::Writer::Style::Compact, json::Escaping::ScriptSafe); }

}  // namespace

std::string sha256_hex(std::string_view bytes) { return crypto::sha256_hex(bytes); }

SiteText site_text(std::string_view name, std::string_view bio, std::string_view link) {
  const std::string_view trimmed_link = text::trim(link);
  return SiteText{std::string(text::trim(name)), std::string(text::trim(bio)),
                  is_usable_link(trimmed_link) ? std::string(trimmed_link) : std::string()};
}

// Absent stays absent, which galleries_json writes as null. For example, 1,700,000,000 seconds
// gives 1,700,000,000,000 ms.
std::optional<std::uint64_t> expires_at_ms(std::optional<std::uint64_t> epoch_seconds) {
  if (!epoch_seconds) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Any count above max/1000 would wrap when multiplied, so it maps to the maximum instead.
  if (*epoch_seconds > kMax / 1000) return kMax;
  return *epoch_seconds * 1000;
}

// Trimming first means " 1234 " and "1234" unlock the same gallery.
std::string pass_hash(std::string_view passcode) { return sha256_hex(text::trim(passcode)); }

std::string signing_secret(std::string_view workspace_secret, std::span<const GalleryEntry> galleries) {
  const std::string_view own = text::trim(workspace_secret);
  if (!own.empty()) return std::string(own);
  // The material is the prefix followed directly by the slugs joined with '|'; slugs "a" and "b"
  // hash "tovani-site-secretа|b" with no separator after the prefix. Reordering, adding or
  // renaming galleries therefore changes the secret, and with no galleries the prefix alone is
  // hashed.
  std::string material(kFallbackSecretPrefix);
  for (std::size_t i = 0; i < galleries.size(); ++i) {
    if (i > 0) material += '|';
    material += galleries[i].slug;
  }
  return sha256_hex(material);
}

std::string site_json(const SiteText& site) {
  json::Writer out = script_json();
  out.begin_object().key("name").string(site.name).key("bio").string(site.bio).key("link").string(site.link);
  return std::move(out.end_object()).take();
}

std::string galleries_json(std::span<const GalleryEntry> galleries) {
  json::Writer out = script_json();
  out.begin_array();
  for (const GalleryEntry& g : galleries) {
    out.begin_object()
        .key("slug").string(g.slug)
        .key("title").string(g.title)
        .key("description").string(g.description)
        .key("visibility").string(g.visibility)
        .key("passHash").string(g.pass_hash)
        .key("expiresAt");
    // The "expiresAt" key is always written, as a number of milliseconds or as null, so every
    // gallery object has the same six keys.
    if (g.expires_at_ms) {
      out.unsigned_integer(*g.expires_at_ms);
    } else {
      out.null();
    }
    out.end_object();
  }
  return std::move(out.end_array()).take();
}

std::string assets_json(const AssetSlugs& assets) {
  json::Writer out = script_json();
  out.begin_object();
  // The map is ordered by path, so the keys come out in ascending path order whatever order they
  // were added in.
  for (const auto& [path, slugs] : assets) {
    out.key(path).begin_array();
    for (const std::string& slug : slugs) out.string(slug);
    out.end_array();
  }
  return std::move(out.end_object()).take();
}

std::string photos_json(std::span<const PagePhoto> photos) {
  json::Writer out = script_json();
  out.begin_array();
  for (const PagePhoto& p : photos) {
    out.begin_object()
        .key("src").string(p.src)
        .key("w").unsigned_integer(p.width)
        .key("h").unsigned_integer(p.height)
        .key("takenAt").string(p.taken_at)
        .key("camera").string(p.camera)
        .key("exif").string(p.exif)
        .end_object();
  }
  return std::move(out.end_array()).take();
}

}  // namespace tovani::bundle
