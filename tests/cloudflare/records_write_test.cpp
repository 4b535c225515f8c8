/*
 * Checks the JSON request bodies the record writers produce, text for text: key order, string
 * escaping and number range. It also checks that text that is not valid UTF-8 makes the write fail
 * with a Json error. `value_or("?")` turns a failed write into "?", so the comparison shows it.
 */
#include <gtest/gtest.h>

#include "cloudflare/records.hpp"

namespace tovani::cloudflare {
namespace {

// Manifest keys come out in byte order: "/Z" (0x5A) before "/a" (0x61), and "/é", whose first byte
// 0xC3 is above all ASCII, comes last. A size as large as the largest 64-bit unsigned value is
// written in full.
TEST(RequestBodies, ManifestIsSortedByBytes) {
  UploadSessionRequest request;
  request.manifest["/b"] = {"bbbb", 2};
  request.manifest["/a"] = {"aaaa", 0};
  request.manifest["/\xc3\xa9.jpg"] = {"eeee", 18446744073709551615ull};
  request.manifest["/Z"] = {"zzzz", 1};
  EXPECT_EQ(write_upload_session_request(request).value_or("?"),
            R"({"manifest":{"/Z":{"hash":"zzzz","size":1},"/a":{"hash":"aaaa","size":0},"/b":{"hash":"bbbb","size":2},)"
            "\"/\xc3\xa9.jpg\":{\"hash\":\"eeee\",\"size\":18446744073709551615}}}");
  EXPECT_EQ(write_upload_session_request({}).value_or("?"), R"({"manifest":{}})");
}

// Only the JWT varies; it is written as a JSON string with quote, backslash and newline escaped,
// and an empty token stays an empty string.
TEST(RequestBodies, ScriptMetadataIsFixedButTheToken) {
  const std::string expected_head = R"({"main_module":"worker.js","compatibility_date":"2025-04-01",)"
                                    R"("bindings":[{"name":"ASSETS","type":"assets"}],"assets":{"jwt":)";
  const std::string expected_tail =
      R"(,"config":{"run_worker_first":true,"html_handling":"none","not_found_handling":"none"}}})";
  for (const auto& [token, written] : std::vector<std::pair<std::string, std::string>>{
           {"tok.en-1", R"("tok.en-1")"}, {"", R"("")"}, {"a\"b\\c\n", R"("a\"b\\c\n")"}}) {
    ScriptMetadata metadata;
    metadata.assets.jwt = token;
    EXPECT_EQ(write_script_metadata(metadata).value_or("?"), expected_head + written + expected_tail);
  }
}

TEST(RequestBodies, WorkerDomain) {
  WorkerDomainRequest request{"photos.example.com", "kestrova-gallery", "z1"};
  EXPECT_EQ(write_worker_domain_request(request).value_or("?"),
            R"({"hostname":"photos.example.com","service":"kestrova-gallery","zone_id":"z1","environment":"production"})");
  // The lengths of the two fixed default-domain bodies are pinned.
  EXPECT_EQ(kEnableDefaultDomainBody.size(), 16u);
  EXPECT_EQ(kDisableDefaultDomainBody.size(), 17u);
}

TEST(RequestBodies, TextThatIsNotUtf8IsAJsonError) {
  WorkerDomainRequest request{"bad\xff", "s", "z"};
  const auto written = write_worker_domain_request(request);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is<CoreError::Json>());
}

}  // namespace
}  // namespace tovani::cloudflare
