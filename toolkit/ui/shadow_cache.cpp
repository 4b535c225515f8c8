/*
 * Renders a box's blurred shadow into an image and keeps it in a bounded cache. get turns the
 * shape and colour into a string key and, on a hit, moves the key to the front of the recency list
 * and returns the stored image. On a miss it paints the grown rounded box in black, blurs its
 * alpha with box_blur_alpha, tints it, stores it and evicts entries from the back of the list. The
 * shadow's offset is not in the key: shadow_image_origin places the image instead.
 */
#include "ui/shadow_cache.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/paint_util.hpp"

namespace tovani::ui {

namespace {

// One pass of a box blur over the alpha channel, along rows or columns.
void box_blur_alpha(QImage& image, int radius, bool horizontal) {
  // Keeps a running sum over a window of 2·radius+1 samples per line. Samples beyond the image
  // count as zero, so the edges fade out. With radius 2 the first output is
  // (src[0]+src[1]+src[2])/5.
  if (radius <= 0) return;
  const int w = image.width(), h = image.height();
  const int lines = horizontal ? h : w;
  const int length = horizontal ? w : h;
  // Copies the line so that each output reads unblurred inputs, not values this pass has already
  // written.
  std::vector<int> src(static_cast<std::size_t>(length));
  const int window = 2 * radius + 1;
  for (int line = 0; line < lines; ++line) {
    auto at = [&](int i) -> uchar* {
      int x = horizontal ? i : line, y = horizontal ? line : i;
      return image.scanLine(y) + static_cast<std::ptrdiff_t>(x) * 4 + 3;  // alpha of ARGB32 (little endian)
    };
    for (int i = 0; i < length; ++i) src[static_cast<std::size_t>(i)] = *at(i);
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? src[static_cast<std::size_t>(i)] : 0;
    for (int i = 0; i < length; ++i) {
      *at(i) = static_cast<uchar>(sum / window);
      int out = i - radius, in = i + radius + 1;
      if (out >= 0) sum -= src[static_cast<std::size_t>(out)];
      if (in < length) sum += src[static_cast<std::size_t>(in)];
    }
  }
}

}  // namespace

// Offset 0,4 with spread 4 and blur 8 gives an origin of -12,-8.
Point shadow_image_origin(const BoxShadow& shadow) {
  return {shadow.offset.x - shadow.spread - shadow.blur, shadow.offset.y - shadow.spread - shadow.blur};
}

const QImage& ShadowCache::get(Size size, const Corners& radius, const BoxShadow& shadow, float scale) {
  std::string key;
  key.reserve(96);
  for (float v : {size.width, size.height, radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left,
                  shadow.blur, shadow.spread, scale}) {
    // Quantises to quarter pixels: 10.1 and 10.2 become 40 and 41, while 10.0 and 10.1 both become
    // 40 and share one image.
    key += std::to_string(static_cast<long>(std::lround(v * 4)));
    key += ',';
  }
  key += std::to_string(shadow.color.r) + ',' + std::to_string(shadow.color.g) + ',' + std::to_string(shadow.color.b) +
         ',' + std::to_string(shadow.color.a);
  if (auto it = entries_.find(key); it != entries_.end()) {
    // A hit moves its key to the front of the list; eviction always takes the back.
    order_.splice(order_.begin(), order_, it->second.order);
    return it->second.image;
  }

  // The blurred shape: the box grown by the spread, blurred so that its
  // edge fades over `blur` pixels (a Gaussian of deviation blur / 2, drawn as
  // three box blurs).
  const float margin = shadow.blur;
  const float spread = shadow.spread;
  Size shape{std::max(0.0f, size.width + 2 * spread), std::max(0.0f, size.height + 2 * spread)};
  // Leaves room for the blur on each side. Size 100, spread 4, blur 8 and scale 2 give ceil((108 +
  // 16) × 2) = 248 device pixels.
  const int img_w = std::max(1, static_cast<int>(std::ceil((shape.width + 2 * margin) * scale)));
  const int img_h = std::max(1, static_cast<int>(std::ceil((shape.height + 2 * margin) * scale)));
  QImage image(img_w, img_h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(static_cast<qreal>(scale), static_cast<qreal>(scale));
    Corners grown{std::max(0.0f, radius.top_left + spread), std::max(0.0f, radius.top_right + spread),
                  std::max(0.0f, radius.bottom_right + spread), std::max(0.0f, radius.bottom_left + spread)};
    p.fillPath(rounded_rect_path({margin, margin, shape.width, shape.height}, grown), Qt::black);
  }
  const float sigma = shadow.blur / 2.0f * scale;
  if (sigma > 0) {
    // Three box blurs of this width approximate a Gaussian of `sigma`.
    int r = std::max(1, static_cast<int>(std::lround(std::sqrt(12.0f * sigma * sigma / 3.0f + 1.0f) / 2.0f)));
    for (int pass = 0; pass < 3; ++pass) {
      box_blur_alpha(image, r, true);
      box_blur_alpha(image, r, false);
    }
  }
  {
    QPainter p(&image);
    // SourceIn keeps the blurred alpha and replaces the black with the shadow's colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), to_qcolor(shadow.color));
  }
  image.setDevicePixelRatio(static_cast<qreal>(scale));

  order_.push_front(key);
  auto [it, inserted] = entries_.emplace(key, Entry{std::move(image), order_.begin()});
  (void)inserted;
  // The returned reference stays valid until a later get evicts this entry.
  while (entries_.size() > max_entries_) {
    entries_.erase(order_.back());
    order_.pop_back();
  }
  return it->second.image;
}

}  // namespace tovani::ui
