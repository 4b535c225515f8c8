#include "raw/exif_block.hpp"

#include <charconv>

#include "util/text.hpp"

namespace tovani::raw {
namespace {

bool is_rational_type(std::uint16_t type) { return type == tiff_type::rational || type == tiff_type::srational; }

double quotient(std::int64_t numerator, std::int64_t denominator) {
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// The rationals as decimals joined by ", "; none when a denominator is 0,
// which has no decimal.
std::optional<std::string> decimal_list(const std::vector<ExifRational>& values) {
  if (values.empty()) return std::nullopt;
  std::string out;
  for (const ExifRational& r : values) {
    if (r.denominator == 0) return std::nullopt;
    if (!out.empty()) out += ", ";
    out += shortest_decimal(quotient(r.numerator, r.denominator));
  }
  return out;
}

// The plain display with a unit; none for a field without values, which
// would leave the unit standing alone.
std::optional<std::string> plain_with_unit(const ExifField& field, std::string_view prefix, std::string_view unit) {
  std::string plain = plain_display(field);
  if (plain.empty()) return std::nullopt;
  return std::string(prefix) + plain + std::string(unit);
}

// A date's display: a text field is shown in double quotes, so the white
// space inside the value survives the trimming (a blank date of spaces and
// colons still yields its 19 characters).
std::string date_display(const ExifField& field) {
  if (field.type == tiff_type::ascii) return "\"" + text::utf8_lossy(field.text) + "\"";
  return plain_display(field);
}

}  // namespace

const ExifField* ExifBlock::find(ExifDirectory directory, std::uint16_t tag) const {
  for (const ExifField& field : fields) {
    if (field.directory == directory && field.tag == tag) return &field;
  }
  return nullptr;
}

std::string shortest_decimal(double value) {
  // Fixed notation with no precision is the shortest form that reads back
  // as the same double; it never carries an exponent or a trailing ".0".
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

std::string plain_display(const ExifField& field) {
  if (field.type == tiff_type::ascii || field.type == tiff_type::undefined) return text::utf8_lossy(field.text);
  std::string out;
  const auto separate = [&out] {
    if (!out.empty()) out += ", ";
  };
  for (std::int64_t v : field.integers) {
    separate();
    out += std::to_string(v);
  }
  for (const ExifRational& r : field.rationals) {
    separate();
    out += std::to_string(r.numerator) + "/" + std::to_string(r.denominator);
  }
  for (double v : field.reals) {
    separate();
    out += shortest_decimal(v);
  }
  return out;
}

std::optional<std::string> focal_length_display(const ExifField& field) {
  if (is_rational_type(field.type) && !field.rationals.empty()) {
    auto values = decimal_list(field.rationals);
    if (!values) return std::nullopt;
    return *values + " mm";
  }
  return plain_with_unit(field, "", " mm");
}

std::optional<std::string> f_number_display(const ExifField& field) {
  if (is_rational_type(field.type) && !field.rationals.empty()) {
    auto values = decimal_list(field.rationals);
    if (!values) return std::nullopt;
    return "f/" + *values;
  }
  return plain_with_unit(field, "f/", "");
}

std::optional<std::string> exposure_display(const ExifField& field) {
  if (field.type == tiff_type::rational && !field.rationals.empty()) {
    const ExifRational& first = field.rationals.front();
    // A zero time has no "1/x" form: it is shown as stored ("0/1 s").
    if (first.numerator == 0) return plain_with_unit(field, "", " s");
    if (first.denominator == 0) return std::nullopt;
    if (first.numerator < first.denominator) {
      return "1/" + shortest_decimal(quotient(first.denominator, first.numerator)) + " s";
    }
    return shortest_decimal(quotient(first.numerator, first.denominator)) + " s";
  }
  return plain_with_unit(field, "", " s");
}

std::optional<std::string> iso_display(const ExifField& field) { return plain_with_unit(field, "ISO ", ""); }

std::string camera_part_display(const ExifField* field) {
  if (field == nullptr) return {};
  const std::string display = plain_display(*field);
  return std::string(text::trim(strip_quotes(display)));
}

RawMetadata summarize_exif(const ExifBlock& block) {
  RawMetadata out;
  // DateTime counts only when DateTimeOriginal is missing, not when it is unusable.
  if (const ExifField* original = block.find(ExifDirectory::exif, exif_tag::date_time_original)) {
    out.taken_at = normalize_exif_datetime(date_display(*original));
  } else if (const ExifField* modified = block.find(ExifDirectory::ifd0, exif_tag::date_time)) {
    out.taken_at = normalize_exif_datetime(date_display(*modified));
  }

  if (const ExifField* orientation = block.find(ExifDirectory::ifd0, exif_tag::orientation)) {
    if (orientation->type == tiff_type::short_ && !orientation->integers.empty()) {
      const std::int64_t value = orientation->integers.front();
      if (value >= 1 && value <= 8) out.orientation = static_cast<std::uint8_t>(value);
    }
  }

  out.camera = merge_camera_name(camera_part_display(block.find(ExifDirectory::ifd0, exif_tag::make)),
                                 camera_part_display(block.find(ExifDirectory::ifd0, exif_tag::model)));

  const auto part = [&block](std::uint16_t tag, auto display) -> std::optional<std::string> {
    const ExifField* field = block.find(ExifDirectory::exif, tag);
    return field ? display(*field) : std::nullopt;
  };
  out.exif = join_summary(part(exif_tag::focal_length, focal_length_display), part(exif_tag::f_number, f_number_display),
                          part(exif_tag::exposure_time, exposure_display), part(exif_tag::iso, iso_display));
  return out;
}

}  // namespace tovani::raw
