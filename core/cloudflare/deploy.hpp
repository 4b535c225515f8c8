#pragma once
// Publishing a whole site as the static assets of one Worker script plus the
// script itself, through the platform's assets upload session: only files the
// platform does not hold yet are sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/site_bundle.hpp"
#include "cloudflare/api_limits.hpp"
#include "model/error.hpp"
#include "net/http_client.hpp"

namespace tovani::cloudflare {

// The text that begins the error of a script upload whose outcome is
// unknown (CoreError::Cloudflare::outcome_unknown); what follows it says
// what became of the answer.
inline constexpr std::string_view kScriptOutcomeUnknown =
    "部署 Worker 脚本的结果未知（脚本已发出但未收到回复，网站可能已更新），请重新发布以确认: ";

struct DeployResult {
  std::string account_id;
  std::string script_name;
  std::optional<std::string> url;  // "<script>.<subdomain>.workers.dev"; none without subdomain
  std::uint64_t uploaded = 0;      // hashes the platform asked for, over all buckets
  std::uint64_t reused = 0;        // manifest entries minus uploaded, never below 0
};

// A site file by reference: path and bytes stay in the caller's bundle,
// which outlives the deploy. `hash` is compute_cf_asset_hash of the bytes
// and path, made by whoever held the bytes (the site builder): the deploy
// never passes over the site's bytes to hash them again.
struct SiteFileRef {
  std::string_view path;
  std::string_view bytes;
  std::string hash;
};

// Deploys `files` (in order) and `worker_script`. Errors are
// CoreError::Cloudflare, or CoreError::Json when a body cannot be written.
// `routing` and `limits` exist for tests; production code leaves them as they are.
Result<DeployResult> deploy_files(std::string_view token, std::optional<std::string_view> account_id,
                                  std::string_view worker_name, const std::vector<SiteFileRef>& files,
                                  std::string_view worker_script, bool enable_default_domain,
                                  const net::Routing& routing = {}, const ApiLimits& limits = {});

// Deploys a built site: its files as the Worker's static assets, then its
// Worker script; with `enable_default_domain` the script's workers.dev route
// is turned on afterwards (its outcome is ignored).
Result<DeployResult> deploy_site(std::string_view token, std::optional<std::string_view> account_id,
                                 std::string_view worker_name, const bundle::SiteBundle& site,
                                 bool enable_default_domain, const net::Routing& routing = {});

}  // namespace tovani::cloudflare
