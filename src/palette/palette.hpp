#pragma once
// The studio's colours: the dark theme of the window, the panels and the
// overlays, the accents and states, and the paper theme of the gallery
// stage. One palette for the views and the text input, which both draw
// with it; nothing here is themable, and nothing computes a colour while
// rendering. Each name says the colour's role; the comments list where it
// shows.
#include "ui/color.hpp"

namespace tovani::palette {

// ---- dark theme: window, panels, overlays
inline constexpr ui::Color kWindow = ui::rgb(0x0d0d0f);         // window; domain switch; invert-hover text
inline constexpr ui::Color kInset = ui::rgb(0x111113);          // inset boxes; dark text inputs
inline constexpr ui::Color kContactPane = ui::rgb(0x131316);    // contact sheet pane
inline constexpr ui::Color kOptionFrame = ui::rgb(0x141417);    // frames of option groups
inline constexpr ui::Color kLibraryRow = ui::rgb(0x141418);     // library rows (one step from kOptionFrame)
inline constexpr ui::Color kTitleBar = ui::rgb(0x16161a);       // title bar; bordered box; expiry menu
inline constexpr ui::Color kCard = ui::rgb(0x18181b);           // settings card; lightbox controls; title bar hover
inline constexpr ui::Color kCellHover = ui::rgb(0x19191e);      // contact cell hover
inline constexpr ui::Color kMenu = ui::rgb(0x1b1b20);           // folder menu and popovers
inline constexpr ui::Color kButton = ui::rgb(0x202024);         // dark buttons; selected segment; drag ghost
inline constexpr ui::Color kDivider = ui::rgb(0x222227);        // section separators and pane dividers
inline constexpr ui::Color kToast = ui::rgb(0x222229);          // status toast
inline constexpr ui::Color kButtonHover = ui::rgb(0x27272c);    // dark button, menu entry and row hover
inline constexpr ui::Color kButtonBorder = ui::rgb(0x2a2a30);   // button, input and option-frame borders
inline constexpr ui::Color kOn = ui::rgb(0x2e2e36);             // selected option, active tab, toggles on
inline constexpr ui::Color kFloatingBorder = ui::rgb(0x35353f); // settings card, menus, popovers, toast
inline constexpr ui::Color kActiveTabBorder = ui::rgb(0x363640);
inline constexpr ui::Color kText = ui::rgb(0xf4f4f5);           // primary text; invert hover
inline constexpr ui::Color kTextSecondary = ui::rgb(0xa1a1aa);  // labels, unselected options
inline constexpr ui::Color kTextMuted = ui::rgb(0x71717a);      // hints, empty states, version line

// ---- accents and states
inline constexpr ui::Color kAccent = ui::rgb(0x3b82f6);
inline constexpr ui::Color kAccentTint = ui::rgba(0x3b82f629);
inline constexpr ui::Color kSelection = ui::rgba(0x3b82f648);  // text selection; the accent is the text cursor
inline constexpr ui::Color kLink = ui::rgb(0x93c5fd);
inline constexpr ui::Color kWarning = ui::rgb(0xf59e0b);
inline constexpr ui::Color kSuccessBorder = ui::rgb(0x22c55e);
inline constexpr ui::Color kSuccessFill = ui::rgba(0x22c55e26);
inline constexpr ui::Color kSuccessText = ui::rgb(0x86efac);
inline constexpr ui::Color kDanger = ui::rgb(0xef4444);
inline constexpr ui::Color kDangerTint = ui::rgba(0xef44442e);
inline constexpr ui::Color kDangerText = ui::rgb(0xfca5a5);
inline constexpr ui::Color kSettingsBackdrop = ui::rgba(0x000000b8);
inline constexpr ui::Color kLightboxBackdrop = ui::rgba(0x08080af5);
inline constexpr ui::Color kOverPhoto = ui::rgba(0x0f0f12b8);   // translucent buttons laid over photos
inline constexpr ui::Color kCellPickedOutline = ui::rgba(0xf4f4f552);
inline constexpr ui::Color kFocusedInputTint = ui::rgba(0x0000000d);  // a focused input without a fill of its own
inline constexpr ui::Color kTransparent = ui::rgba(0x00000000);  // e.g. the border of an input without one

// ---- paper theme: the gallery stage
inline constexpr ui::Color kStageCanvas = ui::rgb(0xe7e5e0);
inline constexpr ui::Color kPaper = ui::rgb(0xf8f7f4);
inline constexpr ui::Color kPaperHover = ui::rgb(0xefede8);
inline constexpr ui::Color kPaperBorder = ui::rgb(0xd6d3cd);
inline constexpr ui::Color kStageText = ui::rgb(0x1c1917);
inline constexpr ui::Color kStageTextMuted = ui::rgb(0x57534e);
inline constexpr ui::Color kStagePlaceholder = ui::rgb(0xa8a29e);

}  // namespace tovani::palette
