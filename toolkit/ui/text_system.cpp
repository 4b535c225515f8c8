/*
 * Measures, elides, wraps and paints text through Qt, taking UTF-8 input and converting it to
 * QString at each entry point. measure and min_content_width share one cache keyed by text, size,
 * width, weight and mode, and they only build a wrapping QTextLayout when a single line is too
 * wide. ShapedLine lays one line out once, keeping the layout and a byte-to-UTF-16 table so that
 * carets and hit tests work in byte offsets. paint draws either one line, elided when the style
 * asks for it, or a wrapped layout whose lines it places itself at the style's line height.
 */
#include "ui/text_system.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace tovani::ui {

namespace {

// The mode is part of the cache key, so the same text, size and width cached for different
// questions never share an entry.
constexpr int kModeNoWrap = 0;
constexpr int kModeWrap = 1;
constexpr int kModeMinContent = 2;
// When the cache grows past this, it is emptied as a whole before the next insertion, not trimmed
// entry by entry.
constexpr std::size_t kCacheLimit = 50000;

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor qcolor(Color c) { return QColor(c.r, c.g, c.b, c.a); }

// Three steps only: 600 and above is bold, 500 to 599 is medium, and anything lower is normal; for
// example, 550 gives Medium.
int qt_weight(int weight) { return weight >= 600 ? QFont::Bold : (weight >= 500 ? QFont::Medium : QFont::Normal); }

// Lays `text` out in lines of at most `width`; returns the natural line widths.
std::vector<float> wrap_lines(QTextLayout& layout, float width) {
  // Every line gets the same width, and negative widths count as 0. With width 0,
  // min_content_width gets one line per piece that word wrapping cannot split, so the widest
  // natural width is the narrowest the text can be.
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  std::vector<float> widths;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(static_cast<qreal>(std::max(0.0f, width)));
    widths.push_back(static_cast<float>(line.naturalTextWidth()));
  }
  layout.endLayout();
  return widths;
}

}  // namespace

const QStringList& ui_font_families() {
  static const QStringList families{"Noto Sans CJK SC", "DejaVu Sans", "Symbola"};
  return families;
}

// ---------------------------------------------------------------- ShapedLine

ShapedLine::ShapedLine(std::string text, const QFont& font, const std::vector<TextRun>& runs)
    : text_(std::move(text)), layout_(std::make_shared<QTextLayout>(qstr(text_), font)) {
  // Map every byte offset to its UTF-16 position; offsets inside a
  // character map to the character's start.
  utf16_of_byte_.assign(text_.size() + 1, 0);
  // Each lead byte gives the sequence length, and every byte of the sequence gets the UTF-16 index
  // of its character. Four-byte characters take two UTF-16 units. For "aé" (bytes 61 C3 A9) the
  // table is [0,1,1,2]. Stray or truncated bytes count as one unit each.
  int u16 = 0;
  std::size_t i = 0;
  while (i < text_.size()) {
    auto lead = static_cast<unsigned char>(text_[i]);
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 1;
    len = std::min(len, text_.size() - i);
    for (std::size_t k = 0; k < len; ++k) utf16_of_byte_[i + k] = u16;
    u16 += len == 4 ? 2 : 1;
    i += len;
  }
  utf16_of_byte_[text_.size()] = u16;

  // Runs cover the text from byte 0 in order. Each run is clamped to the text's end, so runs past
  // the end get zero-length ranges, and bytes after the last run keep the font's default format.
  QList<QTextLayout::FormatRange> formats;
  std::size_t at = 0;
  for (const TextRun& run : runs) {
    std::size_t end = std::min(text_.size(), at + run.len);
    QTextLayout::FormatRange range;
    range.start = utf16_at(at);
    range.length = utf16_at(end) - range.start;
    range.format.setForeground(qcolor(run.color));
    range.format.setFontUnderline(run.underline);
    formats.push_back(range);
    at = end;
  }
  layout_->setFormats(formats);
  // The line is laid out once, unwrapped. The layout is kept for cursorToX, xToCursor and draw,
  // and if no valid line results, the width and metrics stay 0.
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout_->setTextOption(option);
  layout_->beginLayout();
  QTextLine line = layout_->createLine();
  layout_->endLayout();
  if (line.isValid()) {
    width_ = static_cast<float>(line.naturalTextWidth());
    ascent_ = static_cast<float>(line.ascent());
    descent_ = static_cast<float>(line.descent());
  }
}

int ShapedLine::utf16_at(std::size_t byte) const {
  // Byte offsets past the end clamp to the end. A default-constructed line, with an empty table,
  // answers 0.
  return utf16_of_byte_.empty() ? 0 : utf16_of_byte_[std::min(byte, text_.size())];
}

std::size_t ShapedLine::byte_at(int utf16) const {
  // The table never decreases, and the bytes of a character share its start index, so the first
  // entry at or above `utf16` is the character's lead byte. In "aé", UTF-16 position 1 gives byte
  // 1.
  auto it = std::lower_bound(utf16_of_byte_.begin(), utf16_of_byte_.end(), utf16);
  if (it == utf16_of_byte_.end()) return text_.size();
  return static_cast<std::size_t>(it - utf16_of_byte_.begin());
}

float ShapedLine::x_for_index(std::size_t index) const {
  // Any index at or past the end gives the full width. Otherwise a continuation byte maps to its
  // character's start through utf16_at.
  if (!layout_ || index >= text_.size()) return width_;
  QTextLine line = layout_->lineAt(0);
  if (!line.isValid()) return 0;
  return static_cast<float>(line.cursorToX(utf16_at(index)));
}

std::size_t ShapedLine::closest_index_for_x(float x) const {
  if (!layout_ || text_.empty()) return 0;
  // Glyphs start where characters start. Past the start of the last glyph
  // the click belongs to the end of the line; elsewhere to the nearest glyph
  // start, the earlier one on a tie.
  std::size_t last_start = 0;
  // Bytes that are not of the form 10xxxxxx start characters; the last one found is where the last
  // glyph begins.
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) last_start = i;
  }
  if (x > x_for_index(last_start)) return text_.size();
  std::size_t best = 0;
  float best_distance = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i <= last_start; ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) continue;
    const float distance = std::fabs(x - x_for_index(i));
    // Strict less-than keeps the earlier start on equal distances. For "abc" with 10 px glyphs, x
    // = 5 is 5 away from both byte 0 and byte 1, so the result is 0.
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<std::size_t> ShapedLine::index_for_x(float x) const {
  if (!layout_ || x >= width_) return std::nullopt;
  QTextLine line = layout_->lineAt(0);
  if (!line.isValid()) return std::nullopt;
  // Negative x gives byte 0. Other x values become a UTF-16 cursor on the character under x, which
  // is then converted back to a byte offset.
  if (x < 0) return 0;
  return byte_at(line.xToCursor(static_cast<qreal>(x), QTextLine::CursorOnCharacter));
}

void ShapedLine::paint(QPainter& painter, Point origin, float line_height) const {
  if (!layout_) return;
  // For a line height of 20 with ascent 12 and descent 4, the glyphs start 2 px below origin.y.
  float top = origin.y + (line_height - (ascent_ + descent_)) / 2.0f;
  layout_->draw(&painter, QPointF(static_cast<qreal>(origin.x), static_cast<qreal>(top)));
}

// ---------------------------------------------------------------- TextSystem

TextSystem::TextSystem() {
  // The whole family list goes on the base font so that Qt falls back through it for characters
  // the first family lacks.
  base_.setFamilies(ui_font_families());
  base_.setStyleHint(QFont::SansSerif);
  base_.setHintingPreference(QFont::PreferNoHinting);
}

QFont TextSystem::font(float size, int weight) const {
  QFont f = base_;
  // Sizes are rounded to whole pixels and are never below 1: 13.5 gives 14, and 0.4 gives 1.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  f.setWeight(static_cast<QFont::Weight>(qt_weight(weight)));
  return f;
}

std::size_t TextSystem::KeyHash::operator()(const KeyView& k) const {
  // Stored keys are hashed through this same function via KeyView, so a lookup with a borrowed
  // view lands in the bucket of the matching stored Key.
  std::size_t h = std::hash<std::string_view>{}(k.text);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<float>{}(k.size));
  mix(std::hash<float>{}(k.width));
  mix(static_cast<std::size_t>(k.weight));
  mix(static_cast<std::size_t>(k.mode));
  return h;
}

float TextSystem::single_line_width(const QString& text, const QFont& f) const {
  QFontMetricsF metrics(f);
  return static_cast<float>(metrics.horizontalAdvance(text));
}

Size TextSystem::measure(std::string_view text, const ResolvedText& style, float max_width) {
  bool wrap = style.white_space == WhiteSpace::Normal && std::isfinite(max_width);
  // Unwrapped measurements use width -1 and the no-wrap mode, so every no-wrap lookup of a text
  // shares one entry whatever max_width is.
  KeyView view{text, style.size, wrap ? max_width : -1.0f, style.weight, wrap ? kModeWrap : kModeNoWrap};
  if (auto it = cache_.find(view); it != cache_.end()) {
    // Heights are cached as line counts and scaled here, which keeps line_height out of the key.
    return {it->second.width, it->second.height * style.line_height};
  }
  Key key{std::string(text), view.size, view.width, view.weight, view.mode};
  QFont f = font(style.size, style.weight);
  QString q = qstr(text);
  float one_line = single_line_width(q, f);
  Size result{one_line, 1};  // height counts lines; scaled by the line height below
  // A wrapping layout is built only when the one-line width exceeds the limit. The result is the
  // widest wrapped line and the number of lines, at least 1.
  if (wrap && one_line > max_width) {
    QTextLayout layout(q, f);
    std::vector<float> widths = wrap_lines(layout, max_width);
    float widest = 0;
    for (float w : widths) widest = std::max(widest, w);
    result = {widest, static_cast<float>(std::max<std::size_t>(1, widths.size()))};
  }
  if (cache_.size() > kCacheLimit) cache_.clear();
  cache_.emplace(std::move(key), result);
  return {result.width, result.height * style.line_height};
}

float TextSystem::min_content_width(std::string_view text, const ResolvedText& style) {
  if (style.white_space == WhiteSpace::NoWrap) {
    // An elided line can shrink to nothing. An unwrapped line needs its whole width, which comes
    // from measure with no limit.
    if (style.overflow == TextOverflow::Ellipsis) return 0;
    return measure(text, style, std::numeric_limits<float>::infinity()).width;
  }
  // Min-content entries use width 0 and their own mode; the height stored with them is 0 and never
  // read.
  KeyView view{text, style.size, 0, style.weight, kModeMinContent};
  if (auto it = cache_.find(view); it != cache_.end()) return it->second.width;
  Key key{std::string(text), view.size, view.width, view.weight, view.mode};
  QTextLayout layout(qstr(text), font(style.size, style.weight));
  float widest = 0;
  for (float w : wrap_lines(layout, 0)) widest = std::max(widest, w);
  if (cache_.size() > kCacheLimit) cache_.clear();
  cache_.emplace(std::move(key), Size{widest, 0});
  return widest;
}

std::string TextSystem::displayed_text(std::string_view text, const ResolvedText& style, float width) {
  if (style.white_space != WhiteSpace::NoWrap || style.overflow != TextOverflow::Ellipsis) return std::string(text);
  QFont f = font(style.size, style.weight);
  QString q = qstr(text);
  // The 0.01 px tolerance keeps text whose measured width equals the available width from being
  // elided through rounding.
  if (single_line_width(q, f) <= width + 0.01f) return std::string(text);
  QFontMetricsF metrics(f);
  return metrics.elidedText(q, Qt::ElideRight, static_cast<qreal>(width)).toStdString();
}

void TextSystem::paint(QPainter& painter, std::string_view text, const ResolvedText& style, const Rect& bounds) {
  if (text.empty() || style.color.transparent()) return;
  QFont f = font(style.size, style.weight);
  painter.setFont(f);
  painter.setPen(qcolor(style.color));
  QFontMetricsF metrics(f);
  float ascent = static_cast<float>(metrics.ascent());
  float glyph_height = ascent + static_cast<float>(metrics.descent());
  // Half the spare line height goes above the glyphs, so a single line is vertically centred in
  // its line box.
  float lead = (style.line_height - glyph_height) / 2.0f;

  auto x_for = [&](float line_width) {
    switch (style.align) {
      case TextAlign::Center: return bounds.x + (bounds.width - line_width) / 2.0f;
      case TextAlign::Right: return bounds.right() - line_width;
      case TextAlign::Left: break;
    }
    return bounds.x;
  };

  QString q = qstr(text);
  float one_line = static_cast<float>(metrics.horizontalAdvance(q));
  // One-line drawing is used for unwrapped text and for text that fits within a 0.5 px tolerance;
  // everything else wraps.
  if (style.white_space == WhiteSpace::NoWrap || one_line <= bounds.width + 0.5f) {
    if (style.overflow == TextOverflow::Ellipsis && one_line > bounds.width + 0.01f) {
      q = metrics.elidedText(q, Qt::ElideRight, static_cast<qreal>(bounds.width));
      // The elided string is measured again so that centred and right-aligned text are placed by
      // the width actually drawn.
      one_line = static_cast<float>(metrics.horizontalAdvance(q));
    }
    // The baseline sits `ascent` below the top of the centred glyph box.
    painter.drawText(QPointF(static_cast<qreal>(x_for(one_line)), static_cast<qreal>(bounds.y + lead + ascent)), q);
    return;
  }
  QTextLayout layout(q, f);
  wrap_lines(layout, bounds.width);
  for (int i = 0; i < layout.lineCount(); ++i) {
    QTextLine line = layout.lineAt(i);
    // Line tops follow the style's line height, i-th line at i * line_height + lead, not Qt's own
    // line spacing. Positions are relative to the layout's draw origin, hence the subtraction of
    // bounds.x and bounds.y.
    float top = bounds.y + static_cast<float>(i) * style.line_height + lead;
    line.setPosition(QPointF(static_cast<qreal>(x_for(static_cast<float>(line.naturalTextWidth())) - bounds.x),
                             static_cast<qreal>(top - bounds.y)));
  }
  layout.draw(&painter, QPointF(static_cast<qreal>(bounds.x), static_cast<qreal>(bounds.y)));
}

ShapedLine TextSystem::shape_line(std::string text, float size, const std::vector<TextRun>& runs, int weight) const {
  return ShapedLine(std::move(text), font(size, weight), runs);
}

bool TextSystem::can_render(std::string_view text, float size) const {
  QString q = qstr(text);
  std::vector<QRawFont> fonts;
  for (const QString& family : ui_font_families()) {
    QFont f(family);
    // The size is truncated here, not rounded as in font(), and is never below 1.
    f.setPixelSize(std::max(1, static_cast<int>(size)));
    QRawFont raw = QRawFont::fromFont(f);
    // A raw font is kept only if Qt resolved exactly the requested family, so a substituted font
    // cannot claim characters for it.
    if (raw.isValid() && raw.familyName() == family) fonts.push_back(raw);
  }
  // Each code point must be covered by at least one kept font. Empty text is always renderable; if
  // no font was kept, any non-empty text is not.
  for (char32_t c : q.toUcs4()) {
    bool found = false;
    for (const QRawFont& raw : fonts) {
      if (raw.supportsCharacter(static_cast<uint>(c))) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace tovani::ui
