#include <chrono>

#include "update/update_check.hpp"
#include "util/json_reader.hpp"
#include "util/text.hpp"

namespace tovani::update {
namespace {

constexpr std::chrono::seconds kCheckTimeout{6};

// Bounds of what the settings card shows on one line and the browser opens.
// A real manifest stays far below them; anything longer is not a release of
// ours, and control or direction-changing characters could make the card
// show another version or address than the one it holds.
constexpr std::size_t kMaxVersionBytes = 64;
constexpr std::size_t kMaxNotesBytes = 4096;
constexpr std::size_t kMaxAddressBytes = 2048;
// Release notes may break their lines.
constexpr std::u32string_view kNotesLayout = U"\t\n\r";

// Notes longer than the card shows are cut at a character boundary and end
// with an ellipsis: a release with long notes is still offered.
std::string shortened_notes(std::string_view notes) {
  if (notes.size() <= kMaxNotesBytes) return std::string(notes);
  static constexpr std::string_view kEllipsis = "…";
  std::size_t cut = kMaxNotesBytes - kEllipsis.size();
  while (cut > 0 && (static_cast<unsigned char>(notes[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text::trim(notes.substr(0, cut))) + std::string(kEllipsis);
}

bool shows_as_written(std::string_view text, std::size_t max_bytes, std::u32string_view allowed = {}) {
  return text.size() <= max_bytes && !text::has_hidden_controls(text, allowed);
}

struct ReleaseDownloads {
  std::optional<std::string> macos_arm64;
  std::optional<std::string> windows_x64;
};

struct ReleaseManifest {
  std::string version;
  std::string notes;
  ReleaseDownloads downloads;
};

// `notes` and `downloads` may be left out but not given as null; the two
// download entries may be null.
const json::Record<ReleaseManifest>& manifest_record() {
  static const json::Record<ReleaseDownloads> downloads("struct ReleaseDownloads",
                                                        {
                                                            json::optional("macos_arm64", &ReleaseDownloads::macos_arm64),
                                                            json::optional("windows_x64", &ReleaseDownloads::windows_x64),
                                                        });
  static const json::Record<ReleaseManifest> manifest(
      "struct ReleaseManifest",
      {
          json::required("version", &ReleaseManifest::version),
          json::defaulted("notes", &ReleaseManifest::notes),
          json::defaulted("downloads", &ReleaseManifest::downloads, json::Reader<ReleaseDownloads>(downloads)),
      });
  return manifest;
}

std::string display_version(std::string_view version) {
  std::string_view v = text::trim(version);
  if (v.starts_with('v') || v.starts_with('V')) v.remove_prefix(1);
  return std::string(v);
}

// Only an https address is offered for download; anything else falls back
// to the download page.
std::string download_address(const ReleaseDownloads& downloads, std::string_view platform) {
  const std::optional<std::string>* candidate = nullptr;
  if (platform == "macos") candidate = &downloads.macos_arm64;
  if (platform == "windows") candidate = &downloads.windows_x64;
  if (candidate == nullptr || !candidate->has_value()) return default_download_page();
  const std::string_view address = text::trim(**candidate);
  if (!address.starts_with("https://") || !shows_as_written(address, kMaxAddressBytes)) return default_download_page();
  return std::string(address);
}

}  // namespace

std::string manifest_url() { return "https://" + std::string(kUpdateHost) + "/latest.json"; }

std::string default_download_page() { return "https://" + std::string(kUpdateHost) + "/#download"; }

CheckResult evaluate_manifest_json(std::string_view manifest_text, std::string_view current_version,
                                   std::string_view platform) {
  auto manifest = json::read(manifest_text, manifest_record());
  if (!manifest) return std::unexpected("更新清单解析失败: " + manifest.error());
  const auto latest = shows_as_written(text::trim(manifest->version), kMaxVersionBytes) ? parse_semver(manifest->version) : std::nullopt;
  if (!latest) return std::unexpected(std::string("更新清单版本号无效"));
  const std::string notes = shortened_notes(text::trim(manifest->notes));
  if (!shows_as_written(notes, kMaxNotesBytes, kNotesLayout)) return std::unexpected(std::string("更新清单说明无效"));
  const auto current = parse_semver(current_version);
  if (!current || !(*latest > *current)) return std::optional<UpdateInfo>();
  return std::optional<UpdateInfo>(
      UpdateInfo{display_version(manifest->version), notes, download_address(manifest->downloads, platform)});
}

CheckResult check_for_update(std::string_view current_version, const net::Routing& routing) {
  net::ClientSettings settings;
  settings.timeout = kCheckTimeout;
  settings.max_redirects = 10;
  settings.routing = routing;
  net::HttpClient client(std::move(settings));
  net::Request request;
  request.url = manifest_url();
  auto response = client.send(request);
  if (!response) return std::unexpected("网络请求失败: " + response.error());
  if (response->status != 200) {
    return std::unexpected("检查更新失败 (HTTP " + std::to_string(response->status) + ")");
  }
  auto body = response->text();
  if (!body) return std::unexpected("读取响应失败: " + body.error());
  return evaluate_manifest_json(*body, current_version, "macos");
}

}  // namespace tovani::update
