#include "bundle/site_data.hpp"

#include <limits>

#include "bundle/json_text.hpp"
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

void append_key(std::string& out, std::string_view key) {
  append_json_string(out, key);
  out += ':';
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return crypto::sha256_hex(bytes); }

SiteText site_text(std::string_view name, std::string_view bio, std::string_view link) {
  const std::string_view trimmed_link = text::trim(link);
  return SiteText{std::string(text::trim(name)), std::string(text::trim(bio)),
                  is_usable_link(trimmed_link) ? std::string(trimmed_link) : std::string()};
}

std::optional<std::uint64_t> expires_at_ms(std::optional<std::uint64_t> epoch_seconds) {
  if (!epoch_seconds) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (*epoch_seconds > kMax / 1000) return kMax;
  return *epoch_seconds * 1000;
}

std::string pass_hash(std::string_view passcode) { return sha256_hex(text::trim(passcode)); }

std::string signing_secret(std::string_view workspace_secret, std::span<const GalleryEntry> galleries) {
  const std::string_view own = text::trim(workspace_secret);
  if (!own.empty()) return std::string(own);
  std::string material(kFallbackSecretPrefix);
  for (std::size_t i = 0; i < galleries.size(); ++i) {
    if (i > 0) material += '|';
    material += galleries[i].slug;
  }
  return sha256_hex(material);
}

std::string site_json(const SiteText& site) {
  std::string out = "{";
  append_key(out, "name");
  append_json_string(out, site.name);
  out += ',';
  append_key(out, "bio");
  append_json_string(out, site.bio);
  out += ',';
  append_key(out, "link");
  append_json_string(out, site.link);
  out += '}';
  return out;
}

std::string galleries_json(std::span<const GalleryEntry> galleries) {
  std::string out = "[";
  for (std::size_t i = 0; i < galleries.size(); ++i) {
    const GalleryEntry& g = galleries[i];
    if (i > 0) out += ',';
    out += '{';
    append_key(out, "slug");
    append_json_string(out, g.slug);
    out += ',';
    append_key(out, "title");
    append_json_string(out, g.title);
    out += ',';
    append_key(out, "description");
    append_json_string(out, g.description);
    out += ',';
    append_key(out, "visibility");
    append_json_string(out, g.visibility);
    out += ',';
    append_key(out, "passHash");
    append_json_string(out, g.pass_hash);
    out += ',';
    append_key(out, "expiresAt");
    if (g.expires_at_ms) {
      append_json_uint(out, *g.expires_at_ms);
    } else {
      out += "null";
    }
    out += '}';
  }
  out += ']';
  return out;
}

std::string assets_json(const AssetSlugs& assets) {
  std::string out = "{";
  bool first = true;
  for (const auto& [path, slugs] : assets) {
    if (!first) out += ',';
    first = false;
    append_key(out, path);
    out += '[';
    for (std::size_t i = 0; i < slugs.size(); ++i) {
      if (i > 0) out += ',';
      append_json_string(out, slugs[i]);
    }
    out += ']';
  }
  out += '}';
  return out;
}

std::string photos_json(std::span<const PagePhoto> photos) {
  std::string out = "[";
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const PagePhoto& p = photos[i];
    if (i > 0) out += ',';
    out += '{';
    append_key(out, "src");
    append_json_string(out, p.src);
    out += ',';
    append_key(out, "w");
    append_json_uint(out, p.width);
    out += ',';
    append_key(out, "h");
    append_json_uint(out, p.height);
    out += ',';
    append_key(out, "takenAt");
    append_json_string(out, p.taken_at);
    out += ',';
    append_key(out, "camera");
    append_json_string(out, p.camera);
    out += ',';
    append_key(out, "exif");
    append_json_string(out, p.exif);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace tovani::bundle
