/*
 * Exercises the formatting of EXIF fields into the summary shown for a photo: the decimal printer,
 * the four display functions for focal length, f-number, exposure and ISO, and summarize_exif,
 * which takes Make, Model, Orientation and the dates from IFD0 and the Exif directory and joins
 * the exposure parts with a UTF-8 middle dot. Fields are built directly in memory by the helpers
 * below, so no TIFF parsing is involved.
 */
#include "raw/exif_block.hpp"

#include <gtest/gtest.h>

namespace tovani::raw {
namespace {

// The ExifField aggregate is filled positionally (directory, tag, type, then the value lists, with
// text in the last slot), and each helper fills only the slot its type uses.
ExifField text_field(ExifDirectory dir, std::uint16_t tag, std::string text) {
  ExifField f{dir, tag, tiff_type::ascii, {}, {}, {}, std::move(text)};
  return f;
}

// Rational fields land in the Exif directory, where focal length, f-number and exposure time are
// read.
ExifField rational_field(std::uint16_t tag, std::vector<ExifRational> values,
                         std::uint16_t type = tiff_type::rational) {
  ExifField f{ExifDirectory::exif, tag, type, {}, std::move(values), {}, {}};
  return f;
}

ExifField integer_field(ExifDirectory dir, std::uint16_t tag, std::uint16_t type, std::vector<std::int64_t> values) {
  ExifField f{dir, tag, type, std::move(values), {}, {}, {}};
  return f;
}

// A value of 10 / 3 needs seventeen significant digits to round-trip, and 1e21 is written out in
// full rather than as 1e+21.
TEST(ShortestDecimal, PrintsTheShortestRoundTripWithoutExponent) {
  EXPECT_EQ(shortest_decimal(50.0), "50");
  EXPECT_EQ(shortest_decimal(2.8), "2.8");
  EXPECT_EQ(shortest_decimal(10.0 / 3.0), "3.3333333333333335");
  EXPECT_EQ(shortest_decimal(1e21), "1000000000000000000000");
  EXPECT_EQ(shortest_decimal(0.0001), "0.0001");
}

// An exposure time is reduced and shown as one over the quotient, so 10/2500 reads 1/250 s and
// 3/10 reads 1/3.3333333333333335 s. A zero numerator keeps the plain 0/1 form, and 0/0 is shown
// while 1/0 is not. A single zero denominator among several values drops the whole field.
TEST(ReaderDisplay, FormatsEachSummaryPart) {
  struct Case {
    ExifField field;
    std::optional<std::string> (*display)(const ExifField&);
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {rational_field(exif_tag::focal_length, {{50, 1}}), focal_length_display, "50 mm"},
      {rational_field(exif_tag::focal_length, {{28, 10}, {70, 1}}), focal_length_display, "2.8, 70 mm"},
      {rational_field(exif_tag::focal_length, {{-35, 1}}, tiff_type::srational), focal_length_display, "-35 mm"},
      {rational_field(exif_tag::f_number, {{28, 10}}), f_number_display, "f/2.8"},
      {rational_field(exif_tag::f_number, {{10, 3}}), f_number_display, "f/3.3333333333333335"},
      {rational_field(exif_tag::exposure_time, {{1, 125}}), exposure_display, "1/125 s"},
      {rational_field(exif_tag::exposure_time, {{10, 2500}}), exposure_display, "1/250 s"},
      {rational_field(exif_tag::exposure_time, {{3, 10}}), exposure_display, "1/3.3333333333333335 s"},
      {rational_field(exif_tag::exposure_time, {{25, 10}, {1, 2}}), exposure_display, "2.5 s"},
      {rational_field(exif_tag::exposure_time, {{5, 5}}), exposure_display, "1 s"},
      // Other types show their plain display with the unit.
      {integer_field(ExifDirectory::exif, exif_tag::focal_length, tiff_type::short_, {50, 70}), focal_length_display,
       "50, 70 mm"},
      {rational_field(exif_tag::exposure_time, {{-1, 60}}, tiff_type::srational), exposure_display, "-1/60 s"},
      {text_field(ExifDirectory::exif, exif_tag::f_number, "2.8"), f_number_display, "f/2.8"},
      {integer_field(ExifDirectory::exif, exif_tag::iso, tiff_type::short_, {400}), iso_display, "ISO 400"},
      {integer_field(ExifDirectory::exif, exif_tag::iso, tiff_type::short_, {400, 800}), iso_display, "ISO 400, 800"},
      // Zeros are shown; a zero exposure time in the plain display.
      {rational_field(exif_tag::focal_length, {{0, 1}}), focal_length_display, "0 mm"},
      {rational_field(exif_tag::f_number, {{0, 1}}), f_number_display, "f/0"},
      {rational_field(exif_tag::exposure_time, {{0, 1}}), exposure_display, "0/1 s"},
      {rational_field(exif_tag::exposure_time, {{0, 1}, {1, 2}}), exposure_display, "0/1, 1/2 s"},
      {rational_field(exif_tag::exposure_time, {{0, 0}}), exposure_display, "0/0 s"},
      // A zero denominator, and empty fields, are left out.
      {rational_field(exif_tag::exposure_time, {{1, 0}}), exposure_display, std::nullopt},
      {rational_field(exif_tag::focal_length, {{50, 0}}), focal_length_display, std::nullopt},
      {rational_field(exif_tag::f_number, {{28, 10}, {1, 0}}), f_number_display, std::nullopt},
      {rational_field(exif_tag::f_number, {}), f_number_display, std::nullopt},
      {integer_field(ExifDirectory::exif, exif_tag::iso, tiff_type::short_, {}), iso_display, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.display(c.field), c.expected) << c.field.tag;
}

// Tests below reach fields by index: index 2 is Orientation and index 4 is DateTimeOriginal, so
// the order here must hold.
ExifBlock full_block() {
  return ExifBlock{{
      text_field(ExifDirectory::ifd0, exif_tag::make, "Canon"),
      text_field(ExifDirectory::ifd0, exif_tag::model, "Canon EOS R5"),
      integer_field(ExifDirectory::ifd0, exif_tag::orientation, tiff_type::short_, {6}),
      text_field(ExifDirectory::ifd0, exif_tag::date_time, "2020:01:01 00:00:00"),
      text_field(ExifDirectory::exif, exif_tag::date_time_original, "2023:07:14 18:03:27"),
      rational_field(exif_tag::focal_length, {{35, 1}}),
      rational_field(exif_tag::f_number, {{18, 10}}),
      rational_field(exif_tag::exposure_time, {{1, 125}}),
      integer_field(ExifDirectory::exif, exif_tag::iso, tiff_type::short_, {400}),
  }};
}

// The Make is not repeated when the Model already begins with it, and DateTimeOriginal is chosen
// over DateTime, with the colons of its date part turned into dashes.
TEST(SummarizeExif, ReadsAllFourFacts) {
  EXPECT_EQ(summarize_exif(full_block()),
            (RawMetadata{"Canon EOS R5", "35 mm \xC2\xB7 f/1.8 \xC2\xB7 1/125 s \xC2\xB7 ISO 400", "2023-07-14 18:03:27",
                         6}));
}

TEST(SummarizeExif, CaptureTimeFallsBackToDateTimeOnlyWhenOriginalIsMissing) {
  ExifBlock block = full_block();
  // Erasing index 4 removes DateTimeOriginal, leaving DateTime to supply the time.
  block.fields.erase(block.fields.begin() + 4);
  EXPECT_EQ(summarize_exif(block).taken_at, "2020-01-01 00:00:00");

  block = full_block();
  block.fields[4].text = "2023:07:14 18:03:2";  // 18 characters: no capture time, no fallback
  EXPECT_EQ(summarize_exif(block).taken_at, std::nullopt);
}

TEST(SummarizeExif, BlankDateKeepsItsInnerSpaces) {
  const ExifBlock block{{text_field(ExifDirectory::exif, exif_tag::date_time_original, "    :  :     :  :  ")}};
  // Only the two colons of the date part become dashes; spaces are copied as they are.
  EXPECT_EQ(summarize_exif(block).taken_at, "    -  -     :  :  ");
}

// A LONG orientation is refused even with the value 6, unlike the ISO, which a LONG still gives.
TEST(SummarizeExif, OrientationCountsOnlyAsShortOneToEight) {
  for (auto [type, value, expected] : {std::tuple{tiff_type::short_, 8, std::optional<std::uint8_t>(8)},
                                       std::tuple{tiff_type::short_, 0, std::optional<std::uint8_t>()},
                                       std::tuple{tiff_type::short_, 9, std::optional<std::uint8_t>()},
                                       std::tuple{tiff_type::long_, 6, std::optional<std::uint8_t>()}}) {
    ExifBlock block = full_block();
    block.fields[2] = integer_field(ExifDirectory::ifd0, exif_tag::orientation, type, {value});
    EXPECT_EQ(summarize_exif(block).orientation, expected) << value;
  }
}

TEST(SummarizeExif, UsesOnlyTheDirectoryEachTagBelongsTo) {
  // FocalLength in IFD0 and Make in the Exif IFD are not the fields we read.
  const ExifBlock block{{text_field(ExifDirectory::exif, exif_tag::make, "Canon"),
                         rational_field(exif_tag::focal_length, {{50, 1}})}};
  ExifBlock moved = block;
  // With FocalLength moved to IFD0 nothing is read at all, since the Make already sits in the
  // wrong directory.
  moved.fields[1].directory = ExifDirectory::ifd0;
  EXPECT_EQ(summarize_exif(moved), RawMetadata{});
  EXPECT_EQ(summarize_exif(block).exif, "50 mm");
}

TEST(SummarizeExif, CameraTextsLoseQuotesAndWhiteSpace) {
  const ExifBlock block{{text_field(ExifDirectory::ifd0, exif_tag::make, "\"NIKON CORPORATION  \""),
                         text_field(ExifDirectory::ifd0, exif_tag::model, "  NIKON Z 6 ")}};
  // The outer quotes and surrounding spaces are trimmed from each part before the two are joined
  // by one space; NIKON appears twice because the Model does not begin with the whole Make.
  EXPECT_EQ(summarize_exif(block).camera, "NIKON CORPORATION NIKON Z 6");
}

TEST(SummarizeExif, OnlyIsoGivesNoSeparator) {
  const ExifBlock block{{integer_field(ExifDirectory::exif, exif_tag::iso, tiff_type::long_, {400})}};
  EXPECT_EQ(summarize_exif(block).exif, "ISO 400");
}

}  // namespace
}  // namespace tovani::raw
