#pragma once
// The records of the Cloudflare REST API: request bodies written as compact
// JSON with their keys in a fixed order, and the answers' records.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/error.hpp"
#include "util/json_reader.hpp"

namespace tovani::cloudflare {

// ---- Request bodies ----

struct ManifestEntry {
  std::string hash;  // 32-digit asset hash
  std::uint64_t size = 0;
};

// Site path -> entry. std::map orders std::string by unsigned byte values,
// which is the order the body needs.
struct UploadSessionRequest {
  std::map<std::string, ManifestEntry> manifest;
};

// The Worker's one binding: the static assets, as env.ASSETS.
struct ScriptBinding {
  std::string name = "ASSETS";
  std::string type = "assets";
};

// How the platform serves the assets: the script sees every request first,
// and the assets are looked up by exact path only.
struct AssetsConfig {
  bool run_worker_first = true;
  std::string html_handling = "none";
  std::string not_found_handling = "none";
};

struct ScriptAssets {
  std::string jwt;  // completion token of the assets upload; may be empty
  AssetsConfig config;
};

// The part named "metadata" of a script upload. Only `assets.jwt` varies from
// one upload to the next; every other field keeps the value given here.
struct ScriptMetadata {
  std::string main_module = "worker.js";
  std::string compatibility_date = "2025-04-01";
  std::vector<ScriptBinding> bindings = {ScriptBinding{}};
  ScriptAssets assets;
};

struct WorkerDomainRequest {
  std::string hostname;
  std::string service;
  std::string zone_id;
  std::string environment = "production";
};

// Bodies of the default-domain switch, sent as they stand.
inline constexpr std::string_view kEnableDefaultDomainBody = R"({"enabled":true})";
inline constexpr std::string_view kDisableDefaultDomainBody = R"({"enabled":false})";

// {"manifest":{"/a":{"hash":"..","size":1},..}}
Result<std::string> write_upload_session_request(const UploadSessionRequest& request);

// {"main_module":..,"compatibility_date":..,"bindings":[{"name":..,"type":..}],
//  "assets":{"jwt":..,"config":{"run_worker_first":..,"html_handling":..,"not_found_handling":..}}}
Result<std::string> write_script_metadata(const ScriptMetadata& metadata);

// {"hostname":..,"service":..,"zone_id":..,"environment":..}
Result<std::string> write_worker_domain_request(const WorkerDomainRequest& request);

// ---- Answer records ----

struct CfErrorItem {
  std::optional<std::int64_t> code;
  std::optional<std::string> message;
  bool operator==(const CfErrorItem&) const = default;
};

struct AccountItem {
  std::string id;
  std::optional<std::string> name;
};

struct ZoneItem {
  std::string id;
  std::optional<std::string> name;
};

struct WorkerDomainItem {
  std::string id;
  std::optional<std::string> hostname;
  std::optional<std::string> service;
};

struct SubdomainResult {
  std::optional<std::string> subdomain;
};

struct UploadSessionResult {
  std::optional<std::string> jwt;
  std::optional<std::vector<std::vector<std::string>>> buckets;
};

struct UploadBucketResult {
  std::optional<std::string> jwt;
};

template <class Result>
struct CfEnvelope {
  bool success = false;
  std::vector<CfErrorItem> errors;  // absent or null: none
  std::optional<Result> result;     // absent or null: none
};

// ---- Reading answers ----
// Every record is read with the strict reader rules; a type mismatch names
// the record ("struct AccountItem", ...).

const json::Record<CfErrorItem>& cf_error_item_record();
const json::Record<AccountItem>& account_item_record();
const json::Record<ZoneItem>& zone_item_record();
const json::Record<WorkerDomainItem>& worker_domain_item_record();
const json::Record<SubdomainResult>& subdomain_result_record();
const json::Record<UploadSessionResult>& upload_session_result_record();
const json::Record<UploadBucketResult>& upload_bucket_result_record();

// The result lists of the accounts, zones and custom-domains calls.
json::Reader<std::vector<AccountItem>> account_list();
json::Reader<std::vector<ZoneItem>> zone_list();
json::Reader<std::vector<WorkerDomainItem>> domain_list();

// The envelope around a call's result type; json::ignored() for calls whose
// result is read and not used.
template <class T>
json::Record<CfEnvelope<T>> cf_envelope_record(json::Reader<T> result) {
  using E = CfEnvelope<T>;
  return json::Record<E>("struct CfEnvelope",
                         {
                             json::required("success", &E::success),
                             json::optional_or_default("errors", &E::errors, json::list(json::Reader<CfErrorItem>(cf_error_item_record()))),
                             json::optional("result", &E::result, std::move(result)),
                         });
}

template <class T>
std::expected<CfEnvelope<T>, std::string> read_cf_envelope(std::string_view text, json::Reader<T> result) {
  return json::read(text, cf_envelope_record<T>(std::move(result)));
}

}  // namespace tovani::cloudflare
