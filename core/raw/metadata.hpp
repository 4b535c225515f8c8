#pragma once
// The camera facts shown for every photo (capture time, camera label,
// exposure summary, orientation) and the text rules that turn raw EXIF
// numbers into them. Both EXIF paths, the platform reader and our own RAW
// parsing, end in these helpers so a photo reads the same whichever way its
// metadata was found.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovani::raw {

// The four facts as the RAW inspector keeps them. `orientation` is present
// only for a value 1 to 8.
struct RawMetadata {
  std::string camera;
  std::string exif;
  std::optional<std::string> taken_at;
  std::optional<std::uint8_t> orientation;

  friend bool operator==(const RawMetadata&, const RawMetadata&) = default;
};

// Joins the summary parts (focal length, f-number, exposure time, ISO).
inline constexpr std::string_view kSummarySeparator = " \xC2\xB7 ";

// `s` without the double quotes at either end, which some EXIF readers
// put around texts.
std::string_view strip_quotes(std::string_view s);

// Capture time as "YYYY-MM-DD hh:mm:ss" (19 characters) from an EXIF date
// text; none when the text is too short. Only the two date colons change.
std::optional<std::string> normalize_exif_datetime(std::string_view text);

// Camera label from the maker and model texts (already stripped); the model
// alone when it already begins with the make (ASCII case ignored).
std::string merge_camera_name(std::string_view make, std::string_view model);

// Formatters for an EXIF RATIONAL n/d. They give none only where the text
// would divide by zero: a denominator of 0, and for the exposure a
// numerator of 0 (its "1/x" form); the caller leaves that part out. A zero
// focal length or f-number is shown as stored ("0 mm", "f/0").
std::optional<std::string> format_focal_length(std::uint32_t numerator, std::uint32_t denominator);
std::optional<std::string> format_f_number(std::uint32_t numerator, std::uint32_t denominator);
std::optional<std::string> format_exposure(std::uint32_t numerator, std::uint32_t denominator);

// "ISO {}".
std::string format_iso(std::uint64_t value);

// The present parts in the order given, joined by kSummarySeparator.
std::string join_summary(const std::optional<std::string>& focal_length, const std::optional<std::string>& f_number,
                         const std::optional<std::string>& exposure, const std::optional<std::string>& iso);

// Fills the target's gaps from the source; present target values always win.
void fill_missing_metadata(RawMetadata& target, const RawMetadata& source);

}  // namespace tovani::raw
