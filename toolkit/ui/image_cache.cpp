/*
 * Decodes image files at the device size they are painted at and keeps them in a memory cache
 * ordered by recent use and bounded by a byte cap. A hit in get() answers at once. A miss marks
 * the key pending and runs decode_image_for_box on the dispatcher's urgent background lane. The
 * result comes back on the main thread, where it is either inserted (evicting the least recently
 * used entries) or recorded as failed for the failure listeners, and then on_ready_ fires. Keys
 * join box size, fit and path, so one file shown at two sizes is cached twice.
 */
#include "ui/image_cache.hpp"

#include <QImageReader>
#include <algorithm>
#include <cmath>

namespace tovani::ui {

QImage decode_image_for_box(const std::string& path, QSize box, ObjectFit fit) {
  QImageReader reader(QString::fromStdString(path));
  reader.setAutoTransform(true);
  QSize source = reader.size();
  // When the header gives no usable size, or the box is empty, the whole image is decoded once to
  // learn its size; an empty box gets that full-size image back.
  if (!source.isValid() || source.isEmpty() || box.isEmpty()) {
    QImage whole = reader.read();
    if (whole.isNull() || box.isEmpty()) return whole;
    source = whole.size();
    // Reopens the file so the scaled read below starts again from the beginning.
    reader.setFileName(QString::fromStdString(path));
  }
  // The reader reports the stored size; a quarter turn swaps the axes.
  if (reader.transformation() & QImageIOHandler::TransformationRotate90) source.transpose();
  const double sx = static_cast<double>(box.width()) / source.width();
  const double sy = static_cast<double>(box.height()) / source.height();
  // Cover takes the larger ratio so the picture covers the box, the other fits take the smaller:
  // 4000x3000 into 400x400 scales by 0.1333 to 533x400 for Cover and by 0.1 to 400x300 otherwise;
  // Fill uses the box as it is.
  double scale = fit == ObjectFit::Cover ? std::max(sx, sy) : std::min(sx, sy);
  QSize scaled = fit == ObjectFit::Fill ? box
                                        : QSize(std::max(1, static_cast<int>(std::lround(source.width() * scale))),
                                                std::max(1, static_cast<int>(std::lround(source.height() * scale))));
  QSize stored = scaled;
  // The reader scales before it rotates, so the size it is given is in stored orientation.
  if (reader.transformation() & QImageIOHandler::TransformationRotate90) stored.transpose();
  reader.setScaledSize(stored);
  QImage image = reader.read();
  if (image.isNull()) return image;
  // A decoder may not honour the scaled size, so the result is resized to the exact target.
  if (image.size() != scaled) image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

ImageCache::ImageCache(Dispatcher& dispatcher, std::size_t cap_bytes)
    : dispatcher_(dispatcher), cap_(cap_bytes), alive_(std::make_shared<ImageCache*>(this)) {}

ImageCache::~ImageCache() = default;

// A 400x300 box, fit value 1 and path "p.png" give "400x300/1/p.png"; forget_failures relies on
// the path coming last.
std::string ImageCache::key_of(const std::string& path, QSize box, ObjectFit fit) {
  return std::to_string(box.width()) + "x" + std::to_string(box.height()) + "/" +
         std::to_string(static_cast<int>(fit)) + "/" + path;
}

const QImage* ImageCache::peek(const std::string& path, QSize device_box, ObjectFit fit) const {
  auto it = entries_.find(key_of(path, device_box, fit));
  return it == entries_.end() ? nullptr : &it->second.image;
}

const QImage* ImageCache::get(const std::string& path, QSize device_box, ObjectFit fit) {
  if (device_box.isEmpty()) return nullptr;
  std::string key = key_of(path, device_box, fit);
  if (auto it = entries_.find(key); it != entries_.end()) {
    // A hit moves the key to the front of order_, making it the most recently used.
    order_.splice(order_.begin(), order_, it->second.order);
    return &it->second.image;
  }
  // A key that is decoding or known to fail starts nothing; a failure stays until forget_failures
  // or clear.
  if (pending_.contains(key) || failed_.contains(key)) return nullptr;
  pending_.insert(key);
  // The tasks hold only a weak pointer to alive_, which dies with the cache, so a decode landing
  // after destruction is dropped.
  std::weak_ptr<ImageCache*> alive = alive_;
  Dispatcher* dispatcher = &dispatcher_;
  dispatcher_.dispatch_background_urgent([alive, dispatcher, key, path, device_box, fit] {
    auto image = std::make_shared<QImage>(decode_image_for_box(path, device_box, fit));
    dispatcher->dispatch_main([alive, key, path, image] {
      auto cache = alive.lock();
      if (!cache) return;
      ImageCache& self = **cache;
      // A clear() since the decode started dropped the request.
      if (self.pending_.erase(key) == 0) return;
      if (image->isNull()) {
        self.failed_.insert(key);
        // Listeners may subscribe or end during the call: work on a copy.
        const std::vector<FailureListener> listeners = *self.failure_listeners_;
        for (const FailureListener& l : listeners) l.fn(path);
      } else {
        self.insert(key, std::move(*image));
      }
      if (self.on_ready_) self.on_ready_();
    });
  });
  return nullptr;
}

bool ImageCache::failed(const std::string& path, QSize device_box, ObjectFit fit) const {
  return failed_.contains(key_of(path, device_box, fit));
}

Subscription ImageCache::on_decode_failed(std::function<void(const std::string& path)> fn) {
  const std::uint64_t id = next_listener_++;
  failure_listeners_->push_back({id, std::move(fn)});
  std::weak_ptr<std::vector<FailureListener>> weak = failure_listeners_;
  return Subscription([weak, id] {
    if (auto list = weak.lock()) std::erase_if(*list, [&](const FailureListener& l) { return l.id == id; });
  });
}

void ImageCache::forget_failures(const std::string& path) {
  // Keys end with the path; failures are few, so a pass over them is cheap.
  std::erase_if(failed_, [&](const std::string& key) {
    // The '/' check keeps the path "b.png" from matching a key that ends in "/ab.png".
    return key.size() > path.size() && key.ends_with(path) && key[key.size() - path.size() - 1] == '/';
  });
}

void ImageCache::insert(const std::string& key, QImage image) {
  std::size_t bytes = static_cast<std::size_t>(image.sizeInBytes());
  if (bytes > cap_) return;  // never fits: paint nothing rather than thrash
  order_.push_front(key);
  bytes_ += bytes;
  entries_.emplace(key, Entry{std::move(image), bytes, order_.begin()});
  evict();
}

// Drops entries from the back of order_, the least recently used, until the total fits the cap.
void ImageCache::evict() {
  while (bytes_ > cap_ && !order_.empty()) {
    auto it = entries_.find(order_.back());
    bytes_ -= it->second.bytes;
    entries_.erase(it);
    order_.pop_back();
  }
}

void ImageCache::set_cap_bytes(std::size_t cap) {
  cap_ = cap;
  evict();
}

void ImageCache::clear() {
  entries_.clear();
  order_.clear();
  failed_.clear();
  // Dropping pending keys makes running decodes discard their results when they land; listeners
  // and on_ready_ are kept.
  pending_.clear();
  bytes_ = 0;
}

}  // namespace tovani::ui
