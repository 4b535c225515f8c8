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

// The Worker's metadata part; only the completion token varies.
Result<std::string> write_script_metadata(std::string_view completion_token);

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

// A result that is read and not used: any JSON value.
struct AnyValue {};

template <class Result>
struct CfEnvelope {
  bool success = false;
  std::vector<CfErrorItem> errors;  // absent or null: none
  std::optional<Result> result;     // absent or null: none
};

}  // namespace tovani::cloudflare
