/*
 * Drives a window through its own input entry points and then runs queued work, so the next frame
 * reflects each event. Compound gestures are built from the single-event methods and share their
 * draining. Typing is the one exception: it drains once, after the whole string. Element centres
 * come from the last frame, so they are current only after work has run.
 */
#include "ui_test/simulator.hpp"

#include <cctype>
#include <cstdlib>

namespace tovani::ui_test {

void Simulator::mouse_down(ui::Point p, ui::MouseButton button, int click_count, ui::Modifiers modifiers) {
  window_.input().mouse_down({button, p, modifiers, click_count});
  cx_.run_until_parked();
}

void Simulator::mouse_up(ui::Point p, ui::MouseButton button, int click_count, ui::Modifiers modifiers) {
  window_.input().mouse_up({button, p, modifiers, click_count});
  cx_.run_until_parked();
}

void Simulator::mouse_move(ui::Point p, bool left_pressed) {
  window_.input().mouse_move({p, {}, left_pressed});
  cx_.run_until_parked();
}

void Simulator::click(ui::Point p, int click_count, ui::Modifiers modifiers) {
  mouse_down(p, ui::MouseButton::Left, click_count, modifiers);
  // Both events use the same point and click count, so a count of 0 leaves the counting to the
  // window.
  mouse_up(p, ui::MouseButton::Left, click_count, modifiers);
}

void Simulator::drag_to(ui::Point from, ui::Point to, int steps) {
  mouse_down(from);
  // Move i lies i/steps of the way: 4 steps from (0,0) to (100,0) move to x = 25, 50, 75 and 100.
  // The button is never released, and a step count below 1 sends no moves.
  for (int i = 1; i <= steps; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(steps);
    mouse_move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, true);
  }
}

void Simulator::wheel(ui::Point p, ui::Point delta) {
  window_.input().scroll_wheel({p, delta, {}});
  cx_.run_until_parked();
}

bool Simulator::keystroke(std::string_view source) {
  ui::Keystroke k = ui::Keystroke::parse(source);
  if (!k.modifiers.control && !k.modifiers.platform) {
    // Only keys without control or platform modifiers carry text. A single-byte key, or one whose
    // first byte is non-ASCII, inserts itself. With either modifier the text stays empty.
    if (k.key.size() == 1 || (static_cast<unsigned char>(k.key[0]) >= 0x80)) {
      k.text = k.key;
    } else if (k.key == "space") {
      k.text.assign(1, ' ');  // not = " ": GCC 12 warns falsely (-Wrestrict)
    }
  }
  bool handled = window_.input().key_down({k, false});
  cx_.run_until_parked();
  return handled;
}

void Simulator::type(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    // Length comes from the UTF-8 lead byte: 0xC3 (top bits 110) takes 2 bytes, 0xE2 takes 3, and
    // any other byte above 0x7F takes 4.
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : 4;
    std::string ch(text.substr(i, len));
    ui::Keystroke k;
    k.text = ch;
    k.key = ch == " " ? "space" : ch;
    // An ASCII capital is sent as shift plus its lower-case key, and the capital is kept as the
    // text.
    if (ch.size() == 1 && std::isupper(static_cast<unsigned char>(ch[0]))) {
      k.modifiers.shift = true;
      k.key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(ch[0]))));
    }
    window_.input().key_down({k, false});
    i += len;
  }
  cx_.run_until_parked();
}

void Simulator::ime_preedit(const std::string& text, std::optional<ui::Utf16Range> selection) {
  ui::ImeEvent e;
  e.preedit = text;
  e.preedit_selection = selection;
  window_.input().input_method(e);
  cx_.run_until_parked();
}

void Simulator::ime_commit(const std::string& text) {
  ui::ImeEvent e;
  e.commit = text;
  window_.input().input_method(e);
  cx_.run_until_parked();
}

ui::Point Simulator::center_of(const ui::ElementId& id) {
  ui::Node* n = window_.find(id);
  // An id missing from the last frame ends the test process.
  if (!n) std::abort();
  return {n->bounds.x + n->bounds.width / 2, n->bounds.y + n->bounds.height / 2};
}

}  // namespace tovani::ui_test
