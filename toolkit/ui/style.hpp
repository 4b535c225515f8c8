#pragma once
// The style of one element: box model, flex and grid settings, paint and the
// text properties that children inherit. Sizes are border-box sizes, as the
// views give them ("width 360, padding 12" is 360 wide in all).
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/color.hpp"
#include "ui/geometry.hpp"
#include "ui/length.hpp"

namespace tovani::ui {

enum class Display : std::uint8_t { Block, Flex, Grid, None };
enum class FlexDirection : std::uint8_t { Row, Column };
enum class Align : std::uint8_t { Auto, Start, End, Center, Stretch };
enum class Justify : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class Position : std::uint8_t { Static, Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class BorderStyle : std::uint8_t { Solid, Dashed };
enum class Cursor : std::uint8_t { Arrow, PointingHand, IBeam, OpenHand, ClosedHand, NotAllowed };
enum class WhiteSpace : std::uint8_t { Normal, NoWrap };
enum class TextOverflow : std::uint8_t { Clip, Ellipsis };
enum class TextAlign : std::uint8_t { Left, Center, Right };
enum class ObjectFit : std::uint8_t { Cover, Contain, Fill };

struct BoxShadow {
  Point offset;
  float blur = 0;
  float spread = 0;
  Color color;
  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// The colours of a scroll container's bars: the thumb at rest and while the
// pointer is on it or drags it. Taken from the nearest element (the
// container or an ancestor) that gives them, so an application sets them
// once on its root and once more where a surface of another colour begins.
struct ScrollbarColors {
  Color thumb;
  Color thumb_active;
  friend bool operator==(const ScrollbarColors&, const ScrollbarColors&) = default;
};

// Text properties; an absent value is taken from the parent.
struct TextStyle {
  std::optional<Color> color;
  std::optional<float> size;         // px
  std::optional<float> line_height;  // px; absent: 1.5 x size, rounded
  std::optional<WhiteSpace> white_space;
  std::optional<TextOverflow> overflow;
  std::optional<TextAlign> align;
  std::optional<int> weight;  // 400 normal, 700 bold
};

// Text properties after inheritance.
struct ResolvedText {
  Color color = rgb(0x000000);
  float size = 16;
  float line_height = 24;
  WhiteSpace white_space = WhiteSpace::Normal;
  TextOverflow overflow = TextOverflow::Clip;
  TextAlign align = TextAlign::Left;
  int weight = 400;
};

struct Style {
  std::vector<BoxShadow> shadows;  // first: the only member with a destructor
  Display display = Display::Block;
  FlexDirection direction = FlexDirection::Row;
  Position position = Position::Static;
  Edges<Length> inset;

  Length width, height;
  Length min_width, min_height;  // auto: the automatic minimum size
  Length max_width, max_height;  // auto: none

  Edges<Length> margin{px(0), px(0), px(0), px(0)};
  Edges<Length> padding{px(0), px(0), px(0), px(0)};
  Edges<float> border_widths;
  Color border_color = transparent_black();
  BorderStyle border_style = BorderStyle::Solid;
  Corners radius;

  std::optional<Color> background;
  float opacity = 1;

  float grow = 0;
  float shrink = 1;
  Length basis;
  Length row_gap = px(0);     // between rows (vertical gap)
  Length column_gap = px(0);  // between columns (horizontal gap)
  Align align_items = Align::Stretch;
  Align align_self = Align::Auto;
  Justify justify = Justify::Start;
  int grid_columns = 0;

  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
  std::optional<ScrollbarColors> scrollbar;

  std::optional<Cursor> cursor;  // inherited when absent
  TextStyle text;

  bool is_positioned() const { return position != Position::Static; }
  bool scrolls_x() const { return overflow_x == Overflow::Scroll; }
  bool scrolls_y() const { return overflow_y == Overflow::Scroll; }
  bool clips() const { return overflow_x != Overflow::Visible || overflow_y != Overflow::Visible; }
};

}  // namespace tovani::ui
