/*
 * Implements SplicedSource, a ByteSource built by appending pieces in order, each either a file
 * range read only when asked for or bytes it owns, with each piece's start in the spliced stream
 * increasing so a read can binary-search for its first piece. Also implements FieldReader, which
 * keeps a window of the file so that a run of small forward steps is served from memory.
 */
#include "cache/spliced_source.hpp"

#include <algorithm>
#include <cstring>

namespace tovani::cache {

void SplicedSource::add_range(std::uint64_t offset, std::uint64_t length) {
  // Empty pieces are skipped so that no two pieces share a start, which the search in read_exact
  // relies on.
  if (length == 0) return;
  if (!pieces_.empty()) {
    Piece& last = pieces_.back();
    // Merges only into a file piece whose range ends where this one begins: ranges 0..100 and then
    // 100..150 become one piece of 150 bytes.
    if (last.own.empty() && last.file_offset + last.length == offset) {
      last.length += length;
      size_ += length;
      return;
    }
  }
  pieces_.push_back(Piece{size_, length, offset});
  size_ += length;
}

void SplicedSource::add_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  pieces_.push_back(Piece{size_, bytes.size(), 0, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  size_ += bytes.size();
}

std::error_code SplicedSource::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // Tested as a subtraction after the first check so offset + size cannot overflow; a zero-byte
  // read at the very end succeeds.
  if (offset > size_ || out.size() > size_ - offset) return std::make_error_code(std::errc::result_out_of_range);
  // The last piece that starts at or before `offset`.
  auto index =
      static_cast<std::size_t>(std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                                [](std::uint64_t at, const Piece& p) { return at < p.start; }) -
                               pieces_.begin());
  std::size_t done = 0;
  // Starts one before the first piece beginning after offset: with pieces at 0, 12 and 100, offset
  // 50 gives the piece at 12, and the loop moves on into the following pieces until out is full.
  for (--index; done < out.size(); ++index) {
    const Piece& p = pieces_[index];
    // Nonzero only in the first piece, since each later piece is entered at its start.
    const std::uint64_t within = offset + done - p.start;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(p.length - within, out.size() - done));
    const std::span<std::uint8_t> part = out.subspan(done, count);
    if (p.own.empty()) {
      if (const std::error_code error = file_->read_exact(p.file_offset + within, part)) return error;
    } else {
      std::memcpy(part.data(), p.own.data() + within, count);
    }
    done += count;
  }
  return {};
}

std::error_code FieldReader::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  // near compares with the previous call's offset, taken before last_offset_ is updated.
  const bool near = offset >= last_offset_ && offset - last_offset_ < kNear;
  last_offset_ = offset;
  const bool in_window = offset >= window_start_ && offset - window_start_ <= window_.size() &&
                         out.size() <= window_.size() - (offset - window_start_);
  if (!in_window) {
    // A far jump with a window already loaded reads just the field: last offset 1000 and now 5000
    // is not near, so it goes straight to the file. The first call and small steps load a new
    // window instead.
    if (!near && !window_.empty()) return file_.read_exact(offset, out);
    // Small steps: the next fields are likely in the same window.
    const std::uint64_t size = file_.size();
    if (offset > size) return std::make_error_code(std::errc::result_out_of_range);
    // The window ends at the end of the file, so near the end it is shorter than kWindow.
    window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size - offset)));
    window_start_ = offset;
    if (const std::error_code error = file_.read_exact(offset, window_)) {
      window_.clear();
      return error;
    }
    // A field that runs past the end of the file fails here instead of being copied from beyond
    // the window.
    if (out.size() > window_.size()) return std::make_error_code(std::errc::result_out_of_range);
  }
  std::memcpy(out.data(), window_.data() + (offset - window_start_), out.size());
  return {};
}

}  // namespace tovani::cache
