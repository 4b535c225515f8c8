// Answer records read with the strict rules; texts built here.
#include <gtest/gtest.h>

#include "cloudflare/records.hpp"

namespace tovani::cloudflare {
namespace {

using AccountList = std::vector<AccountItem>;

// A reader for a JSON list whose items follow the account record's rules.
json::Reader<AccountList> accounts() { return json::list(json::Reader<AccountItem>(account_item_record())); }

TEST(EnvelopeReading, SuccessErrorsAndResultPresence) {
  struct Case {
    std::string text;
    bool success;
    std::vector<CfErrorItem> errors;
    bool has_result;
  };
  // Cases that must read: null `result` and `errors` count as absent, and `errors` items may lack
  // a code or a message. The code may be as low as INT64_MIN. Unknown keys and trailing whitespace
  // are accepted. The array form [success, errors, result] is read by position, with a null third
  // element meaning no result. Since `json::ignored()` accepts any value, any non-null result
  // counts as present.
  const std::vector<Case> cases = {
      {R"({"success":true})", true, {}, false},
      {R"({"success":true,"result":null,"errors":null})", true, {}, false},
      {R"({"success":false,"errors":[]})", false, {}, false},
      {R"({"success":true,"result":{"any":[1,2.5,"x",null]}})", true, {}, true},
      {R"({"success":false,"errors":[{"message":"only message"},{"code":9109}]})", false,
       {{std::nullopt, "only message"}, {9109, std::nullopt}}, false},
      {R"({"errors":[{"code":-9223372036854775808,"message":null}],"success":false})", false,
       {{INT64_MIN, std::nullopt}}, false},
      {R"({"messages":[],"result_info":{"page":1},"success":true,"result":7} )" "\n", true, {}, true},
      {R"([true,[{"code":1,"message":"array form"}],null])", true, {{1, "array form"}}, false},
  };
  for (const auto& c : cases) {
    auto read = read_cf_envelope<json::Ignored>(c.text, json::ignored());
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(read->success, c.success) << c.text;
    EXPECT_EQ(read->errors, c.errors) << c.text;
    EXPECT_EQ(read->result.has_value(), c.has_result) << c.text;
  }
}

TEST(EnvelopeReading, Failures) {
  struct Case {
    std::string text;
    std::string error_contains;
  };
  // Cases that must fail: a missing or repeated `success`, text after the value, and wrong types.
  // An error code must be a plain integer within int64, so 9109.0, 1e3 and 9223372036854775808
  // (one above INT64_MAX) are refused. A non-object where a record belongs names that record's
  // struct, and HTML and empty bodies are refused.
  const std::vector<Case> cases = {
      {R"({"result":null})", "missing field `success`"},
      {R"({"success":true,"success":true})", "duplicate field `success`"},
      {R"({"success":true} x)", ""},
      {R"({"success":"true"})", "a boolean"},
      {R"({"success":1})", "a boolean"},
      {R"({"success":false,"errors":[{"code":9109.0}]})", ""},
      {R"({"success":false,"errors":[{"code":1e3}]})", ""},
      {R"({"success":false,"errors":[{"code":9223372036854775808}]})", ""},
      {R"({"success":false,"errors":[{"message":5}]})", "a string"},
      {R"({"success":false,"errors":["text"]})", "struct CfErrorItem"},
      {R"({"success":false,"errors":{}})", ""},
      {R"("success")", "struct CfEnvelope"},
      {"<html><body>403 Forbidden</body></html>", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto read = read_cf_envelope<json::Ignored>(c.text, json::ignored());
    ASSERT_FALSE(read) << c.text;
    EXPECT_FALSE(read.error().empty());
    // An empty `error_contains` is found at position 0, so those cases only check that reading
    // failed with a non-empty message.
    EXPECT_NE(read.error().find(c.error_contains), std::string::npos) << c.text << " gave " << read.error();
  }
}

// In an account, `name` may be left out and reads as absent.
TEST(ResultRecords, Accounts) {
  auto read = read_cf_envelope<AccountList>(R"({"success":true,"result":[{"id":"a1","name":"Main"},{"id":"a2"}]})",
                                            accounts());
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->result);
  ASSERT_EQ(read->result->size(), 2u);
  EXPECT_EQ((*read->result)[0].name, "Main");
  EXPECT_EQ((*read->result)[1].id, "a2");
  EXPECT_FALSE((*read->result)[1].name);

  // One item without `id` fails the whole list.
  auto without_id = read_cf_envelope<AccountList>(R"({"success":true,"result":[{"id":"a1"},{"name":"x"}]})", accounts());
  ASSERT_FALSE(without_id);
  EXPECT_NE(without_id.error().find("missing field `id`"), std::string::npos) << without_id.error();

  // A number where an account object belongs is reported under the account record's struct name.
  auto not_a_record = read_cf_envelope<AccountList>(R"({"success":true,"result":[1]})", accounts());
  ASSERT_FALSE(not_a_record);
  EXPECT_NE(not_a_record.error().find("struct AccountItem"), std::string::npos) << not_a_record.error();
}

// Every record reader names its own struct when the result is a string instead of an object.
TEST(ResultRecords, TypeErrorsNameTheRecord) {
  const auto expect_names = [](const auto& read, const std::string& name) {
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find(name), std::string::npos) << read.error();
  };
  const std::string body = R"({"success":true,"result":"x"})";
  expect_names(read_cf_envelope<ZoneItem>(body, zone_item_record()), "struct ZoneItem");
  expect_names(read_cf_envelope<WorkerDomainItem>(body, worker_domain_item_record()), "struct WorkerDomainItem");
  expect_names(read_cf_envelope<SubdomainResult>(body, subdomain_result_record()), "struct SubdomainResult");
  expect_names(read_cf_envelope<UploadSessionResult>(body, upload_session_result_record()), "struct UploadSessionResult");
  expect_names(read_cf_envelope<UploadBucketResult>(body, upload_bucket_result_record()), "struct UploadBucketResult");
}

// `buckets` is optional; `jwt` may be null, and it then reads as absent.
TEST(ResultRecords, UploadSessionAndBuckets) {
  auto without_buckets =
      read_cf_envelope<UploadSessionResult>(R"({"success":true,"result":{"jwt":"t"}})", upload_session_result_record());
  ASSERT_TRUE(without_buckets) << without_buckets.error();
  EXPECT_EQ(without_buckets->result->jwt, "t");
  EXPECT_FALSE(without_buckets->result->buckets);

  // Buckets are lists of hash strings, and an empty bucket is kept as an empty list.
  auto with_buckets = read_cf_envelope<UploadSessionResult>(
      R"({"success":true,"result":{"jwt":null,"buckets":[["h1","h2"],[]]}})", upload_session_result_record());
  ASSERT_TRUE(with_buckets) << with_buckets.error();
  EXPECT_FALSE(with_buckets->result->jwt);
  EXPECT_EQ(with_buckets->result->buckets, (std::vector<std::vector<std::string>>{{"h1", "h2"}, {}}));

  // A non-string inside a bucket fails the whole read.
  auto bad_bucket = read_cf_envelope<UploadSessionResult>(R"({"success":true,"result":{"buckets":[["h1",2]]}})",
                                                          upload_session_result_record());
  EXPECT_FALSE(bad_bucket);

  // A domain item with only `id` still reads, with its other fields absent.
  auto domain = read_cf_envelope<std::vector<WorkerDomainItem>>(
      R"({"success":true,"result":[{"id":"d1","hostname":"a.com","service":"s","zone_id":"z"},{"id":"d2"}]})",
      json::list(json::Reader<WorkerDomainItem>(worker_domain_item_record())));
  ASSERT_TRUE(domain) << domain.error();
  EXPECT_EQ((*domain->result)[0].hostname, "a.com");
  EXPECT_FALSE((*domain->result)[1].service);

  // An empty result object reads with `subdomain` absent.
  auto subdomain = read_cf_envelope<SubdomainResult>(R"({"success":true,"result":{}})", subdomain_result_record());
  ASSERT_TRUE(subdomain) << subdomain.error();
  EXPECT_FALSE(subdomain->result->subdomain);
}

}  // namespace
}  // namespace tovani::cloudflare
