#pragma once
// Starts the local fake Cloudflare API (server.mjs) for one test program and
// stops it again. The server listens on 127.0.0.1 on a free port; `routing()`
// sends the given host names there and trusts the CA it made.
#include <sys/types.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/http_client.hpp"

namespace tovani::testing {

class FakeCloudflare {
 public:
  // `hosts` become the server certificate's names and the routed hosts; the
  // first one also carries the control calls.
  explicit FakeCloudflare(std::vector<std::string> hosts = {"api.cloudflare.com"});
  ~FakeCloudflare();
  FakeCloudflare(const FakeCloudflare&) = delete;
  FakeCloudflare& operator=(const FakeCloudflare&) = delete;

  std::uint16_t port() const { return port_; }
  std::uint16_t proxy_port() const { return proxy_port_; }
  // A plain-HTTP listener that answers every request with success.
  std::uint16_t plain_port() const { return plain_port_; }
  const std::string& ca_file() const { return ca_file_; }
  net::Routing routing() const;
  // The same hosts reached through the relay, whose pace set_link() sets.
  net::Routing relay_routing() const;

  // Fresh state, no canned answers, empty logs.
  void reset();
  // Empty logs; the state stays.
  void reset_log();
  // Finishes the answers that rules with "hold" keep back, and answers
  // at once from then on until the next reset.
  void release_held();
  // Merges keys into the server's state (tokens, accounts, zones, ...).
  void set_state(const nlohmann::json& values);
  nlohmann::json state();
  // Appends canned answers; see server.mjs for their fields.
  void add_rules(const nlohmann::json& rules);
  void add_rule(const nlohmann::json& rule) { add_rules(nlohmann::json::array({rule})); }
  // The pace of the relay: {bytesPerSecond, stallAfter}; see server.mjs.
  // A reset drops every relayed connection and restores full speed.
  void set_link(const nlohmann::json& pace);
  // Every request the server received since the last reset, oldest first.
  nlohmann::json requests();
  // {bytesReceived, requests, assets, relayed}: small even when the state is large.
  nlohmann::json counters();
  // Every CONNECT target the proxy was asked for.
  nlohmann::json proxy_log();
  // Every request the plain-HTTP listener received.
  nlohmann::json plain_log();

 private:
  nlohmann::json control(const std::string& method, const std::string& what, const std::string& body = {});

  std::vector<std::string> hosts_;
  std::string dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t proxy_port_ = 0;
  std::uint16_t plain_port_ = 0;
  std::uint16_t relay_port_ = 0;
  std::string ca_file_;
};

// Decodes the standard Base64 of the request log.
std::string base64_decode(const std::string& text);

}  // namespace tovani::testing
