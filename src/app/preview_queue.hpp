#pragma once
// Preview generations waiting for a worker, newest request first. The views
// ask for the previews of what they show on every render; each ask marks
// the request with the render ("pass") it came from and makes it the newest,
// so the cells the user looks at now go first, and a request that the latest
// render no longer asked for (its cell was scrolled away, its folder left)
// can be dropped before it ever runs.
#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovani::app {

struct PreviewRequest {
  std::string photo_id;
  bool large = false;
  std::filesystem::path source;
  std::uint8_t orientation = 1;
};

class PreviewQueue {
 public:
  // Queues `request`, asked in `pass`, as the newest.
  void ask(PreviewRequest request, std::uint64_t pass);
  // Marks a waiting request asked again in `pass`, as the newest; false
  // when none waits (it runs, or was never asked).
  bool ask_again(std::string_view photo_id, bool large, std::uint64_t pass);
  // Removes and returns the waiting requests last asked before `pass`.
  std::vector<PreviewRequest> drop_asked_before(std::uint64_t pass);
  // Removes and returns the newest waiting request.
  std::optional<PreviewRequest> take_newest();
  bool waiting(std::string_view photo_id, bool large) const { return by_key_.contains(key_of(photo_id, large)); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    PreviewRequest request;
    std::uint64_t pass;
  };
  static std::string key_of(std::string_view photo_id, bool large);
  // Oldest ask first; asks only ever move an entry to the back, so the
  // passes never decrease from front to back.
  std::list<Entry> entries_;
  std::unordered_map<std::string, std::list<Entry>::iterator> by_key_;
};

}  // namespace tovani::app
