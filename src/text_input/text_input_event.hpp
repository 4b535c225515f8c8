#pragma once
// What a text input reports to its owner. Every event carries a copy of the
// whole text at the time it happened, so the owner never reads the input back.
#include <cstdint>
#include <string>

namespace tovani::text_input {

struct TextInputEvent {
  enum Kind : std::uint8_t {
    // Any edit: typing, input methods, paste, cut, backspace, delete; also
    // when the edit left the text as it was.
    Changed = 0,
    // Enter.
    Submitted = 1,
    // The input lost keyboard focus.
    Blurred = 2,
  };

  Kind kind = Changed;
  std::string text;

  friend bool operator==(const TextInputEvent&, const TextInputEvent&) = default;
};

}  // namespace tovani::text_input
