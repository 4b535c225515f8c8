// Request bodies through nlohmann's writer: compact output, keys in insertion
// order (ordered_json), strings escaped as JSON requires. A text that is not
// UTF-8 cannot be written; that is the one way writing fails.
#include <nlohmann/json.hpp>

#include "cloudflare/records.hpp"

namespace tovani::cloudflare {
namespace {

using Json = nlohmann::ordered_json;

// Every writer below ends here, so a failed write returns CoreError::Json with the library's
// message instead of letting the exception escape.
Result<std::string> dump(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    return fail(CoreError::Json{e.what()});
  }
}

Json value_of(const ManifestEntry& entry) {
  // Keys come out in the order they are set, so an entry writes as hash first, then size.
  Json value = Json::object();
  value["hash"] = entry.hash;
  value["size"] = entry.size;
  return value;
}

Json value_of(const ScriptBinding& binding) {
  Json value = Json::object();
  value["name"] = binding.name;
  value["type"] = binding.type;
  return value;
}

Json value_of(const AssetsConfig& config) {
  Json value = Json::object();
  value["run_worker_first"] = config.run_worker_first;
  value["html_handling"] = config.html_handling;
  value["not_found_handling"] = config.not_found_handling;
  return value;
}

Json value_of(const ScriptAssets& assets) {
  Json value = Json::object();
  value["jwt"] = assets.jwt;
  // The config nests as its own object under "config", after "jwt".
  value["config"] = value_of(assets.config);
  return value;
}

}  // namespace

Result<std::string> write_upload_session_request(const UploadSessionRequest& request) {
  Json manifest = Json::object();
  // Paths become the manifest's keys, in the order request.manifest iterates them.
  for (const auto& [path, entry] : request.manifest) manifest[path] = value_of(entry);
  Json body = Json::object();
  body["manifest"] = std::move(manifest);
  return dump(body);
}

Result<std::string> write_script_metadata(const ScriptMetadata& metadata) {
  // Starts as an array so that a script with no bindings still writes "bindings":[] rather than
  // null.
  Json bindings = Json::array();
  for (const auto& binding : metadata.bindings) bindings.push_back(value_of(binding));
  Json body = Json::object();
  body["main_module"] = metadata.main_module;
  body["compatibility_date"] = metadata.compatibility_date;
  body["bindings"] = std::move(bindings);
  // The body's key order is fixed: main_module, compatibility_date, bindings, assets.
  body["assets"] = value_of(metadata.assets);
  return dump(body);
}

Result<std::string> write_worker_domain_request(const WorkerDomainRequest& request) {
  Json body = Json::object();
  // The four strings go in unchecked; an invalid one only shows up when dump fails.
  body["hostname"] = request.hostname;
  body["service"] = request.service;
  body["zone_id"] = request.zone_id;
  body["environment"] = request.environment;
  return dump(body);
}

}  // namespace tovani::cloudflare
