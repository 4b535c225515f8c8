#pragma once
// One fake Cloudflare per test suite; a fresh state before every test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fake_cloudflare/fake_cloudflare.hpp"

namespace tovani::cloudflare {

class FakeApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The machine's proxy settings must not reroute the requests.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    fake_ = new testing::FakeCloudflare({"api.cloudflare.com", "photos.example.com", "www.example.com",
                                         "shop.example.org", "live.example.org"});
  }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override { fake_->reset(); }

  // The routing of the fake, plus hosts that reach it without a certificate for them.
  static net::Routing routing() {
    auto r = fake_->routing();
    r.routes.push_back({"nocert.example.org", "127.0.0.1:" + std::to_string(fake_->port())});
    return r;
  }

  // "METHOD /path?query" of every request since the test began.
  static std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto& r : fake_->requests()) out.push_back(r["method"].get<std::string>() + " " + r["url"].get<std::string>());
    return out;
  }

  static std::string header_of(const nlohmann::json& request, const std::string& name) {
    for (const auto& h : request["headers"]) {
      if (h[0] == name) return h[1];
    }
    return "<none>";
  }

  static testing::FakeCloudflare* fake_;
};

inline testing::FakeCloudflare* FakeApiTest::fake_ = nullptr;

}  // namespace tovani::cloudflare
