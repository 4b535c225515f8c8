#pragma once
// The data formats the published site reads: the site data, the galleries
// list, the assets map and the signing secret written into the Worker, and
// the photo list embedded in every page. All are compact JSON.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovani::bundle {

// SHA-256 as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// The site profile as published: each text trimmed, the link kept only when
// it begins with "https://", "http://" or "mailto:".
struct SiteText {
  std::string name;
  std::string bio;
  std::string link;
};
SiteText site_text(std::string_view name, std::string_view bio, std::string_view link);

// One gallery of the Worker's galleries list.
struct GalleryEntry {
  std::string slug;         // validated (trimmed)
  std::string title;        // trimmed
  std::string description;  // trimmed
  std::string visibility;   // "public", "unlisted" or "private"
  std::string pass_hash;    // empty unless private and not expired
  std::optional<std::uint64_t> expires_at_ms;
};

// One photo of a page's photo list.
struct PagePhoto {
  std::string src;  // "/assets/" + 16 hex digits + ".jpg"
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::string taken_at;
  std::string camera;
  std::string exif;
};

// Asset path -> slugs of the galleries whose pages list it, in gallery order.
using AssetSlugs = std::map<std::string, std::vector<std::string>, std::less<>>;

// Seconds to milliseconds, saturating at the largest unsigned 64-bit value.
std::optional<std::uint64_t> expires_at_ms(std::optional<std::uint64_t> epoch_seconds);

// The passcode hash a private gallery is unlocked by.
std::string pass_hash(std::string_view passcode);

// The HMAC key of the unlock cookie: the workspace's secret trimmed, or when
// that is blank a value derived from the listed slugs.
std::string signing_secret(std::string_view workspace_secret, std::span<const GalleryEntry> galleries);

std::string site_json(const SiteText& site);
std::string galleries_json(std::span<const GalleryEntry> galleries);
std::string assets_json(const AssetSlugs& assets);
std::string photos_json(std::span<const PagePhoto> photos);

}  // namespace tovani::bundle
