/*
 * Turns EXIF texts and rationals into the strings shown for a photo: a capture time with a dashed
 * date, a camera label, focal length, f-number, exposure and ISO texts joined into one summary,
 * and a merge that fills one RawMetadata's gaps from another. The helpers in the unnamed namespace
 * supply the rounding, the fixed-decimal printing and the UTF-8 stepping that the public functions
 * share.
 */
#include "raw/metadata.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "util/text.hpp"

namespace tovani::raw {
namespace {

// The nearest integer, halves away from zero.
double nearest(double x) { return std::round(x); }

// The tolerance is 0.05, so 49.97 prints as 50.
bool near_integer(double x) { return std::fabs(x - nearest(x)) < 0.05; }

// Length in bytes of the UTF-8 sequence that starts with `lead`; 1 for a
// byte that cannot start one, so that counting always advances.
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // Continuation bytes and invalid lead bytes each count as one character.
  return 1;
}

// x with exactly `decimals` decimals (the nearest such value).
std::string fixed(double x, int decimals) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
  // snprintf returns the length it needed, so a longer result is cut to what fits in the buffer.
  if (n < 0) return {};
  return std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

}  // namespace

// Every quote at each end is removed, not only one, and a text made only of quotes becomes empty.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

std::optional<std::string> normalize_exif_datetime(std::string_view input) {
  const std::string_view s = strip_quotes(text::trim(input));
  constexpr std::size_t kLength = 19;
  if (s.size() < kLength) return std::nullopt;
  // The first 19 characters, remembering where each one starts.
  std::size_t starts[kLength];
  std::size_t pos = 0;
  for (std::size_t i = 0; i < kLength; ++i) {
    if (pos >= s.size()) return std::nullopt;
    starts[i] = pos;
    pos += utf8_sequence_length(static_cast<unsigned char>(s[pos]));
  }
  // pos can pass the end when the last sequence is cut short, which is why the min is needed. The
  // starts index out as well as s, because out begins where s begins.
  std::string out(s.substr(0, std::min(pos, s.size())));
  // Positions 4 and 7 are the colons of YYYY:MM:DD. When either holds something else, the text is
  // kept as it is, up to its 19th character.
  if (out[starts[4]] == ':' && out[starts[7]] == ':') {
    out[starts[4]] = '-';
    out[starts[7]] = '-';
  }
  return out;
}

std::string merge_camera_name(std::string_view make, std::string_view model) {
  if (model.empty()) return std::string(make);
  if (make.empty()) return std::string(model);
  // Make ABC with model abc X1 gives abc X1, while make ABC with model X1 gives ABC X1.
  if (model.size() >= make.size() && text::ascii_lower(model).starts_with(text::ascii_lower(make))) {
    return std::string(model);
  }
  return std::string(make) + " " + std::string(model);
}

std::optional<std::string> format_focal_length(std::uint32_t n, std::uint32_t d) {
  if (d == 0) return std::nullopt;
  const double x = static_cast<double>(n) / static_cast<double>(d);
  if (near_integer(x)) return fixed(nearest(x), 0) + " mm";
  return fixed(x, 1) + " mm";
}

std::optional<std::string> format_f_number(std::uint32_t n, std::uint32_t d) {
  if (d == 0) return std::nullopt;
  // The value is rounded to one decimal before the integer test: 28/10 gives f/2.8, and 399/100
  // gives 4.0 and so f/4.
  const double x = nearest(static_cast<double>(n) / static_cast<double>(d) * 10.0) / 10.0;
  if (near_integer(x)) return "f/" + fixed(nearest(x), 0);
  return "f/" + fixed(x, 1);
}

std::optional<std::string> format_exposure(std::uint32_t n, std::uint32_t d) {
  // With d > 0, n = 0 takes the "1/x" form below, whose x would be d / 0.
  if (n == 0 || d == 0) return std::nullopt;
  // Below one second the text is a fraction: 1/250 gives 1/250 s, 10/2500 gives 1/250 s, and 3/10
  // gives 1/3 s because 10/3 rounds to 3.
  if (n < d) {
    if (n == 1) return "1/" + std::to_string(d) + " s";
    // d / n lies in (1, 2^32], so the rounded value always fits.
    const auto denominator = static_cast<std::uint64_t>(nearest(static_cast<double>(d) / static_cast<double>(n)));
    return "1/" + std::to_string(std::max<std::uint64_t>(denominator, 1)) + " s";
  }
  const double x = static_cast<double>(n) / static_cast<double>(d);
  if (near_integer(x)) return fixed(nearest(x), 0) + " s";
  return fixed(x, 1) + " s";
}

std::string format_iso(std::uint64_t value) { return "ISO " + std::to_string(value); }

std::string join_summary(const std::optional<std::string>& focal_length, const std::optional<std::string>& f_number,
                         const std::optional<std::string>& exposure, const std::optional<std::string>& iso) {
  std::string out;
  // Absent parts add no separator, so focal length and exposure alone give 50 mm, then
  // kSummarySeparator, then 1/250 s.
  for (const auto* part : {&focal_length, &f_number, &exposure, &iso}) {
    if (!part->has_value()) continue;
    if (!out.empty()) out += kSummarySeparator;
    out += **part;
  }
  return out;
}

void fill_missing_metadata(RawMetadata& target, const RawMetadata& source) {
  if (!target.taken_at) target.taken_at = source.taken_at;
  if (!target.orientation) target.orientation = source.orientation;
  if (target.camera.empty()) target.camera = source.camera;
  if (target.exif.empty()) target.exif = source.exif;
}

}  // namespace tovani::raw
