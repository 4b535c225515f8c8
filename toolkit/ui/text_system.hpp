#pragma once
// Text through Qt's text layout: measuring (with a cache, since layout asks
// for the same texts every frame), eliding, wrapping, painting, and shaped
// single lines that custom elements (text inputs) hit-test and paint.
// Offsets in the public interface are UTF-8 byte offsets.
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/color.hpp"
#include "ui/geometry.hpp"
#include "ui/style.hpp"

class QPainter;

namespace tovani::ui {

// The font families tried in order: CJK first (the studio's texts are
// Chinese), then a Latin family, then a symbol font for ◧ ⤢ ▾ and the like.
const QStringList& ui_font_families();

struct TextRun {
  std::size_t len = 0;  // bytes
  Color color;
  bool underline = false;
};

// One line of shaped text.
class ShapedLine {
 public:
  ShapedLine() = default;
  ShapedLine(std::string text, const QFont& font, const std::vector<TextRun>& runs);

  const std::string& text() const { return text_; }
  float width() const { return width_; }
  // x of the first glyph at or after byte offset `index`; the width past the end.
  float x_for_index(std::size_t index) const;
  // The byte offset of the glyph start nearest to `x` (earlier on a tie), or
  // the line's length when `x` lies beyond the start of the last glyph.
  std::size_t closest_index_for_x(float x) const;
  // The byte offset of the last glyph starting at or before `x`; none at or
  // beyond the line's width.
  std::optional<std::size_t> index_for_x(float x) const;
  // Paints with the line's top-left at `origin`, centred in `line_height`.
  void paint(QPainter& painter, Point origin, float line_height) const;

 private:
  int utf16_at(std::size_t byte) const;
  std::size_t byte_at(int utf16) const;

  std::string text_;
  std::shared_ptr<QTextLayout> layout_;
  std::vector<int> utf16_of_byte_;  // size text_.size() + 1
  float width_ = 0;
  float ascent_ = 0;
  float descent_ = 0;
};

class TextSystem {
 public:
  TextSystem();
  QFont font(float size, int weight = 400) const;

  // Size of `text` laid out in at most `max_width` (infinity: no limit).
  Size measure(std::string_view text, const ResolvedText& style, float max_width);
  // The narrowest width the text can take: 0 for text cut with an ellipsis,
  // the whole line for unwrapped text, the longest unbreakable piece else.
  float min_content_width(std::string_view text, const ResolvedText& style);
  // Paints `text` into `bounds` (single line, elided or wrapped by style).
  void paint(QPainter& painter, std::string_view text, const ResolvedText& style, const Rect& bounds);
  // The text as drawn in `width`: elided when the style cuts it.
  std::string displayed_text(std::string_view text, const ResolvedText& style, float width);

  ShapedLine shape_line(std::string text, float size, const std::vector<TextRun>& runs, int weight = 400) const;
  // True when some font of the family list has a glyph for every character.
  bool can_render(std::string_view text, float size) const;

 private:
  struct Key {
    std::string text;
    float size;
    float width;
    int weight;
    int mode;
    friend bool operator==(const Key&, const Key&) = default;
  };
  // The same key over a borrowed text, for lookups without a copy.
  struct KeyView {
    std::string_view text;
    float size;
    float width;
    int weight;
    int mode;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const Key& k) const { return (*this)(KeyView{k.text, k.size, k.width, k.weight, k.mode}); }
    std::size_t operator()(const KeyView& k) const;
  };
  struct KeyEqual {
    using is_transparent = void;
    static bool eq(const KeyView& a, const KeyView& b) {
      return a.text == b.text && a.size == b.size && a.width == b.width && a.weight == b.weight && a.mode == b.mode;
    }
    static KeyView view(const Key& k) { return {k.text, k.size, k.width, k.weight, k.mode}; }
    bool operator()(const Key& a, const Key& b) const { return eq(view(a), view(b)); }
    bool operator()(const KeyView& a, const Key& b) const { return eq(a, view(b)); }
    bool operator()(const Key& a, const KeyView& b) const { return eq(view(a), b); }
  };
  float single_line_width(const QString& text, const QFont& font) const;

  QFont base_;
  std::unordered_map<Key, Size, KeyHash, KeyEqual> cache_;
};

}  // namespace tovani::ui
