/*
 * Runs the Node fake Cloudflare server as a child process and drives it from tests. The
 * constructor makes a temporary folder and a loopback relay socket handed over as descriptor 3,
 * then spawns Node. It then reads the child's first stdout line as JSON giving the ports and the
 * CA file. `routing()` and `relay_routing()` point the hosts at those ports. The control methods
 * are HTTPS calls to /__fake/ on the first host. The destructor closes the child's stdin, stops
 * and waits for it, and removes the folder.
 */
#include "fake_cloudflare/fake_cloudflare.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

// Passed to posix_spawn so the child starts with this process's environment.
extern char** environ;

namespace tovani::testing {
namespace {

// Reads a single byte at a time, so nothing after the newline is taken from the pipe. A read of 0
// means the child closed its stdout, and it throws once the deadline has passed.
std::string read_first_line(int fd, std::chrono::seconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("fake Cloudflare did not start in time");
    pollfd p{fd, POLLIN, 0};
    // A timed-out or interrupted poll goes round again; the deadline check above ends the wait.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) throw std::runtime_error("fake Cloudflare exited before it listened");
    if (c == '\n') return line;
    line += c;
  }
}

// The relay's listening socket, made here because Node cannot size a
// socket's receive buffer. A link that moves bytes slowly holds few of them:
// the peer acknowledges a byte only once it crossed the link. With the
// system's default receive buffer the relay's side would acknowledge a few
// hundred kilobytes at once, which no slow link does.
int relay_listener() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot make the relay's socket");
  const int receive_buffer = 4096;
  // Set before listen, so the connections the relay accepts start from this small buffer.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Loopback with port 0, so the kernel picks a free port; the server reports it as `relay_port`.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
    close(fd);
    throw std::runtime_error("cannot listen for the relay");
  }
  return fd;
}

}  // namespace

FakeCloudflare::FakeCloudflare(std::vector<std::string> hosts) : hosts_(std::move(hosts)) {
  char templ[] = "/tmp/tovani-fake-cloudflare-XXXXXX";
  if (mkdtemp(templ) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  dir_ = templ;

  std::string host_list;
  // Comma-joined, e.g. {"a","b"} gives "a,b".
  for (const auto& h : hosts_) host_list += (host_list.empty() ? "" : ",") + h;

  int in_pipe[2];
  int out_pipe[2];
  // Both pipes are close-on-exec; the dup2 actions below give the child copies on descriptors 0, 1
  // and 3 that survive exec, while the originals close.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  const int relay_fd = relay_listener();
  posix_spawn_file_actions_adddup2(&actions, relay_fd, 3);
  std::string node = TOVANI_NODE;
  std::string script = TOVANI_FAKE_CLOUDFLARE_SCRIPT;
  std::string dir_flag = "--dir";
  std::string hosts_flag = "--hosts";
  std::string relay_flag = "--relay-fd";
  std::string relay_fd_text = "3";
  // posix_spawn takes mutable char pointers, hence the local string copies.
  char* argv[] = {node.data(),      script.data(),     dir_flag.data(),      dir_.data(), hosts_flag.data(),
                  host_list.data(), relay_flag.data(), relay_fd_text.data(), nullptr};
  const int rc = posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copies of the child's ends, so the relay socket lives only in the child
  // and the stdout pipe reaches end of file when the child exits.
  close(relay_fd);
  close(in_pipe[0]);
  close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  if (rc != 0) {
    close(out_pipe[0]);
    throw std::runtime_error("cannot start node");
  }
  std::string line;
  try {
    line = read_first_line(out_pipe[0], std::chrono::seconds(30));
  } catch (...) {
    close(out_pipe[0]);
    throw;
  }
  close(out_pipe[0]);
  // at() throws if the startup line lacks any of these keys.
  const auto info = nlohmann::json::parse(line);
  port_ = info.at("port").get<std::uint16_t>();
  proxy_port_ = info.at("proxy_port").get<std::uint16_t>();
  plain_port_ = info.at("plain_port").get<std::uint16_t>();
  relay_port_ = info.at("relay_port").get<std::uint16_t>();
  ca_file_ = info.at("ca").get<std::string>();
}

FakeCloudflare::~FakeCloudflare() {
  // Closing the child's stdin comes first; waitpid after SIGTERM reaps the child, and folder
  // removal errors are ignored.
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

net::Routing FakeCloudflare::routing() const {
  net::Routing routing;
  // Every host goes to the main port on loopback, trusted through the server's own CA.
  for (const auto& h : hosts_) routing.routes.push_back({h, "127.0.0.1:" + std::to_string(port_)});
  routing.ca_file = ca_file_;
  return routing;
}

net::Routing FakeCloudflare::relay_routing() const {
  net::Routing routing = this->routing();
  // Same hosts and CA, with each target swapped for the relay port.
  for (auto& route : routing.routes) route.target = "127.0.0.1:" + std::to_string(relay_port_);
  return routing;
}

// Throws if the call fails, answers anything but 200, or returns a body that is not JSON; a
// Content-Type is sent only with a non-empty body.
nlohmann::json FakeCloudflare::control(const std::string& method, const std::string& what, const std::string& body) {
  net::ClientSettings settings;
  settings.timeout = std::chrono::seconds(30);
  settings.routing = routing();
  net::HttpClient client(settings);
  net::Request request;
  request.method = method;
  request.url = "https://" + hosts_.front() + "/__fake/" + what;
  request.body = body;
  if (!body.empty()) request.headers.push_back({"Content-Type", "application/json"});
  auto response = client.send(request);
  if (!response) throw std::runtime_error("fake Cloudflare control call failed: " + response.error());
  if (response->status != 200) throw std::runtime_error("fake Cloudflare refused " + what + ": " + response->body);
  return nlohmann::json::parse(response->body);
}

void FakeCloudflare::reset() { control("POST", "reset", "{}"); }
void FakeCloudflare::reset_log() { control("POST", "reset-log", "{}"); }
void FakeCloudflare::release_held() { control("POST", "release", "{}"); }
void FakeCloudflare::set_link(const nlohmann::json& pace) { control("POST", "link", pace.dump()); }
void FakeCloudflare::set_state(const nlohmann::json& values) { control("POST", "state", values.dump()); }
nlohmann::json FakeCloudflare::state() { return control("GET", "state"); }
void FakeCloudflare::add_rules(const nlohmann::json& rules) { control("POST", "rules", rules.dump()); }
nlohmann::json FakeCloudflare::counters() { return control("GET", "counters"); }
// Each of these log getters fetches the whole log and keeps one key.
nlohmann::json FakeCloudflare::requests() { return control("GET", "log").at("requests"); }
nlohmann::json FakeCloudflare::proxy_log() { return control("GET", "log").at("proxy"); }
nlohmann::json FakeCloudflare::plain_log() { return control("GET", "log").at("plain"); }

// Stops at the first '=', and skips characters outside the alphabet, such as line breaks.
std::string base64_decode(const std::string& text) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const auto pos = alphabet.find(c);
    if (pos == std::string_view::npos) continue;
    buffer = (buffer << 6) | static_cast<unsigned>(pos);
    bits += 6;
    // A byte is emitted whenever 8 bits are waiting. For "TWE=", T (19) and W (22) give 12 bits,
    // which emit 0x4D 'M'; E (4) brings 10 bits, which emit 0x61 'a', and '=' ends the loop with
    // "Ma".
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFFu);
    }
  }
  return out;
}

}  // namespace tovani::testing
