/*
 * Tests the pure helpers that turn raw EXIF values into display text: normalizing dates, merging
 * make and model, formatting focal length, f-number and exposure, joining the summary, and filling
 * one RawMetadata from another. Each test runs a table of cases or a list of expectations straight
 * against these functions, with no file or source involved.
 */
#include "raw/metadata.hpp"

#include <gtest/gtest.h>

namespace tovani::raw {
namespace {

// Surrounding spaces are trimmed first and quotes removed after, so a quoted blank date keeps its
// spaces while an unquoted one trims to nothing. Only the first 19 characters are kept, so
// ".123+02:00" drops off. Length counts characters, not bytes, as the last case shows.
TEST(NormalizeExifDatetime, KeepsNineteenCharactersAndDashesTheDate) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"2023:07:14 18:03:27", "2023-07-14 18:03:27"},
      {"2023:07:14 18:03:27.123+02:00", "2023-07-14 18:03:27"},
      {"2023-07-14 18:03:27", "2023-07-14 18:03:27"},
      {"  \"2023:07:14 18:03:27\"  ", "2023-07-14 18:03:27"},
      {"2023:07:14 18:03:2", std::nullopt},   // 18 characters
      {"", std::nullopt},
      {"\"    :  :     :  :  \"", "    -  -     :  :  "},  // a blank EXIF date passes
      {"    :  :     :  :  ", std::nullopt},  // unquoted, its spaces are trimmed away
      {"2023/07:14 18:03:27", "2023/07:14 18:03:27"},  // only both colons together change
      // 19 bytes but fewer than 19 characters
      {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD" "a", std::nullopt},
  };
  // Streaming c.input names the failing row, since every row runs the same assertion.
  for (const Case& c : cases) EXPECT_EQ(normalize_exif_datetime(c.input), c.expected) << c.input;
}

// The model is used alone when it starts with the make, ignoring case, so "canon eos r6" stands
// alone. A model shorter than the make, or one that shares only part of it, is joined after the
// make. An empty part drops out without leaving a stray space.
TEST(MergeCameraName, JoinsMakeAndModelUnlessTheModelRepeatsTheMake) {
  struct Case {
    std::string make, model, expected;
  };
  const Case cases[] = {
      {"Canon", "Canon EOS R5", "Canon EOS R5"},
      {"NIKON CORPORATION", "NIKON Z 6", "NIKON CORPORATION NIKON Z 6"},
      {"", "ILCE-7M4", "ILCE-7M4"},
      {"SONY", "", "SONY"},
      {"", "", ""},
      {"Canon", "canon eos r6", "canon eos r6"},
      {"FUJIFILM", "X-T5", "FUJIFILM X-T5"},
      {"Canonical", "Canon", "Canonical Canon"},  // the model shorter than the make
  };
  for (const Case& c : cases) EXPECT_EQ(merge_camera_name(c.make, c.model), c.expected);
}

// Values are rounded to one decimal and a trailing ".0" is dropped: 2401/100 = 24.01 gives "24
// mm", 199/100 = 1.99 gives "f/2". Exposures under a second become 1/round(d/n), so 10/2500 gives
// 1/250 and 3/4 gives 1/1. Exposures of a second or more stay decimal.
TEST(Formatters, FollowTheRoundingRules) {
  EXPECT_EQ(format_focal_length(50, 1), "50 mm");
  EXPECT_EQ(format_focal_length(245, 10), "24.5 mm");
  EXPECT_EQ(format_focal_length(2401, 100), "24 mm");
  EXPECT_EQ(format_focal_length(1833, 100), "18.3 mm");
  // The largest 32-bit numerator prints whole, with no wrap or scientific form.
  EXPECT_EQ(format_focal_length(4294967295U, 1), "4294967295 mm");

  EXPECT_EQ(format_f_number(28, 10), "f/2.8");
  EXPECT_EQ(format_f_number(8, 1), "f/8");
  EXPECT_EQ(format_f_number(35, 10), "f/3.5");
  EXPECT_EQ(format_f_number(14142, 10000), "f/1.4");
  EXPECT_EQ(format_f_number(199, 100), "f/2");

  EXPECT_EQ(format_exposure(1, 125), "1/125 s");
  EXPECT_EQ(format_exposure(10, 2500), "1/250 s");
  EXPECT_EQ(format_exposure(3, 4), "1/1 s");
  EXPECT_EQ(format_exposure(3, 10), "1/3 s");
  EXPECT_EQ(format_exposure(2, 1), "2 s");
  EXPECT_EQ(format_exposure(25, 10), "2.5 s");
  EXPECT_EQ(format_exposure(15, 10), "1.5 s");
  EXPECT_EQ(format_exposure(1, 4294967295U), "1/4294967295 s");
  EXPECT_EQ(format_exposure(4294967295U, 1), "4294967295 s");
}

// Only what would divide by zero is left out: a zero denominator, and the
// exposure's "1/x" form of a zero time.
TEST(Formatters, LeaveOutOnlyWhatWouldDivideByZero) {
  // A zero numerator still formats as "0 mm" and "f/0". Exposure alone drops it, because its 1/x
  // form would divide by the zero time.
  struct Case {
    std::uint32_t n, d;
    std::optional<std::string> focal_length, f_number, exposure;
  };
  const Case cases[] = {
      {0, 1, "0 mm", "f/0", std::nullopt},
      {0, 10, "0 mm", "f/0", std::nullopt},
      {1, 0, std::nullopt, std::nullopt, std::nullopt},
      {0, 0, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_focal_length(c.n, c.d), c.focal_length) << c.n << "/" << c.d;
    EXPECT_EQ(format_f_number(c.n, c.d), c.f_number) << c.n << "/" << c.d;
    EXPECT_EQ(format_exposure(c.n, c.d), c.exposure) << c.n << "/" << c.d;
  }
}

// Absent parts are skipped without doubling the separator, and four absent parts give an empty
// string rather than nullopt.
TEST(JoinSummary, JoinsPresentPartsWithMiddleDot) {
  EXPECT_EQ(join_summary("35 mm", "f/1.8", "1/125 s", "ISO 400"),
            "35 mm \xC2\xB7 f/1.8 \xC2\xB7 1/125 s \xC2\xB7 ISO 400");
  EXPECT_EQ(join_summary(std::nullopt, std::nullopt, std::nullopt, "ISO 400"), "ISO 400");
  EXPECT_EQ(join_summary("50 mm", std::nullopt, "2 s", std::nullopt), "50 mm \xC2\xB7 2 s");
  EXPECT_EQ(join_summary(std::nullopt, std::nullopt, std::nullopt, std::nullopt), "");
}

// An empty camera string counts as a gap just as nullopt does. Present values, including
// orientation 6 over the source's 3, stay as they were.
TEST(FillMissingMetadata, FillsOnlyGaps) {
  RawMetadata target{"", "ISO 100", std::nullopt, 6};
  const RawMetadata source{"Canon EOS R6", "50 mm", "2024-01-02 03:04:05", 3};
  fill_missing_metadata(target, source);
  EXPECT_EQ(target, (RawMetadata{"Canon EOS R6", "ISO 100", "2024-01-02 03:04:05", 6}));

  // A record with no gaps comes back unchanged.
  RawMetadata full{"A", "B", "2020-01-01 00:00:00", 1};
  fill_missing_metadata(full, source);
  EXPECT_EQ(full, (RawMetadata{"A", "B", "2020-01-01 00:00:00", 1}));
}

}  // namespace
}  // namespace tovani::raw
