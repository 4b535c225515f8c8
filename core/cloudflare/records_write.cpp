// Request bodies through nlohmann's writer: compact output, keys in insertion
// order (ordered_json), strings escaped as JSON requires. A text that is not
// UTF-8 cannot be written; that is the one way writing fails.
#include <nlohmann/json.hpp>

#include "cloudflare/records.hpp"

namespace tovani::cloudflare {
namespace {

using Json = nlohmann::ordered_json;

Result<std::string> dump(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    return fail(CoreError::Json{e.what()});
  }
}

}  // namespace

Result<std::string> write_upload_session_request(const UploadSessionRequest& request) {
  Json manifest = Json::object();
  for (const auto& [path, entry] : request.manifest) {
    Json item = Json::object();
    item["hash"] = entry.hash;
    item["size"] = entry.size;
    manifest[path] = std::move(item);
  }
  Json body = Json::object();
  body["manifest"] = std::move(manifest);
  return dump(body);
}

Result<std::string> write_script_metadata(std::string_view completion_token) {
  Json binding = Json::object();
  binding["name"] = "ASSETS";
  binding["type"] = "assets";
  Json config = Json::object();
  config["run_worker_first"] = true;
  config["html_handling"] = "none";
  config["not_found_handling"] = "none";
  Json assets = Json::object();
  assets["jwt"] = std::string(completion_token);
  assets["config"] = std::move(config);
  Json metadata = Json::object();
  metadata["main_module"] = "worker.js";
  metadata["compatibility_date"] = "2025-04-01";
  metadata["bindings"] = Json::array({std::move(binding)});
  metadata["assets"] = std::move(assets);
  return dump(metadata);
}

Result<std::string> write_worker_domain_request(const WorkerDomainRequest& request) {
  Json body = Json::object();
  body["hostname"] = request.hostname;
  body["service"] = request.service;
  body["zone_id"] = request.zone_id;
  body["environment"] = request.environment;
  return dump(body);
}

}  // namespace tovani::cloudflare
