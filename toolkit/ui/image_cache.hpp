#pragma once
// Images from file paths, decoded off the UI thread at the size they are
// shown at and kept in a least-recently-used cache capped in bytes. A frame
// asks only for the images it paints; a miss starts one decode on the
// dispatcher's urgent lane (the window waits for it, background work does
// not) and the windows repaint when it lands.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/dispatcher.hpp"
#include "ui/geometry.hpp"
#include "ui/style.hpp"
#include "ui/subscription.hpp"

namespace tovani::ui {

// Decodes `path` scaled for a box of `box` device pixels: covering it, or
// contained in it, aspect kept; EXIF orientation applied. Null on failure.
QImage decode_image_for_box(const std::string& path, QSize box, ObjectFit fit);

class ImageCache {
 public:
  // Pictures are kept at the size they are shown at, so what a window can
  // show at once is bounded by its pixels: a 4K screen full of pictures is
  // 33 MB decoded. Two such screens keep a scroll back (or a pane shown
  // again) on decoded pictures; more would only hold pictures long out of
  // view, in a window that also makes previews on every core and holds a
  // whole site while it publishes (the cache was the largest holder of a
  // publishing window's memory at three screens).
  static constexpr std::size_t kDefaultCapBytes = 64u * 1024u * 1024u;

  explicit ImageCache(Dispatcher& dispatcher, std::size_t cap_bytes = kDefaultCapBytes);
  ~ImageCache();

  // The decoded image, or null while it is being decoded or when it failed
  // (a miss starts the decode).
  const QImage* get(const std::string& path, QSize device_box, ObjectFit fit);
  // The decoded image if it is cached; starts nothing and keeps the order.
  const QImage* peek(const std::string& path, QSize device_box, ObjectFit fit) const;
  // Runs on the main thread after each decode that landed.
  void set_on_ready(std::function<void()> on_ready) { on_ready_ = std::move(on_ready); }
  void set_cap_bytes(std::size_t cap);
  std::size_t bytes() const { return bytes_; }
  std::size_t entries() const { return entries_.size(); }
  std::size_t in_flight() const { return pending_.size(); }
  bool failed(const std::string& path, QSize device_box, ObjectFit fit) const;
  // fn(path) on the main thread after a decode of `path` failed (a file
  // that is gone, or not a picture). Ends when dropped.
  Subscription on_decode_failed(std::function<void(const std::string& path)> fn);
  // Forgets the failures of `path`, so that it is decoded again when next
  // painted (a file written anew under the same name).
  void forget_failures(const std::string& path);
  // Forgets everything, e.g. after the files changed on disk.
  void clear();

 private:
  struct Entry {
    QImage image;
    std::size_t bytes;
    std::list<std::string>::iterator order;
  };
  static std::string key_of(const std::string& path, QSize box, ObjectFit fit);
  void insert(const std::string& key, QImage image);
  void evict();

  Dispatcher& dispatcher_;
  std::size_t cap_;
  std::size_t bytes_ = 0;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> order_;  // most recent first
  std::unordered_set<std::string> pending_;
  std::unordered_set<std::string> failed_;
  std::function<void()> on_ready_;
  struct FailureListener {
    std::uint64_t id;
    std::function<void(const std::string&)> fn;
  };
  std::shared_ptr<std::vector<FailureListener>> failure_listeners_ = std::make_shared<std::vector<FailureListener>>();
  std::uint64_t next_listener_ = 1;
  std::shared_ptr<ImageCache*> alive_;
};

}  // namespace tovani::ui
