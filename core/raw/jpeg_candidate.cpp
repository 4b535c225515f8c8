/*
 * Validates a byte range as a decodable JPEG by reading only its frame header, and keeps the
 * walk's best candidate. The best one has the largest pixel area, with ties going to the longer
 * range.
 */
#include "raw/jpeg_candidate.hpp"

#include "raw/jpeg_markers.hpp"

namespace tovani::raw {
namespace {

bool is_accepted_frame(std::uint8_t marker) { return marker == 0xC0 || marker == 0xC1 || marker == 0xC2; }

}  // namespace

std::optional<EmbeddedPreview> check_jpeg_candidate(const ByteSource& source, std::uint64_t offset,
                                                    std::uint64_t length, std::optional<std::uint8_t> orientation) {
  // Accepted lengths run from 16 bytes to 64 MiB inclusive.
  if (length < kMinEmbeddedJpegLength || length > kMaxEmbeddedJpegLength) return std::nullopt;
  const std::uint64_t end = offset + length;
  // Here end < offset catches the uint64 sum wrapping around; the other tests keep the range
  // inside the source.
  if (end < offset || end > source.size() || offset + 2 > source.size()) return std::nullopt;
  const auto frame = find_jpeg_frame_header(source, offset, end, kMaxJpegMarkersScanned);
  // Lossless, hierarchical and arithmetic-coded frames cannot be decoded as
  // a preview; the whole frame segment must lie inside the candidate.
  if (!frame || !is_accepted_frame(frame->marker)) return std::nullopt;
  // A segment shorter than 8 bytes cannot hold the length, precision, height, width and component
  // count.
  if (frame->segment_length < 8 || frame->segment_length > end - frame->segment_start) return std::nullopt;
  if (frame->precision != 8 || frame->height == 0 || frame->width == 0) return std::nullopt;
  if (frame->components != 1 && frame->components != 3) return std::nullopt;
  return EmbeddedPreview{offset, length, frame->width, frame->height, orientation};
}

bool PreviewChoice::offer(std::uint64_t offset, std::uint64_t length, std::optional<std::uint8_t> orientation) {
  // The pair is stored as false before checking, so a failed candidate stays false. A repeat
  // returns the first verdict, and its orientation is ignored.
  const auto [it, first_time] = checked_.try_emplace({offset, length}, false);
  if (!first_time) return it->second;
  const auto preview = check_jpeg_candidate(source_, offset, length, orientation);
  if (!preview) return false;
  it->second = true;
  offer_preview(chosen_, *preview);
  return true;
}

void offer_preview(std::optional<EmbeddedPreview>& chosen, const EmbeddedPreview& candidate) {
  if (!chosen) {
    chosen = candidate;
    return;
  }
  const std::uint64_t area = std::uint64_t{candidate.width} * candidate.height;
  const std::uint64_t chosen_area = std::uint64_t{chosen->width} * chosen->height;
  // For example, 1616×1080 (1,745,280 pixels) replaces 1024×768 (786,432). An exact tie in area
  // and length keeps the earlier candidate.
  if (area > chosen_area || (area == chosen_area && candidate.length > chosen->length)) chosen = candidate;
}

}  // namespace tovani::raw
