/*
 * Lets one running copy of a program answer every later start through a Unix stream socket in the
 * user's runtime folder. instance_socket_path checks that folder and builds the socket's path.
 * InstanceListener::listen binds there, records the socket file's device and inode, and has a
 * QSocketNotifier call answer_waiting_starts from the event loop. ask_running_instance_to_show
 * connects from a later start and waits for kShown. The listener's destructor removes the socket
 * file only while it is still the one this listener bound.
 */
#include "ui/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tovani::ui {
namespace {

namespace fs = std::filesystem;

// What the running copy answers once it has shown itself.
constexpr std::string_view kShown = "shown\n";
// Later starts answered in one turn of the event loop at most; the rest
// wait for the next turn.
constexpr int kAnswersPerTurn = 8;

// Reads errno at the moment it is called, so it must run before any other call that may change
// errno.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Owns a descriptor and closes it on destruction, unless release has handed it on.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::expected<sockaddr_un, std::string> address_of(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path also needs room for the terminating null, which the memcpy below copies too.
  if (socket.native().size() >= sizeof address.sun_path) {
    return std::unexpected("the socket path " + socket.string() + " is too long");
  }
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
  return address;
}

bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // SO_PEERCRED gives the credentials the peer had when the connection was made. They are compared
  // with this process's effective uid.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace

std::expected<fs::path, std::string> instance_socket_path(std::string_view name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/')
    return std::unexpected(std::string("no runtime folder (XDG_RUNTIME_DIR)"));
  struct stat info {};
  // lstat does not follow a symbolic link, so a link in place of the folder fails the directory
  // check below.
  if (::lstat(runtime, &info) != 0) return std::unexpected(system_error(std::string("the runtime folder ") + runtime));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(std::string("the runtime folder ") + runtime + " is not a folder of this user's alone");
  }
  fs::path socket = fs::path(runtime) / (std::string(name) + ".sock");
  // Builds the address only to check that the path fits in a socket address.
  if (auto address = address_of(socket); !address) return std::unexpected(address.error());
  return socket;
}

// ------------------------------------------------------------ the first copy

std::expected<std::unique_ptr<InstanceListener>, std::string> InstanceListener::listen(const fs::path& socket,
                                                                                       std::function<void()> show) {
  auto address = address_of(socket);
  if (!address) return std::unexpected(address.error());
  struct stat existing {};
  if (::lstat(socket.c_str(), &existing) == 0) {
    // Left by a copy that ended without removing it: only ever a socket of
    // this user's, which is replaced; anything else stays.
    if (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::geteuid()) {
      return std::unexpected(socket.string() + " is in the way and is not a socket of this user's");
    }
    if (::unlink(socket.c_str()) != 0) return std::unexpected(system_error("cannot remove " + socket.string()));
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return std::unexpected(system_error("cannot make a socket"));
  // The file bind makes takes this mode: nobody else may connect, even for
  // the moment before the chmod below.
  (void)::fchmod(fd.get(), S_IRUSR | S_IWUSR);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return std::unexpected(system_error("cannot listen on " + socket.string()));
  }
  struct stat bound {};
  // Records the bound file's device and inode for the destructor. Any failure after bind removes
  // the file that bind made.
  if (::chmod(socket.c_str(), S_IRUSR | S_IWUSR) != 0 || ::lstat(socket.c_str(), &bound) != 0 ||
      ::listen(fd.get(), 4) != 0) {
    // Taken before unlink, which may change errno.
    const std::string why = system_error("cannot listen on " + socket.string());
    ::unlink(socket.c_str());
    return std::unexpected(why);
  }
  std::unique_ptr<InstanceListener> listener(new InstanceListener(socket, fd.release(), std::move(show)));
  listener->device_ = bound.st_dev;
  listener->inode_ = bound.st_ino;
  return listener;
}

InstanceListener::InstanceListener(fs::path socket, int fd, std::function<void()> show)
    : socket_(std::move(socket)),
      fd_(fd),
      show_(std::move(show)),
      notifier_(std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read)) {
  // The notifier is also the connection's context object, so the slot goes away together with the
  // notifier.
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { answer_waiting_starts(); });
}

InstanceListener::~InstanceListener() {
  // Destroys the notifier first, so it no longer watches a descriptor that is about to be closed.
  notifier_.reset();
  ::close(fd_);
  // Not a socket that a later holder of the lock has put in its place.
  struct stat now {};
  if (::lstat(socket_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) ::unlink(socket_.c_str());
}

void InstanceListener::answer_waiting_starts() {
  for (int answered = 0; answered < kAnswersPerTurn; ++answered) {
    // The listening socket is non-blocking, so accept4 fails instead of waiting once the queue is
    // empty.
    Fd start(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (start.get() < 0) return;  // none waiting (or one that gave up)
    // A start of another user is closed without an answer, but it still counts towards the eight
    // per turn.
    if (!peer_is_this_user(start.get())) continue;
    if (show_) show_();
    // Never blocks: a few bytes into an empty socket buffer.
    (void)::send(start.get(), kShown.data(), kShown.size(), MSG_NOSIGNAL);
  }
}

// ------------------------------------------------------------ a later start

std::expected<void, std::string> ask_running_instance_to_show(const fs::path& socket, std::chrono::milliseconds limit) {
  auto address = address_of(socket);
  if (!address) return std::unexpected(address.error());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return std::unexpected(system_error("cannot make a socket"));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return std::unexpected(system_error("no answer on " + socket.string()));
  }
  if (!peer_is_this_user(fd.get())) return std::unexpected(socket.string() + " is held by another user");
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string answer;
  char buffer[16];
  while (answer.size() < kShown.size()) {
    // Rounds up, so 0.3 ms left waits 1 ms instead of spinning with a zero timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected("no answer on " + socket.string() + " in time");
    pollfd ready{fd.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno != EINTR) return std::unexpected(system_error("no answer on " + socket.string()));
    // A timeout or an interrupt goes round again, and the next pass ends the wait once the
    // deadline has passed.
    if (polled <= 0) continue;
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    // The running copy has closed the connection; the comparison below decides whether it answered
    // in full.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(system_error("no answer on " + socket.string()));
    }
    // The answer may arrive in pieces: "sho" then "wn\n" add up to kShown.
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  // A longer answer fails here too.
  if (answer != kShown) return std::unexpected("an unexpected answer on " + socket.string());
  return {};
}

}  // namespace tovani::ui
