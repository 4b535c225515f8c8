/*
 * Publishes a site as one Worker script. The account is resolved first. An assets upload session
 * then gets a manifest of every file's path, hash and size. Only the hash buckets the platform
 * asks for are uploaded, as multipart streams. Last, the script goes up with metadata that carries
 * the completion token. The order is fixed: bucket uploads need the session's token, and the
 * script's metadata needs the last non-empty token any bucket returned. After the script is
 * accepted, the workers.dev route may be switched on, and the result counts uploaded and reused
 * assets.
 */
#include "cloudflare/deploy.hpp"

#include <map>
#include <unordered_map>

#include "cloudflare/account.hpp"
#include "cloudflare/api.hpp"
#include "cloudflare/asset_hash.hpp"
#include "cloudflare/domains.hpp"
#include "cloudflare/multipart.hpp"
#include "util/text.hpp"

namespace tovani::cloudflare {
namespace {

// One distinct asset: files with equal bytes and extension share it.
struct Asset {
  // Views into the caller's file bytes. They stay valid only while the caller's files do.
  std::string_view bytes;
  std::string_view content_type;
};

struct Account {
  std::string id;
  std::optional<std::string> subdomain;
};

// A non-blank given id skips the token check. If its subdomain lookup fails, the subdomain is
// simply none, not an error. A missing id, or one of only whitespace, falls through to
// verify_token, which builds its own client from `routing` without the deploy's limits.
Result<Account> find_account(net::HttpClient& client, std::string_view authorization, std::string_view token,
                             std::optional<std::string_view> account_id, const net::Routing& routing) {
  if (account_id) {
    const std::string_view given = text::trim(*account_id);
    if (!given.empty()) return Account{std::string(given), fetch_workers_subdomain(client, authorization, given)};
  }
  auto info = verify_token(token, routing);
  if (!info) return fail(std::move(info.error()));
  return Account{std::move(info->account_id), std::move(info->subdomain)};
}

}  // namespace

Result<DeployResult> deploy_files(std::string_view token, std::optional<std::string_view> account_id,
                                  std::string_view worker_name, const std::vector<SiteFileRef>& files,
                                  std::string_view worker_script, bool enable_default_domain,
                                  const net::Routing& routing, const ApiLimits& limits) {
  const std::string_view trimmed_token = text::trim(token);
  // A token of only whitespace fails before any request goes out.
  if (trimmed_token.empty()) return fail(cloudflare_error("API Token 不能为空"));
  const std::string script = script_name_for(worker_name);
  auto client = make_api_client(routing, limits);
  const std::string authorization = bearer(trimmed_token);

  auto account = find_account(client, authorization, trimmed_token, account_id, routing);
  if (!account) return fail(std::move(account.error()));
  const std::string account_base = account_url(account->id);
  const std::string script_url = account_base + "/workers/scripts/" + url_piece(script);

  std::unordered_map<std::string, Asset> assets;
  UploadSessionRequest session_request;
  for (const auto& file : files) {
    const std::string& hash = file.hash;
    // The manifest is keyed by path, so a path listed twice keeps its later entry.
    session_request.manifest[std::string(file.path)] = ManifestEntry{hash, file.bytes.size()};
    // try_emplace keeps the first file for each hash. Files with equal hashes share one upload,
    // and any of them answers for that hash.
    assets.try_emplace(hash, Asset{file.bytes, content_type_for_path(file.path)});
  }

  // The session: the platform answers with the hashes it does not hold yet.
  auto session_body = write_upload_session_request(session_request);
  if (!session_body) return fail(std::move(session_body.error()));
  auto session_response =
      send_api(client,
               api_request("POST", script_url + "/assets-upload-session", authorization,
                           std::move(*session_body), "application/json"),
               "创建上传会话失败: ");
  if (!session_response) return fail(cloudflare_error(session_response.error()));
  auto session = read_answer<UploadSessionResult>(*session_response, upload_session_result_record());
  if (!session) return fail(cloudflare_error(session.error()));
  if (!session->succeeded()) return fail(cloudflare_error(session->error_text()));
  if (!session->envelope.result) return fail(cloudflare_error("Cloudflare 返回结果为空"));
  // A missing jwt leaves an empty token, so bucket uploads carry "Bearer " alone.
  const std::string upload_token = session->envelope.result->jwt.value_or("");
  // Without buckets nothing is uploaded and every manifest entry counts as reused.
  const auto buckets = session->envelope.result->buckets.value_or(std::vector<std::vector<std::string>>{});

  std::uint64_t uploaded = 0;
  for (const auto& bucket : buckets) uploaded += bucket.size();
  const std::uint64_t entries = session_request.manifest.size();
  // uploaded counts bucket hashes, while entries counts paths. With 10 paths and buckets
  // [[a,b],[c]], uploaded is 3 and reused is 7. Paths sharing a hash count as reused, and if the
  // platform lists more hashes than there are paths, reused is 0.
  const std::uint64_t reused = entries > uploaded ? entries - uploaded : 0;

  // Every bucket is authorised by the session's token; the last non-empty
  // token a bucket answers with completes the upload.
  std::string completion_token = upload_token;
  const std::string upload_authorization = bearer(upload_token);
  for (const auto& bucket : buckets) {
    std::vector<StreamedPart> parts;
    parts.reserve(bucket.size());
    for (const auto& hash : bucket) {
      const auto found = assets.find(hash);
      // A requested hash that no file has stops the deploy before this bucket is sent. Buckets
      // sent earlier stay uploaded.
      if (found == assets.end()) return fail(cloudflare_error("上传分片缺少资源哈希: " + hash));
      // Each part is named by its hash, both as field and as file name.
      parts.push_back({hash, hash, std::string(found->second.content_type), found->second.bytes, true});
    }
    // Each bucket gets its own boundary and its own streamed body built from the file views.
    const std::string boundary = multipart_boundary();
    net::Request request = api_request("POST", account_base + "/workers/assets/upload?base64=true",
                                       upload_authorization, {}, multipart_content_type(boundary));
    request.stream = multipart_stream(boundary, parts);
    auto response = send_api(client, request, "上传资源分片失败: ");
    if (!response) return fail(cloudflare_error(response.error()));
    auto answer = read_answer<UploadBucketResult>(*response, upload_bucket_result_record());
    if (!answer) return fail(cloudflare_error(answer.error()));
    if (!answer->succeeded()) return fail(cloudflare_error(answer->error_text()));
    // A missing or empty jwt keeps the token held so far.
    if (answer->envelope.result && answer->envelope.result->jwt && !answer->envelope.result->jwt->empty()) {
      completion_token = *answer->envelope.result->jwt;
    }
  }

  ScriptMetadata script_metadata;
  script_metadata.assets.jwt = std::move(completion_token);
  auto metadata = write_script_metadata(script_metadata);
  if (!metadata) return fail(std::move(metadata.error()));
  const std::string boundary = multipart_boundary();
  // The metadata part has no file name. The script part is "worker.js", sent as a JavaScript
  // module.
  const std::vector<MultipartPart> script_parts = {
      {"metadata", std::nullopt, "application/json", std::move(*metadata)},
      {"worker.js", "worker.js", "application/javascript+module", std::string(worker_script)},
  };
  // Once the script is sent whole, a lost answer may hide a live site: the
  // message must not call that a failure. An answer that breaks off inside
  // its body tells no more than one that never came, nor does a 5xx: a
  // gateway's page, or the platform's own error, after the script went out.
  auto script_response = send_api_reporting_unknown(
      client,
      api_request("PUT", script_url, authorization, multipart_body(boundary, script_parts),
                  multipart_content_type(boundary)),
      "部署 Worker 脚本失败: ", kScriptOutcomeUnknown);
  // A failure before the script went out whole is a plain Cloudflare error. After that point, the
  // error is already marked unknown with kScriptOutcomeUnknown.
  if (!script_response) return fail(std::move(script_response.error()));
  if (script_response->body_error) {
    return fail(outcome_unknown_error(std::string(kScriptOutcomeUnknown) + *script_response->body_error));
  }
  // For the detail, the 5xx body is read as an envelope. When it is not one, such as a gateway's
  // HTML page, the raw status and body snippet are used instead.
  if (script_response->status >= 500) {
    auto answer = read_envelope(*script_response);
    const std::string detail =
        answer ? answer->error_text() : api_error_text(script_response->status, {}, script_response->body);
    return fail(outcome_unknown_error(std::string(kScriptOutcomeUnknown) + detail));
  }
  // A 4xx answer, or success false below 500, is a plain failure: the platform answered, so the
  // outcome is known.
  auto script_answer = read_envelope_checked(*script_response);
  if (!script_answer) return fail(cloudflare_error(script_answer.error()));

  // The site is live either way; a refused switch only leaves the route as it was.
  if (enable_default_domain) (void)set_default_domain_enabled(client, authorization, account->id, script, true);

  DeployResult result;
  result.account_id = account->id;
  result.script_name = script;
  // Without a known subdomain the result has no URL.
  if (account->subdomain) result.url = default_domain_url(script, *account->subdomain);
  result.uploaded = uploaded;
  result.reused = reused;
  return result;
}

// Deploys with the default ApiLimits.
Result<DeployResult> deploy_site(std::string_view token, std::optional<std::string_view> account_id,
                                 std::string_view worker_name, const bundle::SiteBundle& site,
                                 bool enable_default_domain, const net::Routing& routing) {
  std::vector<SiteFileRef> files;
  files.reserve(site.files.size());
  // The references point into `site`, which outlives the call, so no bytes are copied and the
  // builder's hashes are reused.
  for (const auto& file : site.files) files.push_back({file.path, file.bytes, file.asset_hash});
  return deploy_files(token, account_id, worker_name, files, site.worker_script, enable_default_domain, routing);
}

}  // namespace tovani::cloudflare
