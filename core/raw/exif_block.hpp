#pragma once
// An EXIF block as the EXIF reader hands it over: the raw values of the
// fields of the primary image (IFD0 and the Exif IFD; never the thumbnail's
// IFD1). Turning those values into display texts is our own rule set, kept
// here apart from the reader so it can be tested without any image file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "raw/metadata.hpp"

namespace tovani::raw {

enum class ExifDirectory : std::uint8_t { ifd0, exif };

// TIFF field type numbers.
namespace tiff_type {
inline constexpr std::uint16_t byte = 1;
inline constexpr std::uint16_t ascii = 2;
inline constexpr std::uint16_t short_ = 3;
inline constexpr std::uint16_t long_ = 4;
inline constexpr std::uint16_t rational = 5;
inline constexpr std::uint16_t sbyte = 6;
inline constexpr std::uint16_t undefined = 7;
inline constexpr std::uint16_t sshort = 8;
inline constexpr std::uint16_t slong = 9;
inline constexpr std::uint16_t srational = 10;
inline constexpr std::uint16_t float_ = 11;
inline constexpr std::uint16_t double_ = 12;
inline constexpr std::uint16_t ifd = 13;
}  // namespace tiff_type

// Tag numbers of the fields the summary uses.
namespace exif_tag {
inline constexpr std::uint16_t make = 0x010F;
inline constexpr std::uint16_t model = 0x0110;
inline constexpr std::uint16_t orientation = 0x0112;
inline constexpr std::uint16_t date_time = 0x0132;
inline constexpr std::uint16_t exposure_time = 0x829A;
inline constexpr std::uint16_t f_number = 0x829D;
inline constexpr std::uint16_t iso = 0x8827;
inline constexpr std::uint16_t date_time_original = 0x9003;
inline constexpr std::uint16_t focal_length = 0x920A;
}  // namespace exif_tag

// Both RATIONAL (unsigned) and SRATIONAL values fit exactly.
struct ExifRational {
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
  friend bool operator==(const ExifRational&, const ExifRational&) = default;
};

// One field with its values; which vector is filled follows `type`:
// integers for BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG and IFD; rationals for
// RATIONAL and SRATIONAL; reals for FLOAT and DOUBLE; text for ASCII (the
// bytes up to the first NUL) and UNDEFINED (the bytes as stored).
struct ExifField {
  ExifDirectory directory = ExifDirectory::ifd0;
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::vector<std::int64_t> integers;
  std::vector<ExifRational> rationals;
  std::vector<double> reals;
  std::string text;
};

struct ExifBlock {
  std::vector<ExifField> fields;

  // The first field with this tag in this directory.
  const ExifField* find(ExifDirectory directory, std::uint16_t tag) const;
};

// The reader's plain display of a field: text as UTF-8 (invalid bytes
// replaced), numbers in decimal, rationals as "n/d", several values joined by ", ".
std::string plain_display(const ExifField& field);

// The double printed in its shortest round-trip form, never with an
// exponent and without a trailing ".0" (2.8, 50, 3.3333333333333335).
std::string shortest_decimal(double value);

// Summary parts through the reader path; none when the part is left out.
std::optional<std::string> focal_length_display(const ExifField& field);
std::optional<std::string> f_number_display(const ExifField& field);
std::optional<std::string> exposure_display(const ExifField& field);
std::optional<std::string> iso_display(const ExifField& field);

// Make or Model as used for the camera label: display text stripped of
// double quotes, then of white space, at both ends.
std::string camera_part_display(const ExifField* field);

// The four facts of a parsed block. The orientation stays absent when the
// tag is missing, not SHORT, or not 1 to 8.
RawMetadata summarize_exif(const ExifBlock& block);

}  // namespace tovani::raw
