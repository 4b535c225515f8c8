/*
 * Defines the JSON readers for the answer records. Each record function builds its field table
 * once, in a function-local static, and returns a reference to it. The list functions wrap an item
 * record in json::list. Required fields must be present in the answer; optional ones may be left
 * out and then stay empty.
 */
#include "cloudflare/records.hpp"

namespace tovani::cloudflare {

// Both fields are optional, so an error item with neither code nor message still reads.
const json::Record<CfErrorItem>& cf_error_item_record() {
  static const json::Record<CfErrorItem> record("struct CfErrorItem", {
                                                                          json::optional("code", &CfErrorItem::code),
                                                                          json::optional("message", &CfErrorItem::message),
                                                                      });
  return record;
}

// Only the id is required: an account listing with an item lacking it fails to read as a whole.
const json::Record<AccountItem>& account_item_record() {
  static const json::Record<AccountItem> record("struct AccountItem", {
                                                                          json::required("id", &AccountItem::id),
                                                                          json::optional("name", &AccountItem::name),
                                                                      });
  return record;
}

// A missing name is allowed here; list_zones skips nameless zones instead of failing the page.
const json::Record<ZoneItem>& zone_item_record() {
  static const json::Record<ZoneItem> record("struct ZoneItem", {
                                                                    json::required("id", &ZoneItem::id),
                                                                    json::optional("name", &ZoneItem::name),
                                                                });
  return record;
}

// Hostname and service may be left out. detach_other_domains treats a missing service as this
// script's own and a missing hostname as empty text.
const json::Record<WorkerDomainItem>& worker_domain_item_record() {
  static const json::Record<WorkerDomainItem> record("struct WorkerDomainItem",
                                                     {
                                                         json::required("id", &WorkerDomainItem::id),
                                                         json::optional("hostname", &WorkerDomainItem::hostname),
                                                         json::optional("service", &WorkerDomainItem::service),
                                                     });
  return record;
}

const json::Record<SubdomainResult>& subdomain_result_record() {
  static const json::Record<SubdomainResult> record("struct SubdomainResult",
                                                    {
                                                        json::optional("subdomain", &SubdomainResult::subdomain),
                                                    });
  return record;
}

// Both fields are optional, so a successful answer may carry neither the token nor any buckets.
const json::Record<UploadSessionResult>& upload_session_result_record() {
  static const json::Record<UploadSessionResult> record("struct UploadSessionResult",
                                                        {
                                                            json::optional("jwt", &UploadSessionResult::jwt),
                                                            json::optional("buckets", &UploadSessionResult::buckets),
                                                        });
  return record;
}

const json::Record<UploadBucketResult>& upload_bucket_result_record() {
  static const json::Record<UploadBucketResult> record("struct UploadBucketResult",
                                                       {
                                                           json::optional("jwt", &UploadBucketResult::jwt),
                                                       });
  return record;
}

// A new Reader is built on each call, but each one refers to the single static record above.
json::Reader<std::vector<AccountItem>> account_list() {
  return json::list(json::Reader<AccountItem>(account_item_record()));
}

json::Reader<std::vector<ZoneItem>> zone_list() { return json::list(json::Reader<ZoneItem>(zone_item_record())); }

// Used by detach_other_domains to read the domains listed for one script.
json::Reader<std::vector<WorkerDomainItem>> domain_list() {
  return json::list(json::Reader<WorkerDomainItem>(worker_domain_item_record()));
}

}  // namespace tovani::cloudflare
