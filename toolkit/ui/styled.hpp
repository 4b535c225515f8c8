/*
 * Gives element builders one shared set of chainable style setters, through a base class template
 * parameterised by the builder. Each setter hands a lambda to the private set. set applies that
 * lambda to the Style returned by the builder's own style_ref() and returns the builder as an
 * rvalue reference for the next call. StyleBuilder is the smallest such builder: it writes into a
 * Style it points to and does not own.
 */
#pragma once
// Setters return an rvalue reference so that a chain started on a
// temporary stays movable: `return div().w(px(3));` hands the node over.
// Fluent style setters shared by every element builder and by the partial
// styles of looks (hover, group hover, drag-over). They read like the views'
// own descriptions: .w(px(360)).h_full().p(px(12)).bg(rgb(0x131316)).
#include <utility>
#include <vector>

#include "ui/style.hpp"

namespace tovani::ui {

// Derived must inherit from Styled<Derived> and provide a style_ref() that returns a Style&; set
// casts this object to Derived to reach it.
template <class Derived>
class Styled {
 public:
  // Box size.
  Derived&& w(Length l) { return set([&](Style& s) { s.width = l; }); }
  Derived&& h(Length l) { return set([&](Style& s) { s.height = l; }); }
  // Sets width and height to the same length.
  Derived&& size(Length l) { return set([&](Style& s) { s.width = s.height = l; }); }
  // Uses percent(100) of the containing block; size_full applies it to width and height alike.
  Derived&& w_full() { return w(percent(100)); }
  Derived&& h_full() { return h(percent(100)); }
  Derived&& size_full() { return size(percent(100)); }
  Derived&& min_w(Length l) { return set([&](Style& s) { s.min_width = l; }); }
  Derived&& min_h(Length l) { return set([&](Style& s) { s.min_height = l; }); }
  Derived&& max_w(Length l) { return set([&](Style& s) { s.max_width = l; }); }
  Derived&& max_h(Length l) { return set([&](Style& s) { s.max_height = l; }); }

  // Layout mode.
  Derived&& block() { return set([](Style& s) { s.display = Display::Block; }); }
  Derived&& flex() { return set([](Style& s) { s.display = Display::Flex; }); }
  // The comma operator lets one statement set both display and direction.
  Derived&& flex_row() { return set([](Style& s) { s.display = Display::Flex, s.direction = FlexDirection::Row; }); }
  Derived&& flex_col() {
    return set([](Style& s) { s.display = Display::Flex, s.direction = FlexDirection::Column; });
  }
  // Sets grid mode and its column count together; every other setter leaves grid_columns as it
  // was.
  Derived&& grid(int columns) {
    return set([&](Style& s) { s.display = Display::Grid, s.grid_columns = columns; });
  }
  // Sets Display None; the element's other settings stay in its Style.
  Derived&& hidden() { return set([](Style& s) { s.display = Display::None; }); }

  // Flex items.
  Derived&& flex_grow(float g = 1) { return set([&](Style& s) { s.grow = g; }); }
  Derived&& flex_shrink(float f = 1) { return set([&](Style& s) { s.shrink = f; }); }
  Derived&& flex_shrink_0() { return flex_shrink(0); }
  Derived&& flex_basis(Length l) { return set([&](Style& s) { s.basis = l; }); }
  // Grow 1, shrink 1, basis 0: takes an equal share of the free space.
  Derived&& flex_1() { return set([](Style& s) { s.grow = 1, s.shrink = 1, s.basis = Length{Length::Unit::Px, 0}; }); }
  // Sets row and column gaps alike; gap_x and gap_y each set just one of them.
  Derived&& gap(Length l) { return set([&](Style& s) { s.row_gap = s.column_gap = l; }); }
  Derived&& gap_x(Length l) { return set([&](Style& s) { s.column_gap = l; }); }
  Derived&& gap_y(Length l) { return set([&](Style& s) { s.row_gap = l; }); }
  Derived&& items_start() { return set([](Style& s) { s.align_items = Align::Start; }); }
  Derived&& items_center() { return set([](Style& s) { s.align_items = Align::Center; }); }
  Derived&& items_end() { return set([](Style& s) { s.align_items = Align::End; }); }
  Derived&& items_stretch() { return set([](Style& s) { s.align_items = Align::Stretch; }); }
  Derived&& self_start() { return set([](Style& s) { s.align_self = Align::Start; }); }
  Derived&& self_center() { return set([](Style& s) { s.align_self = Align::Center; }); }
  Derived&& self_end() { return set([](Style& s) { s.align_self = Align::End; }); }
  Derived&& self_stretch() { return set([](Style& s) { s.align_self = Align::Stretch; }); }
  Derived&& justify_start() { return set([](Style& s) { s.justify = Justify::Start; }); }
  Derived&& justify_center() { return set([](Style& s) { s.justify = Justify::Center; }); }
  Derived&& justify_end() { return set([](Style& s) { s.justify = Justify::End; }); }
  Derived&& justify_between() { return set([](Style& s) { s.justify = Justify::SpaceBetween; }); }
  Derived&& justify_around() { return set([](Style& s) { s.justify = Justify::SpaceAround; }); }
  Derived&& justify_evenly() { return set([](Style& s) { s.justify = Justify::SpaceEvenly; }); }
  // Content centred both ways.
  Derived&& center() { return set([](Style& s) { s.align_items = Align::Center, s.justify = Justify::Center; }); }

  // Positioning.
  Derived&& relative() { return set([](Style& s) { s.position = Position::Relative; }); }
  Derived&& absolute() { return set([](Style& s) { s.position = Position::Absolute; }); }
  // Sets all four insets alike; top, right, bottom and left each set one side.
  Derived&& inset(Length l) { return set([&](Style& s) { s.inset = {l, l, l, l}; }); }
  Derived&& top(Length l) { return set([&](Style& s) { s.inset.top = l; }); }
  Derived&& right(Length l) { return set([&](Style& s) { s.inset.right = l; }); }
  Derived&& bottom(Length l) { return set([&](Style& s) { s.inset.bottom = l; }); }
  Derived&& left(Length l) { return set([&](Style& s) { s.inset.left = l; }); }

  // Margins; auto_length() gives an automatic margin.
  Derived&& m(Length l) { return set([&](Style& s) { s.margin = {l, l, l, l}; }); }
  Derived&& mx(Length l) { return set([&](Style& s) { s.margin.left = s.margin.right = l; }); }
  Derived&& my(Length l) { return set([&](Style& s) { s.margin.top = s.margin.bottom = l; }); }
  Derived&& mt(Length l) { return set([&](Style& s) { s.margin.top = l; }); }
  Derived&& mr(Length l) { return set([&](Style& s) { s.margin.right = l; }); }
  Derived&& mb(Length l) { return set([&](Style& s) { s.margin.bottom = l; }); }
  Derived&& ml(Length l) { return set([&](Style& s) { s.margin.left = l; }); }
  Derived&& mx_auto() { return mx(auto_length()); }

  // Padding.
  Derived&& p(Length l) { return set([&](Style& s) { s.padding = {l, l, l, l}; }); }
  // Here px names the horizontal padding. Its argument is still built with the free px(), as in
  // .px(px(12)).
  Derived&& px(Length l) { return set([&](Style& s) { s.padding.left = s.padding.right = l; }); }
  Derived&& py(Length l) { return set([&](Style& s) { s.padding.top = s.padding.bottom = l; }); }
  Derived&& pt(Length l) { return set([&](Style& s) { s.padding.top = l; }); }
  Derived&& pr(Length l) { return set([&](Style& s) { s.padding.right = l; }); }
  Derived&& pb(Length l) { return set([&](Style& s) { s.padding.bottom = l; }); }
  Derived&& pl(Length l) { return set([&](Style& s) { s.padding.left = l; }); }

  // Borders (widths in px) and corners.
  Derived&& border(float w = 1) { return set([&](Style& s) { s.border_widths = {w, w, w, w}; }); }
  Derived&& border_t(float w = 1) { return set([&](Style& s) { s.border_widths.top = w; }); }
  Derived&& border_r(float w = 1) { return set([&](Style& s) { s.border_widths.right = w; }); }
  Derived&& border_b(float w = 1) { return set([&](Style& s) { s.border_widths.bottom = w; }); }
  Derived&& border_l(float w = 1) { return set([&](Style& s) { s.border_widths.left = w; }); }
  Derived&& border_color(Color c) { return set([&](Style& s) { s.border_color = c; }); }
  Derived&& border_dashed() { return set([](Style& s) { s.border_style = BorderStyle::Dashed; }); }
  Derived&& border_solid() { return set([](Style& s) { s.border_style = BorderStyle::Solid; }); }
  // Gives all four corners one radius; rounded_corners sets them one by one.
  Derived&& rounded(float r) { return set([&](Style& s) { s.radius = {r, r, r, r}; }); }
  Derived&& rounded_full() { return rounded(9999); }
  Derived&& rounded_corners(Corners c) { return set([&](Style& s) { s.radius = c; }); }

  // Paint.
  Derived&& bg(Color c) { return set([&](Style& s) { s.background = c; }); }
  Derived&& opacity(float o) { return set([&](Style& s) { s.opacity = o; }); }
  // Replaces the whole shadow list; an empty vector removes every shadow.
  Derived&& shadow(std::vector<BoxShadow> layers) { return set([&](Style& s) { s.shadows = std::move(layers); }); }

  // Overflow and scrolling.
  Derived&& overflow_hidden() {
    return set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Hidden; });
  }
  Derived&& overflow_x_hidden() { return set([](Style& s) { s.overflow_x = Overflow::Hidden; }); }
  Derived&& overflow_y_hidden() { return set([](Style& s) { s.overflow_y = Overflow::Hidden; }); }
  // Sets Scroll on both axes; scrollbar.hpp gives no bar to a container that scrolls only
  // sideways.
  Derived&& overflow_scroll() {
    return set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Scroll; });
  }
  Derived&& overflow_x_scroll() { return set([](Style& s) { s.overflow_x = Overflow::Scroll; }); }
  Derived&& overflow_y_scroll() { return set([](Style& s) { s.overflow_y = Overflow::Scroll; }); }
  // Colours of the scroll bars of this element and of the scroll containers
  // inside it (see ScrollbarColors).
  Derived&& scrollbar_colors(Color thumb, Color thumb_active) {
    // Both colours go in together as one ScrollbarColors value.
    return set([&](Style& s) { s.scrollbar = ScrollbarColors{thumb, thumb_active}; });
  }

  // Cursor over the element (inherited by its children).
  Derived&& cursor(Cursor c) { return set([&](Style& s) { s.cursor = c; }); }
  // Shorthands for Cursor values. cursor_default sets Arrow explicitly, and unlike leaving the
  // cursor unset, this stops inheritance.
  Derived&& cursor_pointer() { return cursor(Cursor::PointingHand); }
  Derived&& cursor_text() { return cursor(Cursor::IBeam); }
  Derived&& cursor_grab() { return cursor(Cursor::OpenHand); }
  Derived&& cursor_default() { return cursor(Cursor::Arrow); }

  // Text, inherited by the element's children.
  Derived&& text_color(Color c) { return set([&](Style& s) { s.text.color = c; }); }
  // Only l.value is kept, stored as the text size in px; line_height below keeps only the number
  // in the same way.
  Derived&& text_size(Length l) { return set([&](Style& s) { s.text.size = l.value; }); }
  Derived&& line_height(Length l) { return set([&](Style& s) { s.text.line_height = l.value; }); }
  Derived&& font_weight(int w) { return set([&](Style& s) { s.text.weight = w; }); }
  Derived&& whitespace_nowrap() { return set([](Style& s) { s.text.white_space = WhiteSpace::NoWrap; }); }
  // Setting Normal explicitly overrides a NoWrap inherited from the parent.
  Derived&& whitespace_normal() { return set([](Style& s) { s.text.white_space = WhiteSpace::Normal; }); }
  Derived&& text_ellipsis() { return set([](Style& s) { s.text.overflow = TextOverflow::Ellipsis; }); }
  Derived&& text_left() { return set([](Style& s) { s.text.align = TextAlign::Left; }); }
  Derived&& text_center() { return set([](Style& s) { s.text.align = TextAlign::Center; }); }
  Derived&& text_right() { return set([](Style& s) { s.text.align = TextAlign::Right; }); }
  // One line, clipped, cut with "…" when too long.
  Derived&& truncate() {
    // Also sets overflow hidden on both axes, so a truncated element clips its content.
    return set([](Style& s) {
      s.text.white_space = WhiteSpace::NoWrap;
      s.text.overflow = TextOverflow::Ellipsis;
      s.overflow_x = s.overflow_y = Overflow::Hidden;
    });
  }

 private:
  // Every setter goes through here. The lambda runs at once, so capturing the setter's arguments
  // by reference is enough.
  template <class F>
  Derived&& set(F&& f) {
    // The downcast holds because Derived inherits from Styled<Derived>.
    auto& self = static_cast<Derived&>(*this);
    f(self.style_ref());
    // Returns an rvalue reference even when the chain began on a named builder, so each later
    // setter in the chain works on the same object.
    return static_cast<Derived&&>(self);
  }
};

// A partial style for looks: the setters write over a copy of the element's
// own style while the look's condition holds.
class StyleBuilder : public Styled<StyleBuilder> {
 public:
  // Keeps a pointer to target, which must outlive the builder; every setter writes straight into
  // it.
  explicit StyleBuilder(Style& target) : target_(&target) {}
  Style& style_ref() { return *target_; }

 private:
  // Never null: it is set only from a reference.
  Style* target_;
};

}  // namespace tovani::ui
