#pragma once
// Whether a newer release exists: the release manifest "/latest.json" on the
// update host, compared with the running version. No state, shows nothing;
// errors are plain texts that the caller treats alike.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace tovani::update {

// The maker's update host: the manifest and the download page live there.
inline constexpr std::string_view kUpdateHost = "tovani.app";

struct VersionTriple {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

struct UpdateInfo {
  std::string version;  // as the manifest has it, without a leading "v"
  std::string notes;
  std::string url;      // the platform's download, or the download page
  bool operator==(const UpdateInfo&) const = default;
};

using CheckResult = std::expected<std::optional<UpdateInfo>, std::string>;

// "v1.2.3-rc+b" -> 1.2.3; absent unless exactly three runs of digits that fit 64 bits.
std::optional<VersionTriple> parse_semver(std::string_view text);

// "https://<update host>/latest.json"
std::string manifest_url();
// "https://<update host>/#download"
std::string default_download_page();

// Reads a manifest text and decides for the platform key ("macos" or "windows").
CheckResult evaluate_manifest_json(std::string_view manifest, std::string_view current_version,
                                   std::string_view platform);

// Fetches the manifest (6 s for the whole call) and evaluates it for "macos".
// Blocks: never call it on the user-interface thread. `routing` is for tests.
CheckResult check_for_update(std::string_view current_version, const net::Routing& routing = {});

}  // namespace tovani::update
