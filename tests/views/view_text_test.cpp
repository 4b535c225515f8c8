// Texts the panels derive from the state: the edge cases the studio's
// users see (cache sizes at unit borders, labels of odd folder paths,
// position labels and the published host).
#include <gtest/gtest.h>

#include "views/view_text.hpp"

namespace tovani::views {
namespace {

TEST(ViewText, CacheSizeAtUnitBorders) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 GB"},
      {1, "1 B"},
      {1048575, "1048575 B"},
      {1048576, "1.0 MB"},
      // Just under 1024 MiB rounds up at one decimal but stays in MB.
      {1073741824 - 1024, "1024.0 MB"},
      {1073741824, "1.0 GB"},
      {2684354560, "2.5 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(cache_size_text(c.bytes), c.text) << c.bytes;
}

TEST(ViewText, PositionLabelsHaveAtLeastTwoDigits) {
  EXPECT_EQ(two_digit_number(1), "01");
  EXPECT_EQ(two_digit_number(5), "05");
  EXPECT_EQ(two_digit_number(99), "99");
  EXPECT_EQ(two_digit_number(100), "100");
  EXPECT_EQ(two_digit_number(123), "123");
}

TEST(ViewText, FolderLabelIsLastComponentOrLossyWholePath) {
  EXPECT_EQ(folder_label("/photos/北海道 2025"), "北海道 2025");
  EXPECT_EQ(folder_label("/photos/trip/"), "trip");
  EXPECT_EQ(folder_label("/"), "/");  // no component at all: the whole path
  EXPECT_EQ(folder_label(std::string("/photos/bad\xff")), "/photos/bad\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tovani::views
