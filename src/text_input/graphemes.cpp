#include "text_input/graphemes.hpp"

#include <QString>
#include <QTextBoundaryFinder>

#include "text_input/text_offsets.hpp"

namespace tovani::text_input {

namespace {

// Qt segments UTF-16 text; the input keeps UTF-8. Every lookup converts
// afresh: the texts are one line long and nothing has to be kept in step.
QTextBoundaryFinder finder_at(std::string_view text, const QString& utf16, std::size_t offset) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, utf16);
  finder.setPosition(static_cast<qsizetype>(utf16_offset_of_byte(text, offset)));
  return finder;
}

}  // namespace

std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  QString utf16 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextBoundaryFinder finder = finder_at(text, utf16, offset);
  qsizetype next = finder.toNextBoundary();
  if (next < 0) return text.size();
  return byte_offset_of_utf16(text, static_cast<std::size_t>(next));
}

std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || text.empty()) return 0;
  QString utf16 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextBoundaryFinder finder = finder_at(text, utf16, offset);
  qsizetype previous = finder.toPreviousBoundary();
  if (previous < 0) return 0;
  return byte_offset_of_utf16(text, static_cast<std::size_t>(previous));
}

}  // namespace tovani::text_input
