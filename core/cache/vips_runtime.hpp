#pragma once
// The one place that starts libvips and turns its errors into CoreError.
// Only the cache's own sources (and the test fixtures, which start libvips
// the same way) include this header.
#include <vips/vips.h>

#include <memory>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace tovani::cache {

// libvips' worker threads for each picture being made.
inline constexpr int kPictureThreads = 1;

// The rows of a strip libvips streams a picture through.
inline constexpr int kStripRows = 16;

// Starts libvips once per process, from whichever thread asks first. Returns
// the start-up failure, if any, on every call.
Result<void> ensure_vips();

struct GObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

// Owns one reference of a VipsImage, VipsSource or other GObject.
template <class T>
using VipsPtr = std::unique_ptr<T, GObjectUnref>;

// CoreError::Image from libvips' pending error text (which it then clears),
// prefixed with what we were doing; `when_silent` stands in for the text
// when libvips left none.
CoreError vips_failure(std::string_view doing, std::string_view when_silent = {});

}  // namespace tovani::cache
