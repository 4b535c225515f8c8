#pragma once
// One running copy of a program: the copy that runs listens on a local
// socket, and a later start asks it to show its windows instead of opening
// its own. The socket lives in the user's private runtime folder
// ($XDG_RUNTIME_DIR: the user's own, and no one else may write to it), has
// mode 0600, and both ends check that the other is the same user.
//
// Which start runs is not decided here: the caller holds a lock of its own
// (one per workspace) and only the holder listens, so a socket left behind
// by a copy that died is stale and is replaced.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace tovani::ui {

// "<runtime folder>/<name>.sock"; an error that says why when there is no
// private runtime folder or the path would be too long for a socket.
std::expected<std::filesystem::path, std::string> instance_socket_path(std::string_view name);

class InstanceListener {
 public:
  // Listens on `socket` (replacing a stale socket of this user there, and
  // nothing else); `show` runs on the main thread, in Qt's event loop, once
  // for each later start that asks.
  static std::expected<std::unique_ptr<InstanceListener>, std::string> listen(const std::filesystem::path& socket,
                                                                              std::function<void()> show);
  // Stops listening and removes the socket, when it is still this one's.
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

 private:
  InstanceListener(std::filesystem::path socket, int fd, std::function<void()> show);
  void answer_waiting_starts();

  std::filesystem::path socket_;
  int fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::function<void()> show_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// From a later start: asks the copy listening on `socket` to show itself,
// waiting at most `limit` for its answer. An error that says why when no
// copy of this user's answered.
std::expected<void, std::string> ask_running_instance_to_show(const std::filesystem::path& socket,
                                                              std::chrono::milliseconds limit);

}  // namespace tovani::ui
