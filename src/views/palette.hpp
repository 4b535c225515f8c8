#pragma once
// The studio's one visual vocabulary as the panels use it: the palette (the
// fixed colours of the dark window theme, the accents and the paper stage,
// shared with the text input) and the interaction looks that the panels
// attach to their elements (hover, group hover, drag-over, disabled, the
// press guard of cards over a backdrop).
#include "palette/palette.hpp"
#include "ui/ui.hpp"

namespace tovani::views {

// The colours are the studio's one palette, shared with the text input.
namespace palette = tovani::palette;

// Opacity of a button that cannot act now.
inline constexpr float kDisabledOpacity = 0.42f;

// ---- hover looks: partial styles laid over the element while hovered
namespace looks {

inline void dark_button_hover(ui::StyleBuilder& s) { s.bg(palette::kButtonHover); }
inline void menu_entry_hover(ui::StyleBuilder& s) { s.bg(palette::kButtonHover).text_color(palette::kText); }
inline void row_hover(ui::StyleBuilder& s) { s.bg(palette::kButtonHover).border_color(palette::kButtonBorder); }
inline void title_bar_hover(ui::StyleBuilder& s) { s.bg(palette::kCard).text_color(palette::kText); }
inline void title_bar_muted_hover(ui::StyleBuilder& s) { s.bg(palette::kCard).text_color(palette::kTextSecondary); }
inline void title_bar_plain_hover(ui::StyleBuilder& s) { s.bg(palette::kCard); }
inline void cell_hover(ui::StyleBuilder& s) { s.bg(palette::kCellHover); }
inline void invert_hover(ui::StyleBuilder& s) {
  s.bg(palette::kText).border_color(palette::kText).text_color(palette::kWindow);
}
inline void danger_outline_hover(ui::StyleBuilder& s) { s.bg(palette::kDanger).border_color(palette::kDanger); }
inline void danger_fill_hover(ui::StyleBuilder& s) { s.bg(palette::kDanger); }
inline void danger_tint_hover(ui::StyleBuilder& s) { s.bg(palette::kDangerTint).text_color(palette::kDangerText); }
inline void danger_text_hover(ui::StyleBuilder& s) { s.text_color(palette::kDangerText); }
inline void text_hover(ui::StyleBuilder& s) { s.text_color(palette::kText); }
inline void paper_hover(ui::StyleBuilder& s) { s.bg(palette::kPaperHover); }
inline void fade_hover(ui::StyleBuilder& s) { s.opacity(0.9f); }

// ---- group-hover looks: applied while the pointer is over a named ancestor
// Tools drawn at opacity 0 until the pointer enters their cell.
inline void reveal_on_group_hover(ui::StyleBuilder& s) { s.opacity(1); }
inline void hide_on_group_hover(ui::StyleBuilder& s) { s.opacity(0); }

// ---- drag-over looks, for the dragged-photo payload
// Sets the border colour only: the element's own border widths decide
// whether a border is drawn.
inline void drop_fill_highlight(ui::StyleBuilder& s) { s.bg(palette::kAccentTint).border_color(palette::kAccent); }
// A 2 px bar on the left edge: the insertion point before this photo.
inline void drop_edge_highlight(ui::StyleBuilder& s) { s.border_l(2).border_color(palette::kAccent); }
// The canvas takes drops without any visual change.
inline void no_drop_highlight(ui::StyleBuilder&) {}

}  // namespace looks

// A press inside a card drawn over a click-to-close backdrop stops there, so
// it never reaches the backdrop beneath.
template <class B>
decltype(auto) press_guard(B&& element) {
  return std::forward<B>(element).on_mouse_down(
      ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& window, ui::App&) { window.stop_propagation(); });
}

// Two black shadows at alpha 0.1 under floating cards, menus and the toast.
inline std::vector<ui::BoxShadow> large_shadow() {
  return {{{0, 10}, 15, -3, ui::with_alpha(ui::black(), 0.1f)}, {{0, 4}, 6, -4, ui::with_alpha(ui::black(), 0.1f)}};
}

}  // namespace tovani::views
