#pragma once
// Blurred box shadows, rendered once per shape and kept: a toast or a menu
// repaints every frame, its shadow does not change.
#include <QImage>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

#include "ui/geometry.hpp"
#include "ui/style.hpp"

namespace tovani::ui {

class ShadowCache {
 public:
  explicit ShadowCache(std::size_t max_entries = 256) : max_entries_(max_entries) {}
  // The shadow of a box of `size` with corners `radius`, in device pixels at
  // `scale`; its top-left lies at the returned image's `offset()` (logical
  // pixels, relative to the box's top-left corner).
  const QImage& get(Size size, const Corners& radius, const BoxShadow& shadow, float scale);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    QImage image;
    std::list<std::string>::iterator order;
  };
  std::size_t max_entries_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> order_;  // most recent first
};

// Offset in logical pixels of a shadow image relative to its box.
Point shadow_image_origin(const BoxShadow& shadow);

}  // namespace tovani::ui
